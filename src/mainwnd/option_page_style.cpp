/*
 * Lets the user edit the style settings through a round trip between the settings object, a set of
 * member values and the controls. OnInitDialog runs Load, which copies the settings into the
 * members, styles and places the controls, and then has ShowValues fill them. User edits merely
 * mark the page as modified. Apply goes the other way, from controls to members to settings, so
 * nothing typed, ticked or picked reaches the settings before it runs.
 */
#include "mainwnd/option_page_style.h"

#include "core/local_properties.h"
#include "mainwnd/option_page_controls.h"
#include "mainwnd/option_page_fields.h"
#include "platform/paths.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>

using namespace option_layout;

namespace {
constexpr int kBrowseFirstPart = 48;
}  // namespace

QString COptionStylePage::PickFile(QWidget* parent)
{
    // On cancel Qt returns a null string, which OnBrowse sees as empty. The second filter lets a
    // file with another extension be picked.
    return QFileDialog::getOpenFileName(parent, QString(), platform::SuggestedFilePath(QString()),
                                        QStringLiteral("XSLT file(.xslt) (*.xslt);;All file (*)"));
}

// The labels, check boxes and field are children of the page, so Qt deletes them with it. The
// picker is injected, which lets a caller replace the desktop's dialog with a function of its own.
COptionStylePage::COptionStylePage(CLocalProperties& settings, QWidget* parent, FilePicker pickFile)
    : COptionPage(IDD_OPTION_STYLE, parent),
      m_settings(settings),
      m_pHeader(new QLabel(QStringLiteral("스타일 설정"), this)),
      m_pPaperLabel(new QLabel(QStringLiteral("페이퍼 스타일"), this)),
      m_pPaperStyle(new QLineEdit(this)),
      m_btnBrowse(this),
      m_pBodyLabel(new QLabel(QStringLiteral("본문내용"), this)),
      m_pListDesc(new QCheckBox(QStringLiteral("리스트 보기 시 본문내용 모두 보기"), this)),
      m_pWheelScroll(new QCheckBox(QStringLiteral("휠스크롤 포스트 넘기기 기능 사용 안함"), this)),
      m_pItemToSrc(new QCheckBox(QStringLiteral("포스트 보기 시 원문 페이지 열기"), this)),
      m_pGroupInfo(new QCheckBox(QStringLiteral("그룹 클릭시 그룹정보 보기"), this)),
      m_pickFile(std::move(pickFile))
{
    // Each object name is the control id in decimal, here "1152", so a control can be looked up by
    // its id.
    m_pHeader->setObjectName(QString::number(IDC_STYLE_HEADER));
    m_pPaperLabel->setObjectName(QString::number(IDC_STYLE_PAPER_LABEL));
    m_pPaperStyle->setObjectName(QString::number(IDC_STYLE_PAPER));
    m_pPaperStyle->setFrame(false);
    m_pBodyLabel->setObjectName(QString::number(IDC_STYLE_BODY_LABEL));
    m_pListDesc->setObjectName(QString::number(IDC_STYLE_LISTDESC));
    m_pWheelScroll->setObjectName(QString::number(IDC_STYLE_WHEELSCROLL));
    m_pItemToSrc->setObjectName(QString::number(IDC_STYLE_ITEMTOSRC));
    m_pGroupInfo->setObjectName(QString::number(IDC_STYLE_GROUPINFO));
    m_btnBrowse.Create(QStringLiteral("..."), QRect(0, 0, kBrowseSize, kBrowseSize), this,
                       IDC_STYLE_PAPER_BROWSE);

    // clicked is not emitted by setChecked, so ShowValues can fill the boxes without marking the
    // page as modified.
    for (QCheckBox* check : {m_pListDesc, m_pWheelScroll, m_pItemToSrc, m_pGroupInfo})
        QObject::connect(check, &QCheckBox::clicked, this, [this] { SetModified(); });
    // textEdited fires for typing but not for setText, which is why OnBrowse has to call
    // SetModified itself.
    QObject::connect(m_pPaperStyle, &QLineEdit::textEdited, this, [this] { SetModified(); });
    QObject::connect(&m_btnBrowse, &QAbstractButton::clicked, this, [this] { OnBrowse(); });
}

COptionStylePage::~COptionStylePage() = default;

bool COptionStylePage::OnInitDialog()
{
    COptionPage::OnInitDialog();
    Load();
    return true;
}

void COptionStylePage::Load()
{
    // The members are filled first because ShowValues, at the end, takes its values from them and
    // not from the settings.
    m_strPaperStyle = m_settings.GetPaperStyle();
    m_nListDescSummary = m_settings.GetListDescSummary();
    m_nUseWheelScroll = m_settings.GetUseWheelScroll();
    m_nItemToSrc = m_settings.GetItemToSrc();

    for (QWidget* text : {static_cast<QWidget*>(m_pHeader), static_cast<QWidget*>(m_pPaperLabel),
                          static_cast<QWidget*>(m_pBodyLabel)})
        StyleOptionTitle(text);
    for (QCheckBox* check : {m_pListDesc, m_pWheelScroll, m_pItemToSrc, m_pGroupInfo}) {
        StyleOptionText(check);
        check->setFont(OptionDialogFont());
    }
    m_pPaperLabel->setFont(OptionDialogFont());
    m_pBodyLabel->setFont(OptionDialogFont());
    m_pPaperStyle->setFont(OptionDialogFont());
    // Kept for the settings they hold; not offered on this page.
    m_pItemToSrc->hide();
    m_pGroupInfo->hide();
    // Must follow the hide calls: a box that is not hidden yet would be given a row of its own.
    Layout();
    SetBrowseButtonImages(m_btnBrowse, kBrowseFirstPart);
    ShowValues();
}

void COptionStylePage::ShowValues()
{
    // Keeps textChanged from reaching listeners while a stored value is being shown.
    const QSignalBlocker blockField(m_pPaperStyle);
    m_pPaperStyle->setText(m_strPaperStyle);
    // Any non-zero value shows as ticked, while Apply writes 0 or 1: a stored 2 is shown ticked
    // and becomes 1 at the next modified Apply.
    m_pListDesc->setChecked(m_nListDescSummary != 0);
    m_pWheelScroll->setChecked(m_nUseWheelScroll != 0);
    m_pItemToSrc->setChecked(m_nItemToSrc != 0);
    m_pGroupInfo->setChecked(m_nGroupInfo != 0);
}

bool COptionStylePage::Apply()
{
    // An untouched page counts as applied, and the settings are not written at all.
    if (!IsModified())
        return true;
    m_nListDescSummary = m_pListDesc->isChecked() ? 1 : 0;
    m_nUseWheelScroll = m_pWheelScroll->isChecked() ? 1 : 0;
    m_strPaperStyle = m_pPaperStyle->text();
    // The hidden box still carries the state Load gave it, so writing it back keeps the setting on
    // or off as it was.
    m_nItemToSrc = m_pItemToSrc->isChecked() ? 1 : 0;
    m_nGroupInfo = m_pGroupInfo->isChecked() ? 1 : 0;
    m_settings.SetListDescSummary(m_nListDescSummary);
    m_settings.SetUseWheelScroll(m_nUseWheelScroll);
    m_settings.SetPaperStyle(m_strPaperStyle);
    m_settings.SetItemToSrc(m_nItemToSrc);
    ClearModified();
    return true;
}

void COptionStylePage::OnBrowse()
{
    const QString path = m_pickFile(this);
    // A cancelled dialog leaves the field, the stored path and the modified state as they were.
    if (path.isEmpty())
        return;
    m_strPaperStyle = path;
    const QSignalBlocker blockField(m_pPaperStyle);
    m_pPaperStyle->setText(m_strPaperStyle);
    SetModified();
}

void COptionStylePage::Layout()
{
    ClearRules();
    const int headerBottom = PlacePageHeader(this, m_pHeader);
    const int rowLeft = kLeft + kIndent;
    // The clamp keeps a page narrower than rowLeft + 10 from producing a negative width.
    const int rowWidth = std::max(width() - rowLeft - 10, 0);
    int y = headerBottom + kFirstSectionGap;
    AddSectionLabel(m_pBodyLabel, QRect(kLeft, y, 0, 0), kRowHeight);
    y += kRowHeight;
    for (QCheckBox* check : {m_pListDesc, m_pWheelScroll, m_pItemToSrc}) {
        // A hidden box takes neither height nor gap, so the rows below close up. isHidden asks
        // about the box's own state, not whether the page is on screen, so the layout can be
        // worked out before the page is shown.
        if (check->isHidden())
            continue;
        y += kRowGap;
        check->setGeometry(rowLeft, y, rowWidth, kRowHeight);
        y += kRowHeight;
    }
    y += kSectionGap;
    AddSectionLabel(m_pPaperLabel, QRect(kLeft, y, 0, 0), kRowHeight);
    y += kRowHeight + kRowGap;
    // The field gives up 28 pixels for the button and its gap: with a rowWidth of 300 the field is
    // 272 wide and the button starts 275 pixels right of rowLeft.
    const int fieldWidth = std::max(rowWidth - 28, 0);
    m_pPaperStyle->setGeometry(rowLeft, y, fieldWidth, kRowHeight);
    m_btnBrowse.setGeometry(rowLeft + fieldWidth + 3, y - 3, kBrowseSize, kBrowseSize);
    update();
}
