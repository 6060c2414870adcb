/*
 * Shows three browser settings as check boxes and writes them back on Apply. The constructor
 * builds the controls and wires their clicks to SetModified, OnInitDialog fills them from the
 * settings object, and Apply stores all three values if the page was modified.
 */
#include "mainwnd/option_page_browser.h"

#include "core/local_properties.h"
#include "mainwnd/option_page_fields.h"

#include <QCheckBox>
#include <QLabel>

namespace {
constexpr int kRowHeight = 18;
}  // namespace

COptionBrowserPage::COptionBrowserPage(CLocalProperties& settings, QWidget* parent)
    : COptionPage(IDD_OPTION_BROWSER, parent), m_settings(settings)
{
    m_pHeader = MakeOptionTitle(this, IDC_BROWSER_HEADER, QStringLiteral("브라우저 설정"), BoldFont());
    m_pBlockPopup = MakeOptionCheck(this, IDC_BROWSER_BLOCKPOPUP, QStringLiteral("팝업 차단"));
    m_pPageSave = MakeOptionCheck(this, IDC_BROWSER_PAGESAVE, QStringLiteral("종료시 페이지 저장"));
    m_pSingleTab = MakeOptionCheck(this, IDC_BROWSER_SINGLETAB,
                                   QStringLiteral("포스트 보기 중 새창을 띄울 때 동일한 브라우저 탭을 이용"));
    // clicked fires for the user's clicks but not for setChecked, so filling the boxes in
    // OnInitDialog leaves the page unmodified.
    for (QCheckBox* box : {m_pBlockPopup, m_pPageSave, m_pSingleTab})
        QObject::connect(box, &QCheckBox::clicked, this, [this] { SetModified(); });
}

COptionBrowserPage::~COptionBrowserPage() = default;

bool COptionBrowserPage::OnInitDialog()
{
    COptionPage::OnInitDialog();
    m_pBlockPopup->setChecked(m_settings.GetBlockPopup() != 0);
    m_pPageSave->setChecked(m_settings.GetPageSave() != 0);
    m_pSingleTab->setChecked(m_settings.GetSrcviewSingleTab() != 0);
    // Resizes before set-up skip Layout, so the controls get their first placement here.
    Layout();
    return true;
}

bool COptionBrowserPage::Apply()
{
    if (!m_bModified)
        return true;
    m_settings.SetBlockPopup(m_pBlockPopup->isChecked() ? 1 : 0);
    m_settings.SetPageSave(m_pPageSave->isChecked() ? 1 : 0);
    m_settings.SetSrcviewSingleTab(m_pSingleTab->isChecked() ? 1 : 0);
    ClearModified();
    return true;
}

void COptionBrowserPage::Layout()
{
    ClearRules();
    const int width = this->width();
    m_pHeader->setGeometry(0, 0, width - 10, kRowHeight);
    const int indent = m_pHeader->x() + 3 + 5;
    // bottom() is the last row inside the rectangle, hence the + 1. The header covers rows 0 to
    // 17, so the boxes start at 18 + 12 = 30, then 50 and 70.
    int y = m_pHeader->geometry().bottom() + 1 + 12;
    for (QCheckBox* box : {m_pBlockPopup, m_pPageSave, m_pSingleTab}) {
        box->setGeometry(indent, y, std::min(ButtonWidthFor(box, 0), width - indent), kRowHeight);
        y += kRowHeight + 2;
    }
    update();
}
