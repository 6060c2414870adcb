/*
 * Edits two account flags that depend on each other and shows a description above them. Load
 * fetches the flags, creates the description label when there is none yet, and enables the boxes
 * according to CanSync. A click runs ReadControls, then the handler's pairing rule, then
 * ShowValues, so the boxes agree again before the user's next action. The settings change in Apply
 * alone.
 */
#include "mainwnd/option_page_sync.h"

#include "core/language_string_table.h"
#include "core/local_properties.h"
#include "mainwnd/option_page_controls.h"
#include "mainwnd/option_page_fields.h"

#include <QCheckBox>
#include <QLabel>

using namespace option_layout;

namespace {
constexpr int kDescriptionWidth = 280;
// Layout also reserves this height while the label does not exist yet, so the check boxes keep
// their usual place.
constexpr int kDescriptionHeight = 54;
}  // namespace

COptionSyncPage::COptionSyncPage(CLocalProperties& settings, QWidget* parent)
    : COptionPage(IDD_OPTION_SYNC, parent),
      m_settings(settings),
      m_pHeader(new QLabel(QStringLiteral("구독목록 자동 유지 설정"), this)),
      m_pSavePassword(new QCheckBox(QStringLiteral("비밀번호 저장하기"), this)),
      m_pAutoLogin(new QCheckBox(QStringLiteral("자동 로그인"), this))
{
    m_pHeader->setObjectName(QString::number(IDC_SYNC_HEADER));
    m_pSavePassword->setObjectName(QString::number(IDC_SYNC_SAVEPASSWORD));
    m_pAutoLogin->setObjectName(QString::number(IDC_SYNC_AUTOLOGIN));
    // clicked is used because the handlers call setChecked through ShowValues: that emits toggled
    // but not clicked, so the two handlers cannot set each other off.
    QObject::connect(m_pAutoLogin, &QCheckBox::clicked, this, [this] { OnAutoLoginClicked(); });
    QObject::connect(m_pSavePassword, &QCheckBox::clicked, this, [this] { OnSavePasswordClicked(); });
}

COptionSyncPage::~COptionSyncPage() = default;

bool COptionSyncPage::OnInitDialog()
{
    COptionPage::OnInitDialog();
    Load();
    return true;
}

void COptionSyncPage::Load()
{
    m_nAutoLogin = m_settings.GetAutoLogin();
    m_nSavePassword = m_settings.GetSavePassword();
    // Created by the first Load and reused by later ones. The explicit show is needed because Qt
    // does not show a child added to a parent that is already visible.
    if (m_pDescription == nullptr) {
        m_pDescription = new QLabel(this);
        m_pDescription->setWordWrap(true);
        m_pDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_pDescription->show();
    }
    // Without a log-in in this run the account values cannot be changed here.
    const bool canChange = m_settings.CanSync();
    m_pSavePassword->setEnabled(canChange);
    m_pAutoLogin->setEnabled(canChange);

    StyleOptionTitle(m_pHeader);
    StyleOptionText(m_pDescription);
    StyleOptionText(m_pSavePassword);
    StyleOptionText(m_pAutoLogin);
    for (QWidget* w : {static_cast<QWidget*>(m_pDescription), static_cast<QWidget*>(m_pSavePassword),
                       static_cast<QWidget*>(m_pAutoLogin)})
        w->setFont(OptionDialogFont());
    QString text = LoadProgramString(IDS_SYNC_DESCRIPTION);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_pDescription->setText(text);
    // Comes after the font and text are set, since the label's heightForWidth depends on both.
    Layout();
    ShowValues();
}

void COptionSyncPage::ReadControls()
{
    m_nAutoLogin = m_pAutoLogin->isChecked() ? 1 : 0;
    m_nSavePassword = m_pSavePassword->isChecked() ? 1 : 0;
}

void COptionSyncPage::ShowValues()
{
    m_pAutoLogin->setChecked(m_nAutoLogin != 0);
    m_pSavePassword->setChecked(m_nSavePassword != 0);
}

void COptionSyncPage::OnAutoLoginClicked()
{
    // Reads both boxes, so the rule starts from what the user sees, with the clicked box already
    // in its new state.
    ReadControls();
    // Ticking auto log-in with the password box off gives 1 and 0, which becomes 1 and 1.
    // Unticking it leaves the password flag alone.
    if (m_nAutoLogin)
        m_nSavePassword = 1;
    ShowValues();
    SetModified();
}

void COptionSyncPage::OnSavePasswordClicked()
{
    ReadControls();
    // The reverse rule: clearing the password while both are on gives auto log-in 1 and password
    // 0, which becomes 0 and 0. Ticking the password does not turn auto log-in on.
    if (!m_nSavePassword)
        m_nAutoLogin = 0;
    ShowValues();
    SetModified();
}

bool COptionSyncPage::Apply()
{
    if (!IsModified())
        return true;
    // The pairing is not checked again here; it rests on the click handlers having run after each
    // user change.
    ReadControls();
    m_settings.SetAutoLogin(m_nAutoLogin);
    m_settings.SetSavePassword(m_nSavePassword);
    ClearModified();
    return true;
}

void COptionSyncPage::Layout()
{
    ClearRules();
    const int headerBottom = PlacePageHeader(this, m_pHeader);
    const int rowLeft = kLeft + kIndent;
    const int rowWidth = std::max(width() - rowLeft - 10, 0);
    int y = headerBottom + kFirstSectionGap;
    int descriptionHeight = kDescriptionHeight;
    if (m_pDescription != nullptr) {
        // At least its usual size, wider and taller where the font needs it so no line is cut.
        const int descriptionWidth = std::max(kDescriptionWidth, rowWidth + kIndent);
        descriptionHeight = std::max(kDescriptionHeight, m_pDescription->heightForWidth(descriptionWidth));
        m_pDescription->setGeometry(kLeft, y, descriptionWidth, descriptionHeight);
    }
    // The boxes follow the real height of the text: if it needs 70 pixels instead of 54, they move
    // down by 16.
    y += descriptionHeight + kRowGap;
    m_pSavePassword->setGeometry(rowLeft, y, rowWidth, kRowHeight);
    y += kRowHeight + kRowGap;
    m_pAutoLogin->setGeometry(rowLeft, y, rowWidth, kRowHeight);
    update();
}
