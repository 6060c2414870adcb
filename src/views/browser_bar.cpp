/*
 * Draws and runs the browser toolbar with its page buttons, address box and favourites menu, and
 * reads, writes and lists the shortcut files behind that menu. Button commands arrive in OnCommand
 * and go to the owner's active page or its host, while typed and picked addresses go through
 * OpenTypedUrl. The current address is shared in m_strURL: typing and page changes set it, and the
 * list selection and the adding of a favourite read it. The menu is rebuilt at each press, and the
 * index made in the same pass turns a command id back into a shortcut's path.
 */
#include "views/browser_bar.h"

#include "controls/skin_manager.h"
#include "controls/vexo_tab_ctrl.h"
#include "core/language_strings.h"
#include "core/registry_access.h"
#include "core/vexo_messages.h"
#include "platform/file_ops.h"
#include "platform/font.h"
#include "platform/message_queue.h"
#include "platform/paths.h"
#include "subscriptions/repository.h"
#include "views/dlg_browser.h"
#include "views/wnd_inform.h"

#include <QAction>
#include <QCompleter>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QStringListModel>
#include <QUrl>

const QString kTypedUrlsKey = QStringLiteral("Software\\Microsoft\\Internet Explorer\\TypedUrls");

namespace {

constexpr int IDS_TIP_FAVORITES = 51454;
constexpr int IDS_TIP_BACK = 51455;
constexpr int IDS_TIP_FORWARD = 51456;
constexpr int IDS_TIP_STOP = 51457;
constexpr int IDS_TIP_REFRESH = 51458;
constexpr int IDS_TIP_GO = 51459;
constexpr int IDS_TIP_ADDFEED = 51460;
constexpr int IDS_FAVORITE_ADD = 51809;
constexpr int IDS_FAVORITE_ORGANIZE = 51810;

constexpr int kButtonWidth = 25;
constexpr int kButtonHeight = 22;
constexpr int kAddFeedWidth = 56;
constexpr int kShortcutUrlMax = 2047;
// 65,536 bytes. Reading a shortcut stops there, so a URL line further down is not found.
constexpr qint64 kShortcutFileMax = 64 * 1024;

constexpr platform::COLORREF kFramePen = platform::RGB(185, 185, 185);
constexpr platform::COLORREF kSeparator = platform::RGB(221, 227, 230);

QColor ToQColor(platform::COLORREF c)
{
    return QColor(platform::GetRValue(c), platform::GetGValue(c), platform::GetBValue(c));
}

// A part the skin lacks comes back as a null image, which paintEvent tests for before it draws.
QImage SkinPart(int part)
{
    const CBitmap* bitmap = GetSkinManager()->GetPart(part);
    return bitmap ? bitmap->image() : QImage();
}

}  // namespace

// ---------------------------------------------------------------- typed addresses and shortcuts

QStringList ReadTypedUrls()
{
    QStringList urls;
    // Values are numbered from url1 without gaps: with url1, url2 and url4 present, the list ends
    // after url2.
    for (int i = 1;; ++i) {
        QString url;
        if (!RegReadStringEx(kTypedUrlsKey, QStringLiteral("url%1").arg(i), url, true, false))
            break;
        urls.append(url);
    }
    return urls;
}

QString ShortcutFileUrl(const QByteArray& fileText)
{
    // The format of an Internet shortcut: INI sections; names compare without letter case.
    QString text = QString::fromUtf8(fileText);
    // A mark left in front of the first '[' would make that line fail the section test, since
    // trimmed() takes off white space only.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);  // a byte-order mark some editors write
    bool inSection = false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        // Also removes the '\r' that splitting at '\n' leaves at the end of a Windows line.
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype end = line.indexOf(QLatin1Char(']'));
            // Every line that begins with '[' ends the section before it, even one without a
            // closing bracket. "[ internetshortcut ]" matches, because the blanks inside are
            // trimmed and case is ignored.
            inSection =
                end > 0 && line.mid(1, end - 1)
                                   .trimmed()
                                   .compare(QLatin1String("InternetShortcut"), Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        if (line.left(equals).trimmed().compare(QLatin1String("URL"), Qt::CaseInsensitive) != 0)
            continue;
        QString value = line.mid(equals + 1).trimmed();
        // The length test keeps a single quote character from counting as both the opening and the
        // closing one.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        // The first URL line in the section decides, even when its value is empty.
        return value.left(kShortcutUrlMax);
    }
    return QString();
}

QString ReadShortcutFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty string as one without a URL, so callers
    // cannot tell the two apart.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return ShortcutFileUrl(file.read(kShortcutFileMax));
}

QString WriteShortcutFile(const QString& folder, const QString& title, const QString& url)
{
    // The address is tested first, so a call without one does not touch the folder.
    if (url.isEmpty() || !platform::EnsureFolder(folder))
        return QString();
    // The title names a file in the folder: nothing in it may lead elsewhere.
    QString name = title.trimmed();
    // Separators, colons and control characters become underscores: "News: A/B" turns into "News_
    // A_B".
    for (QChar& c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c == QLatin1Char(':'))
            c = QLatin1Char('_');
    // Runs after the replacement, so "../x" has become ".._x" by now and ends as "_x". A title
    // made only of dots ends empty and gets the stock name below.
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    // Cut before the number and the extension are added, so neither can be lost to the limit.
    name = name.left(120);
    if (name.isEmpty())
        name = QStringLiteral("Shortcut");
    QString path = platform::WithTrailingSlash(folder) + name + QStringLiteral(".url");
    // An existing file is not the first choice: when "News.url" is there, "News (2).url" is tried,
    // then "News (3).url", with numbers up to 999.
    for (int n = 2; QFileInfo::exists(path) && n < 1000; ++n)
        path = platform::WithTrailingSlash(folder) + name + QStringLiteral(" (%1).url").arg(n);
    QString safeUrl = url;
    // The address has to stay on its one line; a line break inside it would put further lines into
    // the shortcut file.
    safeUrl.remove(QLatin1Char('\r'));
    safeUrl.remove(QLatin1Char('\n'));
    return platform::WriteWholeFile(path, "[InternetShortcut]\r\nURL=" + safeUrl.toUtf8() + "\r\n")
               ? path
               : QString();
}

// Adds one folder's shortcuts to `items` and goes down into its subfolders. `index` counts through
// the whole tree, so each shortcut gets a command id of its own; the return value is the next free
// index, and an unchanged one means nothing was found. The files of a folder are numbered before
// those of its subfolders: a.url and b.url starting at 3 take 3 and 4, and the first shortcut in a
// subfolder takes 5.
int ScanFavoritesFolder(const QString& folder, int index, QList<FavoriteMenuItem>& items,
                        FavoriteIndex& store)
{
    const QString path = platform::WithTrailingSlash(folder);
    QDir dir(path);
    if (!dir.exists())
        return index;
    const int scanStart = index;
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        // Four characters is the length of ".url", so a file with nothing before the extension is
        // left out. The comparison minds letter case: "A.URL" is not listed.
        if (file.isHidden() || !name.endsWith(QLatin1String(".url"), Qt::CaseSensitive) || name.size() <= 4)
            continue;
        // Command ids above the favourites' range would run the menu's fixed commands.
        if (ID_FAVORITE_FIRST + index > ID_FAVORITE_LAST)
            break;
        const QString title = name.left(name.size() - 4);
        // Pads both lists until `index` is a valid position: empty lists and index 3 give four
        // entries, the first three blank. OnFavoriteCommand ignores blank paths.
        while (store.paths.size() <= index) {
            store.paths.append(QString());
            store.titles.append(QString());
        }
        store.paths[index] = file.absoluteFilePath();
        store.titles[index] = title;
        FavoriteMenuItem item;
        item.title = title;
        item.command = ID_FAVORITE_FIRST + index;
        item.path = file.absoluteFilePath();
        items.append(item);
        ++index;
    }
    int insertAt = scanStart;
    const QFileInfoList folders = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& sub : folders) {
        if (sub.isSymLink())
            continue;  // a link could lead the scan round in circles
        FavoriteMenuItem folderItem;
        folderItem.title = sub.fileName();
        const int next = ScanFavoritesFolder(sub.absoluteFilePath(), index, folderItem.children, store);
        // No shortcut anywhere below this subfolder, so it gets no empty submenu.
        if (next == index)
            continue;
        index = next;
        // A position at or past the end cannot be inserted at, so the folder is appended instead.
        if (insertAt >= items.size())
            items.append(folderItem);
        else
            items.insert(insertAt, folderItem);
        ++insertAt;
    }
    return index;
}

// Describes the menu as plain data, without any widget. The two fixed commands come first in every
// case; the separator and the shortcuts follow only when there is a favourites folder.
QList<FavoriteMenuItem> FavoritesMenuModel(const QString& folder, const QString& addText,
                                           const QString& organizeText, FavoriteIndex& store)
{
    QList<FavoriteMenuItem> items;
    FavoriteMenuItem add;
    add.title = addText;
    add.command = ID_FAVORITE_ADD;
    items.append(add);
    FavoriteMenuItem organize;
    organize.title = organizeText;
    organize.command = ID_FAVORITE_ORGANIZE;
    items.append(organize);
    // Emptied before the folder is tested, so that without a folder no path from an earlier menu
    // stays behind an id.
    store = FavoriteIndex();
    if (folder.isEmpty())
        return items;
    FavoriteMenuItem separator;
    separator.separator = true;
    items.append(separator);
    ScanFavoritesFolder(folder, kFavoriteFirstIndex, items, store);
    return items;
}

// ---------------------------------------------------------------- the toolbar

CDlg_BrowserBar::CDlg_BrowserBar()
{
    // The toolbar paints its whole area; nothing is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CDlg_BrowserBar::~CDlg_BrowserBar()
{
    // The address box dies after this body, its edit field among its children once the box has
    // stopped being a combo box; the filter asks the box for that field, so it must hear no more.
    if (QLineEdit* edit = m_cbURL.lineEdit())
        edit->removeEventFilter(this);
    m_cbURL.removeEventFilter(this);
}

const platform::MessageMap* CDlg_BrowserBar::messageMap() const
{
    static const platform::MessageMap map =
        platform::MessageMapOf<CDlg_BrowserBar>(platform::Window::messageMap())
            .on(platform::WM_COMMAND, &CDlg_BrowserBar::OnCommand)
            .on(WM_VEXO_SKINCHANGED, &CDlg_BrowserBar::OnSkinChanged)
            .build();
    return &map;
}

// A null panel is accepted. The toolbar then has no owner, ActivePage returns null, and the page
// commands do nothing.
bool CDlg_BrowserBar::Create(CWND_Inform* panel)
{
    m_pOwner = panel;
    if (panel)
        setParent(panel);
    resize(400, 27);
    return OnInitDialog();
}

// OnInitDialog and LoadButtonImages use the result without a null test, so an id added to their
// tables needs a case here as well.
CHoverButton* CDlg_BrowserBar::Button(int id)
{
    switch (id) {
        case IDC_BAR_BACK:
            return &m_btnBack;
        case IDC_BAR_FORWARD:
            return &m_btnForward;
        case IDC_BAR_STOP:
            return &m_btnStop;
        case IDC_BAR_REFRESH:
            return &m_btnRefresh;
        case IDC_BAR_GO:
            return &m_btnGo;
        case IDC_BAR_ADDFEED:
            return &m_btnAddFeed;
        case IDC_BAR_FAVORITES:
            return &m_btnFavorites;
        default:
            return nullptr;
    }
}

bool CDlg_BrowserBar::OnInitDialog()
{
    // Set before anything else because Layout returns at once without it; the call at the end of
    // this method then places the controls.
    m_bLaidOut = true;
    struct ButtonEntry {
        int id;
        int tip;
    };
    static const ButtonEntry entries[] = {{IDC_BAR_FAVORITES, IDS_TIP_FAVORITES},
                                          {IDC_BAR_ADDFEED, IDS_TIP_ADDFEED},
                                          {IDC_BAR_GO, IDS_TIP_GO},
                                          {IDC_BAR_REFRESH, IDS_TIP_REFRESH},
                                          {IDC_BAR_STOP, IDS_TIP_STOP},
                                          {IDC_BAR_FORWARD, IDS_TIP_FORWARD},
                                          {IDC_BAR_BACK, IDS_TIP_BACK}};
    for (const ButtonEntry& entry : entries) {
        CHoverButton* button = Button(entry.id);
        // All buttons start at the same place and size. Layout moves them later and gives the
        // add-feed button its greater width.
        button->Create(QString(), QRect(0, 0, kButtonWidth, kButtonHeight), this, entry.id);
        button->ShowText(false);
        button->setToolTip(LoadLangString(entry.tip));
        button->show();
    }
    LoadButtonImages();
    // Nothing can be done with these until a page reports its state, so they start disabled;
    // refresh, go and favourites stay enabled.
    m_btnBack.setEnabled(false);
    m_btnForward.setEnabled(false);
    m_btnStop.setEnabled(false);
    m_btnAddFeed.setEnabled(false);

    m_cbURL.setParent(this);
    m_cbURL.setControlId(IDC_BAR_URL);
    m_font = platform::CreateFont(-14, platform::FW_NORMAL, QStringLiteral("굴림"));
    m_cbURL.setFont(m_font);
    m_cbURL.EnableAutoComplete(false);
    m_cbURL.setMaxVisibleItems(8);
    // One reading of the history serves both the drop-down list and the completer.
    const QStringList typed = ReadTypedUrls();
    m_cbURL.addItems(typed);
    // Adding items to an empty combo box selects the first one, so the selection and the text are
    // cleared to start with an empty box.
    m_cbURL.setCurrentIndex(-1);
    m_cbURL.setEditText(QString());
    // Completion from the typed-address history, as the desktop's address boxes offer it.
    auto* completer = new QCompleter(typed, &m_cbURL);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    if (QLineEdit* edit = m_cbURL.lineEdit()) {
        edit->setCompleter(completer);
        edit->installEventFilter(this);
        // Only what the user types is the URL text: a list entry put into the box must still
        // differ from it to be opened.
        QObject::connect(edit, &QLineEdit::textEdited, &m_cbURL,
                         [this](const QString& text) { m_strURL = text; });
    }
    // Typed keys reach the combo box, which holds the keyboard focus for its edit part and hands
    // the keys on to it directly: Enter and Escape are looked at on both.
    m_cbURL.installEventFilter(this);
    // The activated signal comes from the user's choice only. OnUrlSelChange can therefore set the
    // current index itself without being called again.
    QObject::connect(&m_cbURL, QOverload<int>::of(&QComboBox::activated), &m_cbURL,
                     [this](int index) { OnUrlSelChange(index); });
    m_cbURL.show();
    Layout();
    return true;
}

void CDlg_BrowserBar::LoadButtonImages()
{
    struct ImageEntry {
        int id;
        int part;
        int width;
    };
    // Each width is cast to unsigned char further down, so it may not exceed 255; the two in use
    // are 25 and 56.
    static const ImageEntry entries[] = {
        {IDC_BAR_FAVORITES, 76, kButtonWidth}, {IDC_BAR_REFRESH, 73, kButtonWidth},
        {IDC_BAR_STOP, 74, kButtonWidth},      {IDC_BAR_FORWARD, 72, kButtonWidth},
        {IDC_BAR_BACK, 71, kButtonWidth},      {IDC_BAR_GO, 75, kButtonWidth},
        {IDC_BAR_ADDFEED, 70, kAddFeedWidth}};
    for (const ImageEntry& entry : entries) {
        CHoverButton* button = Button(entry.id);
        // Normal, hover, pressed and disabled images side by side.
        button->SetImages(GetSkinManager()->GetPart(entry.part), 1, 2, 3,
                          static_cast<unsigned char>(entry.width), kButtonHeight);
        button->update();
    }
}

platform::LRESULT CDlg_BrowserBar::OnSkinChanged(platform::WPARAM, platform::LPARAM)
{
    // The buttons were given images of the previous skin, so repainting alone would not change
    // them.
    LoadButtonImages();
    update();
    return 0;
}

void CDlg_BrowserBar::resizeEvent(QResizeEvent* event)
{
    platform::Window::resizeEvent(event);
    Layout();
}

void CDlg_BrowserBar::Layout()
{
    // A resize can arrive before OnInitDialog has created the buttons; there is nothing to place
    // then.
    if (!m_bLaidOut)
        return;
    const QRect r = rect();
    const int top = r.top() + 2;
    // The left group is chained, each button placed from the one before it: favourites at 5, back
    // at 37, forward at 66, stop at 95 and refresh at 124. Moving one moves all that follow.
    m_btnFavorites.setGeometry(r.left() + 5, top, kButtonWidth, kButtonHeight);
    m_btnBack.setGeometry(m_btnFavorites.geometry().left() + 32, top, kButtonWidth, kButtonHeight);
    m_btnForward.setGeometry(m_btnBack.geometry().left() + 29, top, kButtonWidth, kButtonHeight);
    m_btnStop.setGeometry(m_btnForward.geometry().left() + 29, top, kButtonWidth, kButtonHeight);
    m_btnRefresh.setGeometry(m_btnStop.geometry().left() + 29, top, kButtonWidth, kButtonHeight);
    // QRect::right() is the last column inside the rectangle, one less than the edge that the
    // offsets are counted from.
    const int right = r.right() + 1;
    m_btnAddFeed.setGeometry(right - 5 - kAddFeedWidth, top, kAddFeedWidth, kButtonHeight);
    m_btnGo.setGeometry(m_btnAddFeed.geometry().left() - 10 - kButtonWidth, top, kButtonWidth, kButtonHeight);
    const int urlLeft = m_btnRefresh.geometry().right() + 1 + 10;
    const int urlRight = m_btnGo.geometry().left() - 3;
    // The address box takes what is left between the two groups. At a width of 400 it runs from
    // 159 to 301, which is 142 pixels; below a width of 258 the difference is negative and is held
    // at 0.
    m_cbURL.setGeometry(urlLeft, r.top() + 3, std::max(0, urlRight - urlLeft), 21);
    update();
}

void CDlg_BrowserBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect r = rect();
    const QImage left = SkinPart(78);
    const QImage middle = SkinPart(79);
    const QImage right = SkinPart(80);
    // The widget is marked opaque, so Qt clears nothing beforehand. The white ground covers what a
    // missing skin image would leave unpainted.
    painter.fillRect(r, Qt::white);
    const int lw = left.isNull() ? 0 : left.width();
    const int rw = right.isNull() ? 0 : right.width();
    if (!left.isNull())
        painter.drawImage(QRect(0, 0, lw, r.height()), left);
    // The middle image is stretched between the two end pieces: with ends of 10 pixels each and a
    // width of 400 it covers 380.
    if (!middle.isNull())
        painter.drawImage(QRect(lw, 0, std::max(0, r.width() - lw - rw), r.height()), middle);
    if (!right.isNull())
        painter.drawImage(QRect(r.width() - rw, 0, rw, r.height()), right);
    // The URL box's frame, one pixel wider on the left and two lower at the bottom.
    const QRect box = m_cbURL.geometry();
    painter.setPen(ToQColor(kFramePen));
    painter.drawRect(QRect(QPoint(box.left() - 2, box.top() - 1), QPoint(box.right() + 1, box.bottom() + 2)));
    painter.setPen(ToQColor(kSeparator));
    // Column 32 lies in the gap between the favourites button, which ends at 29, and the back
    // button, which starts at 37.
    painter.drawLine(32, 4, 32, 22);
}

// ---------------------------------------------------------------- page state

void CDlg_BrowserBar::EnableBackButton(bool enable)
{
    m_btnBack.setEnabled(enable);
}

void CDlg_BrowserBar::EnableForwardButton(bool enable)
{
    m_btnForward.setEnabled(enable);
}

void CDlg_BrowserBar::EnableStopButton(bool enable)
{
    m_btnStop.setEnabled(enable);
}

void CDlg_BrowserBar::SetUrlText(const QString& text)
{
    // Set by hand because setEditText does not raise textEdited, the signal that otherwise keeps
    // this member up to date.
    m_strURL = text;
    m_cbURL.setEditText(text);
}

CDlg_Browser* CDlg_BrowserBar::ActivePage() const
{
    // Null without an owner and possibly with one, so callers test the result before they use it.
    return m_pOwner ? m_pOwner->GetActivePage(false, true, false) : nullptr;
}

void CDlg_BrowserBar::ShowPageLocation(const QString& url, bool withButtons)
{
    // The address passed in lasts only when there is no active page; otherwise the page's own
    // location replaces it at the end.
    if (!url.isEmpty())
        m_strURL = url;
    CDlg_Browser* page = ActivePage();
    if (!page)
        return;
    if (withButtons) {
        EnableBackButton(page->IsBackEnabled());
        EnableForwardButton(page->IsForwardEnabled());
    }
    SetUrlText(page->GetLocation());
}

// With `given` true the caller decides by `enable`. Otherwise `enable` is ignored and the host's
// current browser is asked whether it has a feed; without such a browser the button keeps its
// state.
void CDlg_BrowserBar::EnableAddFeedButton(bool given, bool enable)
{
    if (given) {
        m_btnAddFeed.setEnabled(enable);
        return;
    }
    CWebPanelHost* host = m_pOwner ? m_pOwner->Host() : nullptr;
    CDlg_Browser* current = host ? host->GetCurrentBrowser() : nullptr;
    if (current)
        m_btnAddFeed.setEnabled(current->HasFeed());
}

void CDlg_BrowserBar::FocusUrlBox()
{
    m_cbURL.setFocus(Qt::ShortcutFocusReason);
    // With all the text selected, the first key typed replaces the old address.
    if (QLineEdit* edit = m_cbURL.lineEdit())
        edit->selectAll();
}

// ---------------------------------------------------------------- commands

bool CDlg_BrowserBar::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == &m_cbURL || watched == m_cbURL.lineEdit()) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape)
            return true;  // Escape closes nothing here
        // Returning true ends the key press here, so neither the combo box nor its edit field acts
        // on the same Enter again.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            OpenTypedUrl();
            return true;
        }
    }
    return platform::Window::eventFilter(watched, event);
}

void CDlg_BrowserBar::OpenTypedUrl()
{
    // Taken over even when there is no page to open it in, so the address is still there for
    // adding a favourite.
    m_strURL = m_cbURL.currentText();
    CWebPanelHost* host = m_pOwner ? m_pOwner->Host() : nullptr;
    CDlg_Browser* page = ActivePage();
    if (!host || !BrowserHostMainWindow() || !page)
        return;
    page->setFocus();
    host->OpenUrlInTab(m_strURL);
}

void CDlg_BrowserBar::OnUrlSelChange(int index)
{
    // The address in force is compared with the picked entry. With "a.com" in force, picking
    // "b.com" opens it, while picking "a.com" only puts the text back into the box.
    const QString before = m_strURL;
    if (index < 0 || index >= m_cbURL.count())
        return;
    m_cbURL.setCurrentIndex(index);
    m_cbURL.setEditText(m_cbURL.itemText(index));
    if (m_cbURL.itemText(index) != before)
        OpenTypedUrl();
}

platform::LRESULT CDlg_BrowserBar::OnCommand(platform::WPARAM wParam, platform::LPARAM)
{
    // In WM_COMMAND the low word holds the control or menu id and the high word a notification
    // code, which is not needed here.
    const int id = static_cast<int>(platform::LoWord(wParam));
    switch (id) {
        case IDC_BAR_BACK:
        case IDC_BAR_FORWARD:
        case IDC_BAR_STOP:
        case IDC_BAR_REFRESH:
            OnPageButton(id);
            return 0;
        case IDC_BAR_GO:
            // The go button does nothing with an empty box, whereas Enter passes even an empty
            // text on to OpenTypedUrl.
            if (!m_cbURL.currentText().isEmpty())
                OpenTypedUrl();
            return 0;
        case IDC_BAR_ADDFEED:
            OnAddFeed();
            return 0;
        case IDC_BAR_FAVORITES:
            OnFavoritesButton();
            return 0;
        default:
            break;
    }
    if (id == ID_FAVORITE_ADD || id == ID_FAVORITE_ORGANIZE ||
        (id >= ID_FAVORITE_FIRST && id <= ID_FAVORITE_LAST))
        OnFavoriteCommand(id);
    return 0;
}

void CDlg_BrowserBar::OnPageButton(int id)
{
    CDlg_Browser* page = ActivePage();
    if (!page)
        return;
    switch (id) {
        case IDC_BAR_BACK:
            page->GoBack();
            break;
        case IDC_BAR_FORWARD:
            page->GoForward();
            break;
        case IDC_BAR_STOP:
            page->Stop();
            break;
        case IDC_BAR_REFRESH:
            // A page without a location has nothing to load again.
            if (!page->GetLocation().isEmpty())
                page->Refresh();
            break;
        default:
            break;
    }
}

void CDlg_BrowserBar::OnAddFeed()
{
    CWebPanelHost* host = m_pOwner ? m_pOwner->Host() : nullptr;
    CDlg_Browser* current = host ? host->GetCurrentBrowser() : nullptr;
    if (!current)
        return;
    // The feed is registered by the subscription pane, so without that window the command has no
    // receiver.
    const platform::WindowHandle pane = host->SubscriptionPaneWindow();
    if (!pane)
        return;
    // The whole address travels, however long; the pane copies it during the call.
    const QString url = current->GetFeedUrl();
    platform::SendMessage(pane, WM_VEXO_REGISTERCHANNEL, reinterpret_cast<platform::WPARAM>(url.utf16()), 0);
}

// ---------------------------------------------------------------- favourites

QString CDlg_BrowserBar::FavoritesFolder() const
{
    CWebPanelHost* host = m_pOwner ? m_pOwner->Host() : nullptr;
    const QString data = host ? host->UserDataFolder() : QString();
    // An empty result means there is no place for favourites; the menu then shows its fixed
    // commands only, and adding and organizing do nothing.
    if (data.isEmpty())
        return QString();
    return platform::WithTrailingSlash(data) + QStringLiteral("Favorites/");
}

QMenu* CDlg_BrowserBar::FavoritesMenu() const
{
    return m_menu.get();
}

namespace {

// Turns the model into real menu entries, calling itself for each folder. Only shortcuts and the
// fixed commands get an id property; separators and submenus have none.
void AddFavoriteItems(QMenu* menu, const QList<FavoriteMenuItem>& items)
{
    for (const FavoriteMenuItem& item : items) {
        if (item.separator) {
            menu->addSeparator();
        } else if (item.IsFolder()) {
            QMenu* sub = menu->addMenu(item.title);
            AddFavoriteItems(sub, item.children);
        } else {
            QAction* action = menu->addAction(item.title);
            action->setProperty(kMenuCommandIdProperty, item.command);
        }
    }
}

}  // namespace

void CDlg_BrowserBar::BuildFavoritesMenu()
{
    // The skin object is attached to the old menu, so it is released before the next line destroys
    // that menu.
    m_menuFavorites.reset();
    m_menu = std::make_unique<QMenu>(this);
    // Fills m_favorites along with the items, so the ids in this menu match the index until the
    // next build.
    const QList<FavoriteMenuItem> items =
        FavoritesMenuModel(FavoritesFolder(), LoadLangString(IDS_FAVORITE_ADD),
                           LoadLangString(IDS_FAVORITE_ORGANIZE), m_favorites);
    AddFavoriteItems(m_menu.get(), items);
    m_menuFavorites = std::make_unique<CSkinPopupMenu>();
    m_menuFavorites->Attach(m_menu.get());
    m_menuFavorites->MakeOwnerDraw(m_menu.get());
}

void CDlg_BrowserBar::OnFavoritesButton()
{
    const QPoint corner = m_btnFavorites.mapToGlobal(QPoint(0, m_btnFavorites.height()));
    BuildFavoritesMenu();
    // exec() blocks until the menu closes and returns null when nothing was chosen. The menu is a
    // member and outlives the call, so the chosen action can still be read.
    QAction* chosen = m_menu->exec(corner);
    if (chosen && chosen->property(kMenuCommandIdProperty).isValid())
        OnFavoriteCommand(chosen->property(kMenuCommandIdProperty).toInt());
}

void CDlg_BrowserBar::OnFavoriteCommand(int command)
{
    if (command == ID_FAVORITE_ADD) {
        OnAddFavorite();
        return;
    }
    if (command == ID_FAVORITE_ORGANIZE) {
        OnOrganizeFavorites();
        return;
    }
    if (command < ID_FAVORITE_FIRST || command > ID_FAVORITE_LAST)
        return;
    // Reverses the numbering of the scan, where the id is ID_FAVORITE_FIRST plus the index. The
    // test below turns away ids past the end of the index and its blank padding entries.
    const int index = command - ID_FAVORITE_FIRST;
    if (index >= m_favorites.paths.size() || m_favorites.paths[index].isEmpty())
        return;
    const QString url = ReadShortcutFile(m_favorites.paths[index]);
    const platform::WindowHandle main = BrowserHostMainWindow();
    // The message carries a bare pointer into the local string, so the receiver has to copy the
    // text before it returns.
    if (main)
        platform::SendMessage(main, WM_VEXO_OPENURL, reinterpret_cast<platform::WPARAM>(url.utf16()), 1);
}

void CDlg_BrowserBar::OnAddFavorite()
{
    const QString folder = FavoritesFolder();
    // What gets saved is m_strURL, which follows typing as well as page changes, so an address
    // that was typed but not opened can become a favourite too.
    if (folder.isEmpty() || m_strURL.isEmpty())
        return;
    CDlg_Browser* page = ActivePage();
    // The address serves as the suggested name until a tab of the active page is found whose title
    // can be read and is not empty; a return of 0 is taken as success.
    QString title = m_strURL;
    if (page && m_pOwner && m_pOwner->TabCtrl()) {
        QString tabTitle;
        const int index = m_pOwner->TabCtrl()->FindTab(page->GetKey());
        if (index >= 0 && m_pOwner->TabCtrl()->GetTabTitle(index, tabTitle) == 0 && !tabTitle.isEmpty())
            title = tabTitle;
    }
    bool ok = false;
    const QString name = QInputDialog::getText(this, LoadLangString(IDS_FAVORITE_ADD), QString(),
                                               QLineEdit::Normal, title, &ok);
    // Cancel and a blank name both save nothing, so the stock name in WriteShortcutFile is left
    // for titles that lose all their characters there.
    if (ok && !name.trimmed().isEmpty())
        WriteShortcutFile(folder, name, m_strURL);
}

void CDlg_BrowserBar::OnOrganizeFavorites()
{
    const QString folder = FavoritesFolder();
    // Ensured first, so there is a folder to open even before any favourite has been saved.
    if (folder.isEmpty() || !platform::EnsureFolder(folder))
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
