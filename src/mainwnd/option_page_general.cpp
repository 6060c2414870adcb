/*
 * Shows the start-up, exit and user folder settings and stores them again on Apply. OnInitDialog
 * runs Load, which fills the controls from the settings object without marking the page changed
 * and then places them with Layout. A clicked box, an edited path or a picked folder sets the
 * modified mark, and Apply stores nothing while that mark is clear. The folder is treated apart
 * from the boxes, because storing it can be refused. The settings, the post store and the desktop
 * are held by reference and must outlive the page.
 */
#include "mainwnd/option_page_general.h"

#include "core/language_strings.h"
#include "core/local_properties.h"
#include "mainwnd/option_page_fields.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

#include <algorithm>

namespace {
constexpr int kUserFolderTitle = 51621;
constexpr int kRowHeight = 18;
}  // namespace

COptionGeneralPage::COptionGeneralPage(CLocalProperties& settings, PostStoreFolderLink& postStore,
                                       IOptionFieldDesktop& desktop, QWidget* parent)
    : COptionPage(IDD_OPTION_GENERAL, parent),
      m_settings(settings),
      m_postStore(postStore),
      m_desktop(desktop),
      m_btnFolder(this)
{
    m_pHeader = MakeOptionTitle(this, IDC_GENERAL_HEADER, QStringLiteral("일반설정"), BoldFont());
    m_pRunSection = MakeOptionTitle(this, IDC_GENERAL_RUN_SECTION, QStringLiteral("실행설정"), NormalFont());
    m_pAutoStart =
        MakeOptionCheck(this, IDC_GENERAL_AUTOSTART, QStringLiteral("윈도우 시작시 VEXO 자동 실행"));
    m_pMinStart = MakeOptionCheck(this, IDC_GENERAL_MINSTART, QStringLiteral("프로그램 실행시 최소화"));
    m_pCloseExit =
        MakeOptionCheck(this, IDC_GENERAL_CLOSEEXIT, QStringLiteral("종료버튼 클릭시 프로그램 종료"));
    m_pFeedAtStart =
        MakeOptionCheck(this, IDC_GENERAL_FEEDATSTART, QStringLiteral("프로그램 실행시 새글 받아오기"));
    m_pSearchSection =
        MakeOptionTitle(this, IDC_GENERAL_SEARCH_SECTION, QStringLiteral("검색 설정"), NormalFont());
    m_pSearchSave = MakeOptionCheck(this, IDC_GENERAL_SEARCHSAVE, QStringLiteral("검색결과 항상 저장"));
    m_pFolderSection =
        MakeOptionTitle(this, IDC_GENERAL_FOLDER_SECTION, QStringLiteral("사용자 폴더 설정"), NormalFont());
    m_pUserPath = MakeOptionEdit(this, IDC_GENERAL_USERPATH);
    m_pUserPath->setMaxLength(kUserPathMaxChars);
    m_btnFolder.Create(QStringLiteral("P"), QRect(0, 0, 25, 25), this, IDC_GENERAL_USERPATH_BUTTON);

    // The search section is kept but never shown: its value passes through unchanged.
    m_pSearchSection->hide();
    m_pSearchSave->hide();

    // setChecked does not emit clicked, so Load can set the boxes without marking the page
    // modified.
    for (QCheckBox* box : {m_pAutoStart, m_pMinStart, m_pCloseExit, m_pFeedAtStart, m_pSearchSave})
        QObject::connect(box, &QCheckBox::clicked, this, [this] { SetModified(); });
    // setText does emit textChanged, so code that only shows a stored path has to block the
    // field's signals first.
    QObject::connect(m_pUserPath, &QLineEdit::textChanged, this, [this] { SetModified(); });
    QObject::connect(&m_btnFolder, &QAbstractButton::clicked, this, [this] { OnFolderButton(); });
}

COptionGeneralPage::~COptionGeneralPage() = default;

bool COptionGeneralPage::OnInitDialog()
{
    COptionPage::OnInitDialog();
    Load();
    return true;
}

void COptionGeneralPage::Load()
{
    const QSignalBlocker blockField(m_pUserPath);
    m_pFeedAtStart->setChecked(m_settings.GetFeedAtStart() != 0);
    m_pAutoStart->setChecked(m_settings.GetAutoStart() != 0);
    m_pMinStart->setChecked(m_settings.GetMinStart() != 0);
    const QString folder = m_settings.GetUserPath();
    // A stored folder longer than the limit is shown whole, never cut into another folder's name;
    // applying it then fails the length check.
    m_pUserPath->setMaxLength(std::max(kUserPathMaxChars, static_cast<int>(folder.size())));
    // setText cuts its text to the maximum length, so the limit is raised beforehand: a path of
    // 600 characters makes it 600, one of 40 leaves it at 512.
    m_pUserPath->setText(folder);
    m_pCloseExit->setChecked(m_settings.GetCloseButtonExit() != 0);
    m_pSearchSave->setChecked(m_settings.GetSearchSave() != 0);
    SetupFolderButton(m_btnFolder);
    Layout();
}

void COptionGeneralPage::OnFolderButton()
{
    QString chosen;
    if (!m_desktop.PickFolder(this, m_pUserPath->text(), LoadLangString(kUserFolderTitle), chosen))
        return;
    m_pUserPath->setText(FolderWithSeparator(chosen));
    // Setting a text equal to the one shown emits no textChanged; this call makes picking the same
    // folder count as a change too.
    SetModified();
}

bool COptionGeneralPage::Apply()
{
    if (!m_bModified)
        return true;
    QString folder;
    // The path is read before the first setter runs, so a path that fails the check leaves the
    // settings untouched.
    if (!ReadTextField(m_desktop, m_pUserPath, kUserPathMaxChars, folder))
        return false;
    m_settings.SetFeedAtStart(m_pFeedAtStart->isChecked() ? 1 : 0);
    m_settings.SetAutoStart(m_pAutoStart->isChecked() ? 1 : 0);
    m_settings.SetMinStart(m_pMinStart->isChecked() ? 1 : 0);
    if (folder.trimmed().isEmpty()) {
        // An empty field names no folder: the data stays where it is and the field shows it.
        const QSignalBlocker blockField(m_pUserPath);
        m_pUserPath->setText(m_settings.GetUserPath());
    } else if (!m_settings.SetUserPath(folder, m_postStore)) {
        // The three flags above are already stored here and are stored again by the next Apply;
        // the two below wait until the folder is accepted.
        return false;
    }
    m_settings.SetCloseButtonExit(m_pCloseExit->isChecked() ? 1 : 0);
    m_settings.SetSearchSave(m_pSearchSave->isChecked() ? 1 : 0);
    ClearModified();
    return true;
}

void COptionGeneralPage::Layout()
{
    ClearRules();
    const int width = this->width();
    m_pHeader->setGeometry(0, 0, width - 10, kRowHeight);
    const int left = m_pHeader->x() + 3;
    const int indent = left + 5;
    // bottom() is the last pixel row inside a rectangle, hence the + 1: the header covers 0 to 17,
    // so the first section starts at 17 + 1 + 15 = 33.
    int y = m_pHeader->geometry().bottom() + 1 + 15;
    AddSectionLabel(m_pRunSection, QRect(left, y, width - left, kRowHeight), kRowHeight);
    y += kRowHeight + 5;
    const struct {
        QCheckBox* box;
        int width;
    } rows[] = {{m_pAutoStart, 180}, {m_pMinStart, 180}, {m_pCloseExit, 190}, {m_pFeedAtStart, 190}};
    for (const auto& row : rows) {
        // A text wider than its row keeps its whole width, so no word is cut.
        row.box->setGeometry(indent, y, ButtonWidthFor(row.box, row.width), kRowHeight);
        y += kRowHeight + 5;
    }
    // The hidden search section is passed over.
    m_pSearchSection->setGeometry(left, y, 0, kRowHeight);
    m_pSearchSave->setGeometry(indent, y, 190, kRowHeight);
    // y already includes the row gap of 5; it is taken back and replaced by a section gap of 10.
    y += -5 + 10;
    AddSectionLabel(m_pFolderSection, QRect(left, y, width - left, kRowHeight), kRowHeight);
    y += kRowHeight + 5;
    const int rowWidth = width - 2 - indent;
    // The 28 covers a gap of 3 and the button's 25: on a page 300 wide the field covers 8 to 269
    // and the button starts at 273.
    m_pUserPath->setGeometry(indent, y, rowWidth - 28, kRowHeight);
    m_btnFolder.setGeometry(m_pUserPath->geometry().right() + 1 + 3, y - 3, 25, 25);
    update();
}
