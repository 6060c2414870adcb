/*
 * Edits the start page settings: whether a start page is used, its address, and whether that
 * address is the installation's own page. Load copies the three settings into members, the click
 * and edit handlers change those members and mark the page modified, and ShowValues brings the
 * check box and the field in line with them. The settings themselves are written in Apply, and
 * just when the page is modified.
 */
#include "mainwnd/option_page_start.h"

#include "core/local_properties.h"
#include "mainwnd/option_page_controls.h"
#include "mainwnd/option_page_fields.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

using namespace option_layout;

namespace {
constexpr int kUseWidth = 180;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 25;
}  // namespace

// The labels, check box and field are heap objects owned by the page as their parent. The two
// buttons are members: they are destroyed before the base class deletes its children and leave the
// parent's child list by then, so they are not deleted twice.
COptionStartPage::COptionStartPage(CLocalProperties& settings, QWidget* parent)
    : COptionPage(IDD_OPTION_START, parent),
      m_settings(settings),
      m_pHeader(new QLabel(QStringLiteral("시작 페이지 설정"), this)),
      m_pUseLabel(new QLabel(QStringLiteral("시작 페이지 사용 여부"), this)),
      m_pUse(new QCheckBox(QStringLiteral("시작 페이지 사용"), this)),
      m_pAddressLabel(new QLabel(QStringLiteral("시작 페이지 주소"), this)),
      m_pAddress(new QLineEdit(this)),
      m_btnBlank(this),
      m_btnDefault(this)
{
    m_pHeader->setObjectName(QString::number(IDC_START_HEADER));
    m_pUseLabel->setObjectName(QString::number(IDC_START_USE_LABEL));
    m_pUse->setObjectName(QString::number(IDC_START_USE));
    m_pAddressLabel->setObjectName(QString::number(IDC_START_URL_LABEL));
    m_pAddress->setObjectName(QString::number(IDC_START_URL));
    m_pAddress->setFrame(false);
    m_btnBlank.Create(QStringLiteral("빈 페이지"), QRect(0, 0, kButtonWidth, kButtonHeight), this,
                      IDC_START_BLANK);
    m_btnDefault.Create(QStringLiteral("기본 페이지"), QRect(0, 0, kButtonWidth, kButtonHeight), this,
                        IDC_START_DEFAULT);

    QObject::connect(m_pUse, &QCheckBox::clicked, this, [this] { OnUseClicked(); });
    // Only the user's own typing counts; the page's own changes to the field do not.
    QObject::connect(m_pAddress, &QLineEdit::textEdited, this, [this] { OnAddressEdited(); });
    QObject::connect(&m_btnBlank, &QAbstractButton::clicked, this, [this] { OnBlankPage(); });
    QObject::connect(&m_btnDefault, &QAbstractButton::clicked, this, [this] { OnDefaultPage(); });
}

COptionStartPage::~COptionStartPage() = default;

bool COptionStartPage::OnInitDialog()
{
    COptionPage::OnInitDialog();
    Load();
    return true;
}

void COptionStartPage::Load()
{
    m_nUseVendorPage = m_settings.GetUseVendorPage();
    m_strAddress = m_settings.GetInitPageURL();
    m_nInitPageUse = m_settings.GetInitPageUSE();

    StyleOptionTitle(m_pHeader);
    StyleOptionTitle(m_pUseLabel);
    StyleOptionTitle(m_pAddressLabel);
    StyleOptionText(m_pUse);
    // Section titles as on the other pages; the controls in the pages' one text size.
    for (QWidget* w : {static_cast<QWidget*>(m_pUseLabel), static_cast<QWidget*>(m_pAddressLabel)})
        w->setFont(NormalFont());
    // The casts give the list one element type, since a check box and a line edit have different
    // pointer types. The fonts are set after the styling calls, so these are the ones that hold.
    for (QWidget* w : {static_cast<QWidget*>(m_pUse), static_cast<QWidget*>(m_pAddress)})
        w->setFont(OptionDialogFont());
    Layout();
    m_btnBlank.LoadSkinImages(kButtonWidth, kButtonHeight);
    m_btnDefault.LoadSkinImages(kButtonWidth, kButtonHeight);
    EnableAddress(m_nInitPageUse != 0);
    ShowValues();
}

void COptionStartPage::ShowValues()
{
    m_pUse->setChecked(m_nInitPageUse != 0);
    // setText moves the cursor and clears the undo history even for equal text, so it is skipped
    // then. The member wins over the field here, so code that lets the field change must update
    // m_strAddress first, or the typed text is lost.
    if (m_pAddress->text() != m_strAddress)
        m_pAddress->setText(m_strAddress);
}

void COptionStartPage::EnableAddress(bool enable)
{
    m_pAddress->setEnabled(enable);
    m_btnBlank.setEnabled(enable);
    m_btnDefault.setEnabled(enable);
}

void COptionStartPage::OnUseClicked()
{
    // Flips the stored flag instead of reading the check box; ShowValues then sets the box from
    // the flag, so both agree. Any nonzero value counts as on and becomes 0.
    m_nInitPageUse = m_nInitPageUse ? 0 : 1;
    EnableAddress(m_nInitPageUse != 0);
    ShowValues();
    SetModified();
}

void COptionStartPage::OnAddressEdited()
{
    m_strAddress = m_pAddress->text();
    // Typing drops the link to the installation's page, even if the typed text happens to equal
    // its address.
    m_nUseVendorPage = 0;
    SetModified();
}

void COptionStartPage::OnBlankPage()
{
    m_strAddress = m_pAddress->text();
    // An address that is already empty returns early, so the click does not mark the page
    // modified.
    if (m_strAddress.isEmpty())
        return;
    m_strAddress.clear();
    ShowValues();
    SetModified();
}

void COptionStartPage::OnDefaultPage()
{
    m_strAddress = m_pAddress->text();
    const QString vendorPage = m_settings.GetVendorInitPage();
    if (m_strAddress == vendorPage)
        return;
    m_strAddress = vendorPage;
    // This flag survives the ShowValues call below because setText does not emit textEdited;
    // otherwise OnAddressEdited would run and reset it to 0.
    m_nUseVendorPage = 1;
    ShowValues();
    SetModified();
}

bool COptionStartPage::Apply()
{
    if (!IsModified())
        return true;
    m_strAddress = m_pAddress->text();
    m_nInitPageUse = m_pUse->isChecked() ? 1 : 0;
    m_settings.SetUseVendorPage(m_nUseVendorPage);
    // The address is written only if it differs from what the settings return once the flag above
    // has been stored.
    if (m_strAddress != m_settings.GetInitPageURL())
        m_settings.SetInitPageURL(m_strAddress);
    m_settings.SetInitPageUSE(m_nInitPageUse);
    ClearModified();
    return true;
}

void COptionStartPage::Layout()
{
    ClearRules();
    const int headerBottom = PlacePageHeader(this, m_pHeader);
    const int rowLeft = kLeft + kIndent;
    // Clamped at 0 so that a page narrower than the indent and right margin does not give the
    // field a negative width.
    const int rowWidth = std::max(width() - rowLeft - 10, 0);
    int y = headerBottom + kFirstSectionGap;
    AddSectionLabel(m_pUseLabel, QRect(kLeft, y, 0, 0), kRowHeight);
    y += kRowHeight + kRowGap;
    m_pUse->setGeometry(rowLeft, y, kUseWidth, kRowHeight);
    y += kRowHeight + kSectionGap;
    AddSectionLabel(m_pAddressLabel, QRect(kLeft, y, 0, 0), kRowHeight);
    y += kRowHeight + kRowGap;
    m_pAddress->setGeometry(rowLeft, y, rowWidth, kRowHeight);
    y += kRowHeight + 8;
    // With 8 added above and 3 taken off here, the buttons start 5 pixels below the address field.
    m_btnBlank.setGeometry(rowLeft, y - 3, kButtonWidth, kButtonHeight);
    m_btnDefault.setGeometry(rowLeft + kButtonWidth + 3, y - 3, kButtonWidth, kButtonHeight);
    update();
}
