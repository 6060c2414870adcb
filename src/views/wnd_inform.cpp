/*
 * Shows either the post view pane or one web page beneath a strip of tabs. The strip's selection
 * decides which: a negative one means the post view, while m_active may still name the page that
 * was in front before. A key ties each tab to its page in m_pages and to its place in m_recent,
 * the order of use. Strip notifications and window messages lead to OpenPage, ActivatePage or the
 * closing methods, and Layout then places what is in front. Create must come first; at exit
 * SaveOpenPagesAndClose writes the addresses that ReopenSavedPages reads at the next start.
 */
#include "views/wnd_inform.h"

#include "controls/skin_manager.h"
#include "controls/vexo_tab_ctrl.h"
#include "core/guid_text.h"
#include "core/language_strings.h"
#include "core/registry_access.h"
#include "core/vexo_messages.h"
#include "platform/browser_view.h"
#include "platform/font.h"
#include "platform/message_queue.h"
#include "views/browser_bar.h"
#include "views/dlg_browser.h"
#include "views/dlg_browser_rules.h"
#include "views/spare_browser_page.h"

#include <QFileInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QUrl>

const QString kWeblogKey = QStringLiteral("weblog");

// Web and ftp addresses need only a host; nothing is fetched to test them. Any other address must
// be a local file that exists now and is no program page. A file can vanish between exit and the
// next start, so both saving and reopening ask here.
bool CanReopenPage(const QString& location)
{
    const QUrl url(location);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp"))
        return !url.host().isEmpty();
    if (!url.isLocalFile() || platform::IsProgramPageUrl(url))
        return false;
    return QFileInfo(url.toLocalFile()).isFile();
}

namespace {

constexpr int IDS_POSTLIST_BUTTON = 51639;
constexpr int IDS_NEW_PAGE_TITLE = 51640;
constexpr int IDS_POSTLIST_TIP = 51641;
constexpr int IDS_NEWPAGE_TIP = 51643;
constexpr int IDS_TABLIST_TIP = 51645;

constexpr int kPartStripLeft = 149;
constexpr int kPartStripMiddle = 150;
constexpr int kPartStripRight = 151;
constexpr int kPartButtonPosts = 152;
constexpr int kPartButtonPages = 153;
constexpr int kPartButtonIcon = 155;
constexpr int kColorButtonPosts = 8;
constexpr int kColorButtonPages = 9;
constexpr int kColorLine = 59;

// The toolbar takes rows 29 to 55, 27 in all; a page with a toolbar begins at row 56, one without
// at row 29.
constexpr int kToolbarTop = 29;
constexpr int kToolbarBottom = 56;
constexpr int kButtonWidth = 83;

// Notification codes of the tab strip this panel answers beyond those the strip names.
constexpr platform::UINT VTN_ARROWCLICK = 2;
constexpr platform::UINT VTN_ASKTEXT = 7;

QColor ToQColor(platform::COLORREF c)
{
    return QColor(platform::GetRValue(c), platform::GetGValue(c), platform::GetBValue(c));
}

// A part the skin lacks gives a null image, so painting tests isNull before it draws one.
QImage SkinPart(int part)
{
    const CBitmap* bitmap = GetSkinManager()->GetPart(part);
    return bitmap ? bitmap->image() : QImage();
}

}  // namespace

CWND_Inform::CWND_Inform(CWebPanelHost* host) : m_host(host)
{
    // The panel paints every pixel itself; Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt reports moves only while a button is held, and mouseMoveEvent would
    // miss the pointer entering the post list button.
    setMouseTracking(true);
}

CWND_Inform::~CWND_Inform()
{
    // The pages are child windows of the panel and go with it; they must not call back into a
    // panel that is being destroyed.
    for (auto& [key, page] : m_pages)
        page->m_owner = nullptr;
    m_pages.clear();
    m_active = nullptr;
    // The spare's callbacks capture this panel, so it is ended here, while the members they read
    // still exist.
    m_spare.reset();
}

const platform::MessageMap* CWND_Inform::messageMap() const
{
    static const platform::MessageMap map =
        platform::MessageMapOf<CWND_Inform>(platform::Window::messageMap())
            .on(WM_VEXO_ACTIVATETAB, &CWND_Inform::OnActivateTab)
            .on(WM_VEXO_CLOSETAB, &CWND_Inform::OnCloseTab)
            .on(WM_VEXO_CLOSEPAGE, &CWND_Inform::OnClosePage)
            .on(WM_VEXO_CYCLETAB, &CWND_Inform::OnCycleTab)
            .on(WM_VEXO_SHOWPOSTS, &CWND_Inform::OnShowPosts)
            .on(WM_VEXO_SKINCHANGED, &CWND_Inform::OnSkinChanged)
            .on(platform::WM_NOTIFY, &CWND_Inform::OnNotify)
            .on(platform::WM_COMMAND, &CWND_Inform::OnCommand)
            .on(platform::WM_MOUSELEAVE, &CWND_Inform::OnMouseLeave)
            .build();
    return &map;
}

bool CWND_Inform::Create(QWidget* parent)
{
    if (!parent)
        return false;
    setParent(parent);
    setGeometry(QRect());
    m_created = true;

    m_toolbar = new CDlg_BrowserBar;
    m_toolbar->Create(this);
    m_toolbar->hide();
    if (m_host)
        m_postView = m_host->CreatePostView(this);
    if (m_postView && m_postView->PaneWidget())
        m_postView->PaneWidget()->hide();

    m_tabs = new CVexoTabCtrl;
    m_tabs->Create(0x50000000, QRect(), this, IDC_INFORM_TABS);
    // The strip's menus: the panel's favourite shortcuts, the start page, and the main window
    // that opens what is chosen.
    m_tabs->SetMenuHost({[this] {
                             // The callbacks read the shortcuts and the start page anew at each
                             // call, so a change made by ToggleShortcut needs no second
                             // SetMenuHost.
                             return std::vector<FavoriteShortcut>(m_favoriteShortcuts.begin(),
                                                                  m_favoriteShortcuts.end());
                         },
                         [this] { return m_host ? m_host->InitPageUrl() : QString(); },
                         [] { return BrowserHostMainWindow(); }});

    if (m_host)
        m_host->RegisterFocusWindows(m_postView ? m_postView->PostListView() : nullptr, m_toolbar);

    m_fontButton = platform::CreateFont(14, platform::FW_BOLD, QStringLiteral("Tahoma"));
    LoadSkinParts();
    Layout();
    m_tabs->ModifyStyle(0, VTS_TOOLTIPS);
    m_tabs->SetTabTooltip(VTI_NEWPAGE, LoadLangString(IDS_NEWPAGE_TIP));
    m_tabs->SetTabTooltip(VTI_TABLIST, LoadLangString(IDS_TABLIST_TIP));
    // The panel's own windows hand Tab to the focus cycle (the web pages keep it for their forms).
    m_tabs->installEventFilter(this);
    m_toolbar->installEventFilter(this);
    // The address box's keys reach the combo box (it holds the focus for its edit part).
    m_toolbar->UrlBox()->installEventFilter(this);
    if (QLineEdit* edit = m_toolbar->UrlBox()->lineEdit())
        edit->installEventFilter(this);
    m_recent.Reset();
    show();
    // Made at the size of a page that takes the toolbar's place too, as the program's own search
    // pages do: the page most often opened while the program is at work (a search) then needs no
    // new graphics surface of another size.
    m_spare = std::make_unique<CSpareBrowserPage>(
        this, [this] { return QRect(0, kToolbarTop, width(), std::max(0, height() - kToolbarTop)); },
        [this] { return !(m_host && m_host->IsClosing()) && IsPageAreaCovered(); });
    m_spare->Start();
    return true;
}

// Only the icon and the line colour are kept between paints. DrawPanel asks the skin for the strip
// and button images each time, so after a skin change this call and a repaint are enough.
void CWND_Inform::LoadSkinParts()
{
    m_bmpIcon = SkinPart(kPartButtonIcon);
    m_linePen = GetSkinManager()->GetColor(kColorLine);
}

// ---------------------------------------------------------------- layout and painting

void CWND_Inform::Layout()
{
    // A resize can arrive before Create is through; nothing is placed until the toolbar and the
    // post view pane exist.
    if (!m_created || !m_toolbar || !m_postView || !m_postView->PaneWidget())
        return;
    const QRect client = rect();
    // QRect::right() is the last column inside, so one is added here and taken off again where a
    // rectangle is built from two points. In a panel 800 wide, right() is 799, `right` is 800, and
    // the tabs run from column 83 to 799.
    const int right = client.right() + 1;
    const int bottom = client.bottom() + 1;
    m_tabs->setGeometry(QRect(QPoint(kButtonWidth, 0), QPoint(right - 1, m_stripBottom - 1)));
    m_rcButton = QRect(QPoint(0, 4), QPoint(kButtonWidth - 1, m_stripBottom - 1));
    m_toolbar->setGeometry(0, kToolbarTop, client.width(), kToolbarBottom - kToolbarTop);
    QWidget* postView = m_postView->PaneWidget();
    const int current = m_tabs->GetCurSel();
    if (current < 0) {
        postView->setGeometry(0, kToolbarTop, client.width(), std::max(0, bottom - kToolbarTop));
        postView->show();
        m_toolbar->hide();
        // State 1 draws the button with the image and text colour for posts, state 2 with those
        // for pages; 0 draws no button at all.
        m_buttonState = 1;
    } else {
        m_buttonState = 2;
        // Only the page in front is sized. A background page keeps its old geometry until
        // ActivatePage brings it forward and calls Layout again.
        CDlg_Browser* page = FindPage(CurrentTabKey());
        if (page) {
            const bool fill = page->m_pageFlags & PAGEFLAG_NOTOOLBAR;
            // In a panel 600 high, a page without the toolbar gets 571 rows from row 29, one with
            // it 544 rows from row 56. The std::max below keeps the height from going negative in
            // a very low panel.
            const int top = fill ? kToolbarTop : kToolbarBottom;
            page->setGeometry(0, top, client.width(), std::max(0, bottom - top));
            m_toolbar->setVisible(!fill);
        } else {
            m_toolbar->show();
        }
        postView->hide();
    }
    update();
}

void CWND_Inform::resizeEvent(QResizeEvent* event)
{
    platform::Window::resizeEvent(event);
    Layout();
}

void CWND_Inform::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    DrawPanel(painter);
}

void CWND_Inform::DrawPanel(QPainter& painter)
{
    const QRect client = rect();
    // The widget is marked as opaque, so Qt clears nothing beforehand; the whole area must be
    // filled here, or old pixels would stay where no skin part is drawn.
    painter.fillRect(client, Qt::white);
    // The strip's background behind the button and the tabs: left end, stretched middle, right end.
    const QImage left = SkinPart(kPartStripLeft);
    const QImage middle = SkinPart(kPartStripMiddle);
    const QImage right = SkinPart(kPartStripRight);
    const int stripHeight = m_stripBottom;
    int x = 0;
    if (!left.isNull()) {
        painter.drawImage(QRect(0, 0, left.width(), stripHeight), left);
        x = left.width();
    }
    const int rightWidth = right.isNull() ? 0 : right.width();
    if (!middle.isNull())
        painter.drawImage(QRect(x, 0, std::max(0, client.width() - x - rightWidth), stripHeight), middle);
    if (!right.isNull())
        painter.drawImage(QRect(client.width() - rightWidth, 0, rightWidth, stripHeight), right);

    if (m_buttonState) {
        // The button: three equal images (left, middle, right) with the key colour see-through.
        const QImage strip = platform::WithColourKeyTransparent(
            SkinPart(m_buttonState == 1 ? kPartButtonPosts : kPartButtonPages));
        if (!strip.isNull()) {
            const int w = strip.width() / 3;
            const int h = strip.height();
            const QRect r = m_rcButton;
            // The ends keep their width and only the middle is stretched. With a strip 30 wide,
            // each image is 10 wide, and on the button's 83 columns the middle gets 63. Half the
            // button's width is the limit, so the ends cannot overlap.
            const int edge = std::min(w, r.width() / 2);
            painter.drawImage(QRect(r.left(), r.top(), edge, r.height()), strip, QRect(0, 0, w, h));
            painter.drawImage(QRect(r.left() + edge, r.top(), r.width() - 2 * edge, r.height()), strip,
                              QRect(w, 0, w, h));
            painter.drawImage(QRect(r.right() + 1 - edge, r.top(), edge, r.height()), strip,
                              QRect(2 * w, 0, w, h));
        }
        if (!m_bmpIcon.isNull()) {
            m_rcIcon =
                QRect(m_rcButton.left() + 5, m_rcButton.top() + 7, m_bmpIcon.width(), m_bmpIcon.height());
            painter.drawImage(m_rcIcon.topLeft(), platform::WithColourKeyTransparent(m_bmpIcon));
        }
        m_rcText = QRect(m_rcButton.left() + 26, m_rcButton.top() + 5, m_rcButton.width() - 26,
                         m_rcButton.height() - 5);
        painter.setFont(m_fontButton);
        painter.setPen(
            ToQColor(GetSkinManager()->GetColor(m_buttonState == 1 ? kColorButtonPosts : kColorButtonPages)));
        painter.drawText(m_rcText, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         LoadLangString(IDS_POSTLIST_BUTTON));
    }
    painter.setPen(ToQColor(m_linePen));
    painter.drawLine(0, m_stripBottom, client.width(), m_stripBottom);
}

platform::LRESULT CWND_Inform::OnSkinChanged(platform::WPARAM, platform::LPARAM)
{
    LoadSkinParts();
    update();
    return 0;
}

// ---------------------------------------------------------------- the post list button

void CWND_Inform::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_rcButton.contains(event->position().toPoint())) {
        m_buttonPressed = true;
        update(m_rcButton);
    }
    platform::Window::mousePressEvent(event);
}

// A click needs both the press and the release inside the button. A release elsewhere only clears
// the pressed state, which lets the user drag off the button to cancel.
void CWND_Inform::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_buttonPressed) {
        m_buttonPressed = false;
        update(m_rcButton);
        if (m_rcButton.contains(event->position().toPoint()))
            ShowPostView();
    }
    platform::Window::mouseReleaseEvent(event);
}

void CWND_Inform::mouseMoveEvent(QMouseEvent* event)
{
    const bool inside = m_rcButton.contains(event->position().toPoint());
    if (inside && !m_buttonHover) {
        m_buttonHover = true;
        // The leave notice is asked for once on entering the button, not at every move.
        // OnMouseLeave clears m_buttonHover, so the next entry asks again.
        platform::TrackMouseEvent(handle(), platform::TME_LEAVE);
    } else if (!inside) {
        m_buttonHover = false;
    }
    platform::Window::mouseMoveEvent(event);
}

platform::LRESULT CWND_Inform::OnMouseLeave(platform::WPARAM, platform::LPARAM)
{
    m_buttonHover = false;
    // Leaving the panel also cancels a held press, so a release after coming back does not show
    // the post view.
    m_buttonPressed = false;
    update(m_rcButton);
    return 0;
}

bool CWND_Inform::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (m_rcButton.contains(help->pos()))
            QToolTip::showText(help->globalPos(), LoadLangString(IDS_POSTLIST_TIP), this, m_rcButton);
        else
            QToolTip::hideText();
        return true;
    }
    // Tab has to be caught here: QWidget::event would use it to move along the widget chain before
    // keyPressEvent saw it.
    if (event->type() == QEvent::KeyPress && CycleFocusKey(static_cast<QKeyEvent*>(event)))
        return true;
    return platform::Window::event(event);
}

// True means the focus has moved and the key is used up. With no host, or no cycle to move along,
// the answer is false and the key takes its usual way. Shift+Tab may come as Backtab or as Tab
// with the modifier, and both go backwards.
bool CWND_Inform::CycleFocusKey(QKeyEvent* key)
{
    // Tab walks the focus manager's cycle across the panes instead of the widget chain.
    if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
        return false;
    return m_host &&
           m_host->CycleFocus(key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier));
}

bool CWND_Inform::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && CycleFocusKey(static_cast<QKeyEvent*>(event)))
        return true;
    return platform::Window::eventFilter(watched, event);
}

// ---------------------------------------------------------------- pages

QString CWND_Inform::CurrentTabKey() const
{
    // The key stays empty while the post view is in front, and FindPage answers null for an empty
    // key, so callers can chain the two without a check between.
    QString key;
    if (m_tabs && m_tabs->GetCurSel() >= 0)
        m_tabs->GetTabKey(m_tabs->GetCurSel(), key);
    return key;
}

CDlg_Browser* CWND_Inform::FindPage(const QString& key) const
{
    if (key.isEmpty())
        return nullptr;
    const auto it = m_pages.find(key);
    return it == m_pages.end() ? nullptr : it->second;
}

bool CWND_Inform::IsPostViewInFront() const
{
    return m_tabs && m_tabs->GetCurSel() < 0;
}

// The spare is shown for a moment beneath whatever is in front, so it is not enough that a tab or
// the post view is selected: its widget must be visible to hide the spare.
bool CWND_Inform::IsPageAreaCovered() const
{
    if (IsPostViewInFront())
        return m_postView && m_postView->PaneWidget() && m_postView->PaneWidget()->isVisible();
    const CDlg_Browser* page = FindPage(CurrentTabKey());
    return page && page->isVisible();
}

// Gives the page for a key, making it when there is none. A page already open under the requested
// key is returned with its flags and title unchanged. On failure the answer is null, and neither a
// tab nor an entry in m_pages is left behind.
CDlg_Browser* CWND_Inform::OpenPage(bool activate, bool focusAddress, const QString& requestedKey,
                                    const QString& title, uint32_t flags)
{
    if (!m_created || !m_tabs)
        return nullptr;
    QString key = requestedKey;
    // A requested key is used as it stands, so it can find an open page. Without one, new GUIDs
    // are drawn until one is not yet in m_pages.
    while (key.isEmpty() || (requestedKey.isEmpty() && m_pages.count(key))) {
        Guid guid;
        NewGuid(guid);
        key = GuidToHex(guid);
    }
    if (CDlg_Browser* existing = FindPage(key)) {
        if (activate)
            platform::SendMessage(handle(), WM_VEXO_ACTIVATETAB,
                                  static_cast<platform::WPARAM>(m_tabs->FindTab(key)), focusAddress ? 1 : 0);
        return existing;
    }

    CDlg_Browser* page = m_spare ? m_spare->Take() : nullptr;
    if (!page)
        page = new CDlg_Browser(this, key);
    // A page from Take has no key and no owner yet, so flags and owner are set here for a spare
    // and a new page alike, and Create receives the key.
    page->m_pageFlags = flags;
    page->m_owner = this;
    // A page that cannot be made (no main window) is not shown as if it worked.
    if (!page->Create(this, key) || !page->WaitUntilReady()) {
        // Plain delete is enough, as the page has no tab, no map entry and no place in m_recent
        // yet.
        delete page;
        return nullptr;
    }
    page->EndWarmUp();

    // Without a flag the tab goes to the right of the current one: with tab 2 selected, the new
    // one asks for position 3. With the post view in front it stays at 0. The first-tab flag wins
    // if both flags are set.
    int position = 0;
    if (flags & PAGEFLAG_FIRSTTAB)
        position = 0;
    else if (flags & PAGEFLAG_LASTTAB)
        position = m_tabs->TabCount();
    else if (m_tabs->GetCurSel() >= 0)
        position = m_tabs->GetCurSel() + 1;

    // The page must be in the map before its tab is activated: ActivatePage looks it up by key,
    // and would bring the post view to the front if it found nothing.
    m_pages[key] = page;
    if (activate)
        m_recent.Touch(key);
    else
        m_recent.AddLeastRecent(key);
    const QString tabTitle = title.isEmpty() ? LoadLangString(IDS_NEW_PAGE_TITLE) : title.left(kTabTitleMax);
    position = m_tabs->InsertTab(position, tabTitle, key, 0);
    // InsertTab's answer replaces the position asked for; a negative one means there is no tab to
    // activate.
    if (activate && position >= 0)
        platform::SendMessage(handle(), WM_VEXO_ACTIVATETAB, static_cast<platform::WPARAM>(position),
                              focusAddress ? 1 : 0);
    return page;
}

bool CWND_Inform::OpenUrlInNewPage(const QString& url, bool activate)
{
    // An empty url opens a page with nothing to load, so the focus goes to the address box
    // instead. That happens only when `activate` is set, since the request travels with the
    // activation message.
    CDlg_Browser* page = OpenPage(activate, url.isEmpty(), QString(), QString(), 0);
    if (!page)
        return false;
    if (!url.isEmpty())
        page->Navigate(url);
    return true;
}

// With a tab selected the flags do not matter and the answer is m_active. With the post view in
// front, `wantPostView` gives the pane's own page; otherwise `allowWithoutTab` lets the last web
// page through, still hidden unless `bringBack` puts it in front first. The answer is null while
// the application closes.
CDlg_Browser* CWND_Inform::GetActivePage(bool wantPostView, bool allowWithoutTab, bool bringBack)
{
    if (!m_postView || (m_host && m_host->IsClosing()))
        return nullptr;
    if (m_tabs && m_tabs->GetCurSel() < 0) {
        if (wantPostView)
            return m_postView->GetBrowser();
        if (!allowWithoutTab)
            return nullptr;
        if (bringBack && m_active)
            ActivatePage(m_active->GetKey(), true, false);
    }
    return m_active;
}

int CWND_Inform::GetActiveBrowserState()
{
    // These flags reach the last web page even behind the post view, and leave what is in front as
    // it is.
    CDlg_Browser* page = GetActivePage(false, true, false);
    return page ? page->GetPagingMode() : 0;
}

// Brings the page with this key to the front, or the post view when no page has it. `selectTab` is
// false where the strip's selection has already been set, as after a selection change.
// `keepRecentOrder` is true for the steps of Ctrl+Tab, which must not reorder the list they walk
// through.
void CWND_Inform::ActivatePage(const QString& key, bool selectTab, bool keepRecentOrder)
{
    if (!m_created || !m_tabs)
        return;
    if (m_active)
        m_active->hide();
    if (CDlg_Browser* page = FindPage(key)) {
        if (selectTab) {
            m_tabs->SetCurSel(m_tabs->FindTab(key));
            m_tabs->update();
        }
        m_active = page;
        page->show();
        if (m_toolbar) {
            m_toolbar->Layout();
            m_toolbar->ShowPageLocation(QString(), true);
            m_toolbar->SetUrlText(page->GetLocation());
        }
    } else {
        // While other pages remain, m_active is kept, so GetActivePage can still reach the last
        // page behind the post view.
        if (m_pages.empty())
            m_active = nullptr;
        m_tabs->SetCurSel(-1);
        m_tabs->update();
    }
    // What the button offered belonged to whatever was in front before, so it is switched off at
    // each change.
    if (m_toolbar)
        m_toolbar->EnableAddFeedButton(false, false);
    Layout();
    // The post view has its own place in the order of use, entered under one fixed text, as it has
    // no page key.
    if (!keepRecentOrder)
        m_recent.Touch(key.isEmpty() ? QStringLiteral("") : key);
}

platform::LRESULT CWND_Inform::OnActivateTab(platform::WPARAM index, platform::LPARAM focus)
{
    m_tabs->SetCurSel(static_cast<int>(index));
    ActivatePage(CurrentTabKey(), false, false);
    // Asked after ActivatePage, because the Layout in it decides whether the toolbar shows; for a
    // page without a toolbar the request for focus is dropped.
    if (focus && m_toolbar && m_toolbar->isVisible())
        m_toolbar->FocusUrlBox();
    return 0;
}

platform::LRESULT CWND_Inform::OnShowPosts(platform::WPARAM, platform::LPARAM)
{
    if (m_tabs && m_tabs->GetCurSel() >= 0)
        ShowPostView();
    return 0;
}

platform::LRESULT CWND_Inform::OnCommand(platform::WPARAM wParam, platform::LPARAM)
{
    if (platform::LoWord(wParam) == ID_SHOW_POSTVIEW) {
        ShowPostView();
        return 0;
    }
    return 0;
}

int CWND_Inform::FocusAddressBar()
{
    if (m_toolbar)
        m_toolbar->FocusUrlBox();
    return 1;
}

void CWND_Inform::SetPagesSilent(bool silent)
{
    if (m_postView && m_postView->GetBrowser())
        m_postView->GetBrowser()->SetSilent(silent);
    for (auto& [key, page] : m_pages)
        page->SetSilent(silent);
}

// ---------------------------------------------------------------- closing pages

void CWND_Inform::DestroyPage(CDlg_Browser* page)
{
    // Callers take the page out of m_pages first, so no lookup by key can find it during or after
    // Release. m_active is cleared here because ActivatePage hides that page first, which would
    // reach a page already gone.
    if (!page)
        return;
    if (m_active == page)
        m_active = nullptr;
    page->hide();
    page->Release();
}

// Closes the page of one tab and settles what comes to the front. Closing the current tab brings
// the successor named by m_recent; closing a background tab does so only with `alwaysBringNext`,
// and otherwise leaves the front as it is. An index without a key or a page changes nothing.
void CWND_Inform::ClosePageAtTab(int index, bool alwaysBringNext)
{
    QString key;
    if (m_tabs->GetTabKey(index, key) != 0)
        return;
    const auto it = m_pages.find(key);
    if (it == m_pages.end())
        return;
    // Compared before DeleteTab, which can change both the selection and the indexes.
    const bool wasCurrent = index == m_tabs->GetCurSel();
    CDlg_Browser* page = it->second;
    m_pages.erase(it);
    const QString next = m_recent.Remove(key);
    DestroyPage(page);
    m_tabs->DeleteTab(index, next);
    if (alwaysBringNext || wasCurrent)
        ActivatePage(next, true, false);
    else
        m_tabs->update();
}

platform::LRESULT CWND_Inform::OnCloseTab(platform::WPARAM, platform::LPARAM)
{
    if (m_tabs && m_tabs->GetCurSel() >= 0)
        ClosePageAtTab(m_tabs->GetCurSel(), true);
    return 0;
}

platform::LRESULT CWND_Inform::OnClosePage(platform::WPARAM page, platform::LPARAM)
{
    if (!page || !m_tabs)
        return 0;
    const platform::WindowHandle closing =
        platform::WindowHandle::FromParam(static_cast<platform::LPARAM>(page));
    // The message names the page by its window handle. It is compared with the handles of open
    // pages and never followed as a pointer, so a request for a page already closed finds no
    // match.
    for (const auto& [key, candidate] : m_pages) {
        if (candidate->handle() == closing) {
            const int index = m_tabs->FindTab(key);
            if (index >= 0)
                ClosePageAtTab(index, false);
            // ClosePageAtTab has erased the entry this loop stands on, so going on would use a
            // dead iterator.
            break;
        }
    }
    return 0;
}

void CWND_Inform::CloseAllPages()
{
    m_tabs->DeleteAllTabs();
    std::map<QString, CDlg_Browser*> pages;
    // Emptying m_pages before the first page ends means that a lookup made while the pages are
    // being released finds none of them.
    pages.swap(m_pages);
    for (auto& [key, page] : pages) {
        m_recent.Remove(key);
        DestroyPage(page);
    }
    m_active = nullptr;
    ShowPostView();
}

void CWND_Inform::CropPages()
{
    const int current = m_tabs->GetCurSel();
    // Going from the last tab down keeps the indexes still to be visited valid. With five tabs and
    // tab 2 current, 4 and 3 go, 2 is skipped, then 1 and 0 go. With the post view in front
    // `current` is negative, so every tab is closed.
    for (int i = m_tabs->TabCount() - 1; i >= 0; --i) {
        if (i == current)
            continue;
        QString key;
        m_tabs->GetTabKey(i, key);
        const auto it = m_pages.find(key);
        if (it != m_pages.end()) {
            CDlg_Browser* page = it->second;
            m_pages.erase(it);
            m_recent.Remove(key);
            DestroyPage(page);
        }
        m_tabs->DeleteTab(i);
    }
    m_tabs->update();
    Layout();
}

// Removes the first shortcut with the active page's address, or adds one named after the selected
// tab when there is none. With no tab selected there is no title, so a shortcut can be removed but
// not added.
void CWND_Inform::ToggleShortcut()
{
    const QString location = m_active ? m_active->GetLocation() : QString();
    if (location.isEmpty())
        return;
    for (auto it = m_favoriteShortcuts.begin(); it != m_favoriteShortcuts.end(); ++it) {
        if (it->second == location) {
            // Erasing invalidates the iterator, so the method returns at once.
            m_favoriteShortcuts.erase(it);
            return;
        }
    }
    QString title;
    if (m_tabs->GetCurSel() >= 0)
        m_tabs->GetTabTitle(m_tabs->GetCurSel(), title);
    if (!title.isEmpty())
        m_favoriteShortcuts.emplace_back(title, location);
}

void CWND_Inform::AddFavoriteShortcut(const QString& name, const QString& url)
{
    m_favoriteShortcuts.emplace_back(name, url);
}

bool CWND_Inform::IsFavoriteShortcut(const QString& url)
{
    QString location = url;
    // An empty `url` asks about the active page, which may be the last one behind the post view.
    if (location.isEmpty()) {
        CDlg_Browser* page = GetActivePage(false, true, false);
        location = page ? page->GetLocation() : QString();
        if (location.isEmpty())
            return false;
    }
    for (const auto& [name, shortcutUrl] : m_favoriteShortcuts)
        if (shortcutUrl == location)
            return true;
    return false;
}

platform::LRESULT CWND_Inform::OnNotify(platform::WPARAM id, platform::LPARAM header)
{
    if (id != static_cast<platform::WPARAM>(IDC_INFORM_TABS) || !header)
        return 0;
    const auto* notify = reinterpret_cast<const VexoTabNotify*>(header);
    switch (notify->hdr.code) {
        case VTN_CLICK:
            switch (notify->index) {
                case VTI_NEWPAGE:
                    OpenPage(true, true, QString(), QString(), 0);
                    break;
                case VTI_CLOSEALL:
                    CloseAllPages();
                    break;
                case VTI_CLOSECURRENT:
                    OnCloseTab(0, 0);
                    break;
                case VTI_CLOSEOTHERS:
                    CropPages();
                    break;
                case VTI_ADDSHORTCUT:
                    ToggleShortcut();
                    break;
                default:
                    break;
            }
            return 0;
        case VTN_ARROWCLICK:
            if (notify->index >= 0)
                m_tabs->SetCurSel(notify->index);
            return 0;
        case VTN_SELCHANGE:
            // The strip has already moved its selection, so ActivatePage is told not to select the
            // tab again.
            ActivatePage(CurrentTabKey(), false, false);
            return 0;
        case VTN_CLOSE:
            if (notify->index >= 0)
                ClosePageAtTab(notify->index, true);
            return 0;
        case VTN_ASKTEXT:
            return notify->title[0] == 0 ? 1 : 0;
        default:
            return 0;
    }
}

// ---------------------------------------------------------------- Ctrl+Tab

platform::LRESULT CWND_Inform::OnCycleTab(platform::WPARAM phase, platform::LPARAM backwards)
{
    // Phase 0 is one step and phase 1 the end of the cycle. The steps leave the order of use
    // alone, since moving each page passed to the top would change the list under the walk. One
    // tab and two entries are the least that give a step somewhere to go.
    if (phase == 0) {
        if (m_tabs->TabCount() >= 1 && m_recent.Count() > 1)
            ActivatePage(m_recent.Step(backwards == 1), true, true);
    } else if (phase == 1) {
        m_recent.EndCycle();
    }
    return 0;
}

// ---------------------------------------------------------------- exit and the next start

void CWND_Inform::SaveOpenPagesAndClose()
{
    // Stopped first, so that no new spare is made while the pages are being closed.
    if (m_spare)
        m_spare->Stop();
    if (m_postView && m_postView->GetBrowser())
        m_postView->GetBrowser()->SetSilent(true);
    // The old list goes even when pages are not to be saved, so nothing stale is reopened. It also
    // protects a shorter list: after five saved pages, saving two would leave web_2 to web_4
    // behind.
    RegDeleteSubKey(kWeblogKey, true, true);
    if (m_host && m_host->PageSave() && m_tabs) {
        const bool skipStart = m_host->InitPageUse();
        const QString startPage = m_host->InitPageUrl();
        int saved = 0;
        for (int i = 0; i < m_tabs->TabCount(); ++i) {
            QString key;
            m_tabs->GetTabKey(i, key);
            CDlg_Browser* page = FindPage(key);
            if (!page || (page->m_pageFlags & PAGEFLAG_NOTSAVED))
                continue;
            const QString location = page->GetLocation();
            if (!CanReopenPage(location) || (skipStart && location == startPage))
                continue;
            // Numbered by `saved`, not by the tab's index, because ReopenSavedPages stops at the
            // first missing number. If the second of three tabs is skipped, the others become
            // web_0 and web_1.
            RegWriteString(kWeblogKey, QStringLiteral("web_%1").arg(saved), location, true, true);
            ++saved;
        }
    }
    // The tabs go with their pages, so nothing can reach a page that is gone.
    if (m_tabs)
        m_tabs->DeleteAllTabs();
    std::map<QString, CDlg_Browser*> pages;
    pages.swap(m_pages);
    for (auto& [key, page] : pages)
        DestroyPage(page);
    m_active = nullptr;
    m_recent.Reset();
}

int CWND_Inform::ReopenSavedPages()
{
    QStringList urls;
    for (int i = 0;; ++i) {
        const QString url = RegReadString(kWeblogKey, QStringLiteral("web_%1").arg(i), true, true);
        // The list has no stored length; the first number without a value ends it.
        if (url.isEmpty())
            break;
        urls.append(url);
    }
    // Each page goes after the last tab, so the tabs come back in the order they were saved in
    // (with the post view in front, a new background tab would otherwise go first each time).
    int opened = 0;
    for (const QString& url : urls) {
        // Checked again, as a local file may have been removed since the list was saved.
        if (!CanReopenPage(url))
            continue;
        if (CDlg_Browser* page = OpenPage(false, false, QString(), QString(), PAGEFLAG_LASTTAB)) {
            page->Navigate(url);
            ++opened;
        }
    }
    // The list serves one start only: an address that could not be opened is dropped with the rest
    // and not tried again.
    RegDeleteSubKey(kWeblogKey, true, true);
    return opened;
}

// ---------------------------------------------------------------- CBrowserOwner

bool CWND_Inform::HasToolbar() const
{
    return m_toolbar != nullptr;
}

// Goes by m_active and not by the selected tab, so the last page still counts as active while the
// post view covers it.
bool CWND_Inform::IsActivePage(const CDlg_Browser* page) const
{
    return page && page == m_active;
}

// This and the forwarders below act on the one toolbar that the pages share; they do not check
// which page calls, and do nothing before Create has made the toolbar.
void CWND_Inform::EnableBackButton(bool enable)
{
    if (m_toolbar)
        m_toolbar->EnableBackButton(enable);
}

void CWND_Inform::EnableForwardButton(bool enable)
{
    if (m_toolbar)
        m_toolbar->EnableForwardButton(enable);
}

void CWND_Inform::EnableStopButton(bool enable)
{
    if (m_toolbar)
        m_toolbar->EnableStopButton(enable);
}

void CWND_Inform::ShowPageLocation(const QString& location, bool updateButtons)
{
    if (m_toolbar)
        m_toolbar->ShowPageLocation(location, updateButtons);
}

void CWND_Inform::EnableAddFeedButton(bool valid, bool enable)
{
    if (m_toolbar)
        m_toolbar->EnableAddFeedButton(valid, enable);
}

void CWND_Inform::SetTabTitle(const QString& key, const QString& title)
{
    if (!m_tabs)
        return;
    // The tab is looked up by key at each call because its index shifts as tabs come and go; a
    // title that arrives after its tab was closed is dropped.
    const int index = m_tabs->FindTab(key);
    if (index >= 0)
        m_tabs->SetTabTitle(index, title.left(kTabTitleMax));
}
