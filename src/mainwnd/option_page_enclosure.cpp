/*
 * Lets the user type or pick the download folder and stores it on Apply. Load fills the field with
 * its signals blocked, so later edits alone mark the page modified. Apply checks the length
 * through ReadTextField and, on failure, returns false with the setting and the modified flag
 * untouched.
 */
#include "mainwnd/option_page_enclosure.h"

#include "core/language_strings.h"
#include "core/local_properties.h"
#include "mainwnd/option_page_fields.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

#include <algorithm>

namespace {
constexpr int kDownloadFolderTitle = 51622;
constexpr int kRowHeight = 18;
}  // namespace

COptionEnclosurePage::COptionEnclosurePage(CLocalProperties& settings, IOptionFieldDesktop& desktop,
                                           QWidget* parent)
    : COptionPage(IDD_OPTION_ENCLOSURE, parent), m_settings(settings), m_desktop(desktop), m_btnFolder(this)
{
    m_pHeader = MakeOptionTitle(this, IDC_ENCLOSURE_HEADER, QStringLiteral("첨부파일 설정"), BoldFont());
    m_pSection =
        MakeOptionTitle(this, IDC_ENCLOSURE_SECTION, QStringLiteral("첨부파일 다운로드 폴더"), NormalFont());
    m_pPath = MakeOptionEdit(this, IDC_ENCLOSURE_PATH);
    m_pPath->setMaxLength(kDownloadPathMaxChars);
    m_btnFolder.Create(QStringLiteral("P"), QRect(0, 0, 25, 25), this, IDC_ENCLOSURE_PATH_BUTTON);
    QObject::connect(m_pPath, &QLineEdit::textChanged, this, [this] { SetModified(); });
    QObject::connect(&m_btnFolder, &QAbstractButton::clicked, this, [this] { OnFolderButton(); });
}

COptionEnclosurePage::~COptionEnclosurePage() = default;

bool COptionEnclosurePage::OnInitDialog()
{
    COptionPage::OnInitDialog();
    Load();
    return true;
}

void COptionEnclosurePage::Load()
{
    // setText emits textChanged, which is connected to SetModified; without the blocker, loading
    // would mark the page changed.
    const QSignalBlocker blockField(m_pPath);
    const QString folder = m_settings.GetDownloadPath();
    // A stored folder longer than the limit is shown whole, never cut into another folder's name;
    // applying it then fails the length check.
    m_pPath->setMaxLength(std::max(kDownloadPathMaxChars, static_cast<int>(folder.size())));
    // The limit has to be raised before this call because QLineEdit cuts text to its maximum
    // length. A stored path of 1100 characters raises it to 1100; a short one leaves it at 1024.
    m_pPath->setText(folder);
    Layout();
    SetupFolderButton(m_btnFolder);
}

void COptionEnclosurePage::OnFolderButton()
{
    QString chosen;
    if (!m_desktop.PickFolder(this, m_pPath->text(), LoadLangString(kDownloadFolderTitle), chosen))
        return;
    m_pPath->setText(FolderWithSeparator(chosen));
    // Picking the folder already shown emits no textChanged, so the page is marked here as well.
    SetModified();
}

bool COptionEnclosurePage::Apply()
{
    if (!m_bModified)
        return true;
    QString folder;
    if (!ReadTextField(m_desktop, m_pPath, kDownloadPathMaxChars, folder))
        return false;
    m_settings.SetDownloadPath(folder);
    ClearModified();
    return true;
}

void COptionEnclosurePage::Layout()
{
    ClearRules();
    const int width = this->width();
    m_pHeader->setGeometry(0, 0, width - 10, kRowHeight);
    const int left = m_pHeader->x() + 3;
    const int indent = left + 5;
    int y = m_pHeader->geometry().bottom() + 1 + 15;
    AddSectionLabel(m_pSection, QRect(left, y, width - left, kRowHeight), kRowHeight);
    y += kRowHeight + 5;
    const int rowWidth = width - 2 - indent;
    m_pPath->setGeometry(indent, y, rowWidth - 28, kRowHeight);
    // At page width 400 the field spans x 8 to 369 and the button 373 to 397. Starting 3 above the
    // row roughly centres the 25 high button on the 18 high field.
    m_btnFolder.setGeometry(m_pPath->geometry().right() + 1 + 3, y - 3, 25, 25);
    // The page itself paints the section rule and the field's frame, so it must repaint once they
    // move.
    update();
}
