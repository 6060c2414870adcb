/*
 * Builds and runs the main window of an RSS reader: a frameless window that paints its own skinned
 * frame and hosts a search pane, a subscription pane and a right pane. Create runs OnInitDialog,
 * which makes the panes, tray icon and skin and ends in LayoutFirst; that posts WM_VEXO_STARTUP,
 * so OnStartup shows the window from the message loop. Messages pass through windowProc to the
 * command handler, then the account handler, then the message map. Layout, painting and mouse
 * handling share m_layout and m_ring, while m_bShowAllowed, m_bOwnMaximized and m_rcNormal decide
 * whether and where the window appears.
 */
#include "mainwnd/vexo_dlg.h"

#include "controls/resource_ids.h"
#include "controls/skin_manager.h"
#include "controls/skin_menu.h"
#include "controls/splitter_ctrl.h"
#include "controls/vexo_message_box.h"
#include "core/language_strings.h"
#include "core/local_properties.h"
#include "core/registry_access.h"
#include "core/vexo_messages.h"
#include "links/service_settings.h"
#include "mainwnd/about_dlg.h"
#include "mainwnd/focus_manager.h"
#include "mainwnd/main_shutdown.h"
#include "mainwnd/notify_window.h"
#include "mainwnd/option_dlg.h"
#include "mainwnd/option_page_factory.h"
#include "mainwnd/option_page_network.h"
#include "mainwnd/tray_icon.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "mainwnd/vexo_dlg_startup.h"
#include "platform/browser_surface.h"
#include "platform/font.h"
#include "platform/message_queue.h"
#include "platform/paths.h"
#include "subscriptions/repository.h"
#include "subscriptions/repository_pane.h"
#include "subscriptions/scrap_box_menu.h"
#include "views/page_styles.h"
#include "views/wnd_inform.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

using namespace platform;
using namespace mainwnd;

namespace {

// The help page lives on the maker's web service; an installation without that service has none.
QString HelpPageUrl()
{
    return ServiceUrl(kWebService, QStringLiteral("/help"));
}

// The skin parts of the frame.
constexpr int kPartCaptionLeft = 1;
constexpr int kPartCaptionMiddle = 2;
constexpr int kPartCaptionRight = 3;
constexpr int kPartEdgeLeftTop = 4;
constexpr int kPartEdgeRightTop = 5;
constexpr int kPartEdgeLeft = 6;
constexpr int kPartEdgeRight = 7;
constexpr int kPartBottomLeft = 8;
constexpr int kPartBottomMiddle = 9;
constexpr int kPartBottomRight = 10;
constexpr int kPartCaptionGlyphs = 11;
constexpr int kPartLeftLogo = 167;
constexpr int kPartRightLogo = 168;
// Skin colours: the caption and status text, the pane outline.
constexpr int kColourCaptionText = 29;
constexpr int kColourFramePen = 52;

// A COLORREF keeps red in its lowest byte, the reverse of the usual RGB order, so the channels are
// taken out one by one: 0x00FF8000 becomes red 0, green 128, blue 255.
QColor ToQColor(COLORREF colour)
{
    return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

// Hands out a reference, not a copy. Callers use it at once and ask again on the next paint or
// skin load instead of keeping it.
const QImage& Part(int part)
{
    return GetSkinManager()->GetPart(part)->image();
}

QFont GulimFont(int height)
{
    return platform::CreateFont(height, FW_NORMAL, QStringLiteral("굴림"));
}

}  // namespace

// The main window as the message handlers see it.
class CVEXODlg::CommandWindow : public IMainCommandWindow {
public:
    // Keeps only a reference to the dialog. The dialog owns this object through m_commandWindow,
    // so the reference stays valid for as long as the adapter exists.
    explicit CommandWindow(CVEXODlg& main) : m_main(main) {}

    // Either source is enough: the services closing or the program as a whole. OnTimer makes the
    // same double test before it does any work.
    bool IsClosing() const override
    {
        return m_main.m_links.services.IsClosing() || platform::IsProgramClosing();
    }
    bool IsFirstLayoutDone() const override { return m_main.m_bLayoutDone; }
    int MessageBox(const QString& text, unsigned type) override { return VexoMessageBox(text, type); }
    void RestoreAndActivate() override { m_main.OnTrayOpen(); }

    bool HasPostView() const override { return m_main.GetPostView() != nullptr; }
    // True only when every link of the chain exists: the right pane is a CInformRightPane, it has
    // a post view slot, and the slot already holds a browser.
    bool HasPostViewBrowser() const override
    {
        CInformRightPane* pane = Inform();
        CPostViewSlot* slot = pane ? pane->PostViewSlot() : nullptr;
        return slot && slot->GetBrowser();
    }
    void ShowPage(const QString& contents, const QString& topBar, const QString& pageKey,
                  int pagingMode) override
    {
        if (IPostViewCommands* view = PostViewCommands())
            view->ShowPage(contents, topBar, pageKey, pagingMode);
    }
    void ShowUrl(const QString& url) override
    {
        if (IPostViewCommands* view = PostViewCommands())
            view->ShowUrl(url);
    }
    void ToggleViewMode(bool toggle, int mode) override
    {
        if (IPostViewCommands* view = PostViewCommands())
            view->ToggleViewMode(toggle, mode);
    }
    CSplitterCtrl* PostViewSplitter() override
    {
        return m_main.m_pRightPane ? m_main.m_pRightPane->PostViewSplitter() : nullptr;
    }
    CSplitterCtrl* MainSplitter() override { return m_main.m_pSplitter; }

    bool HasRightPane() const override { return static_cast<bool>(m_main.m_pRightPane); }
    void ForwardLayout() override
    {
        if (m_main.m_pRightPane)
            m_main.m_pRightPane->ForwardLayout();
    }
    void FocusAddressBar() override
    {
        if (CInformRightPane* pane = Inform(); pane && pane->Panel())
            pane->Panel()->FocusAddressBar();
    }
    platform::LRESULT SendToRightPane(platform::UINT message, platform::WPARAM wParam,
                                      platform::LPARAM lParam) override
    {
        // There is no test for a missing pane here; RightPaneHandle then supplies an empty handle,
        // and that is what the message is sent to.
        return platform::SendMessage(m_main.RightPaneHandle(), message, wParam, lParam);
    }

    bool HasSubscriptionPane() const override { return static_cast<bool>(m_main.m_pSubscriptionPane); }
    CDlg_Repository* SubscriptionRecords() override
    {
        return m_main.m_pSubscriptionPane ? m_main.m_pSubscriptionPane->Repository() : nullptr;
    }
    bool ShowItemPosts(int32_t itemId) override
    {
        return m_main.m_pSubscriptionPane && m_main.m_pSubscriptionPane->ShowItemPosts(itemId);
    }
    void SelectItemByGuid(const QString& guid) override
    {
        if (m_main.m_pSubscriptionPane)
            m_main.m_pSubscriptionPane->SelectItemByGuid(guid);
    }
    int RunChannelDialog(int mode, const QString& url, int flag) override
    {
        return m_main.m_pSubscriptionPane ? m_main.m_pSubscriptionPane->RunChannelDialog(mode, url, flag) : 0;
    }
    void ShowItemNotice(int32_t itemId, int kind) override
    {
        if (m_main.m_pSubscriptionPane)
            m_main.m_pSubscriptionPane->ShowItemNotice(itemId, kind);
    }
    platform::LRESULT SendToSubscriptionPane(platform::UINT message, platform::WPARAM wParam,
                                             platform::LPARAM lParam) override
    {
        return platform::SendMessage(m_main.SubscriptionPaneHandle(), message, wParam, lParam);
    }

    // The scrap-box menu, opened for the main window itself at the cursor.
    bool TrackScrapBoxMenu() override
    {
        // The menu exists only when the subscription pane came with a repository, so OnInitDialog
        // may have left this pointer empty. The caller then gets false and no menu opens.
        if (!m_main.m_pScrapMenu)
            return false;
        const QPoint at = QCursor::pos();
        return m_main.m_pScrapMenu->TrackMenu(at.x(), at.y(), &m_main);
    }
    int GetScrapBoxId(unsigned command) override
    {
        return m_main.m_pScrapMenu ? m_main.m_pScrapMenu->GetScrapBoxId(static_cast<int>(command)) : 0;
    }
    platform::WindowHandle ScrapMenuTarget() override
    {
        return m_main.m_pScrapMenu ? m_main.m_pScrapMenu->GetTargetWnd() : platform::WindowHandle();
    }

    void ShowIntegratedSearch(const QString& pageFile) override
    {
        m_main.m_links.services.ShowIntegratedSearch(pageFile);
    }

private:
    // Gives null both for an empty slot and for a right pane of another class, because
    // dynamic_cast passes a null pointer through. Callers need just one null test for the two
    // cases.
    CInformRightPane* Inform() const { return dynamic_cast<CInformRightPane*>(m_main.m_pRightPane.Get()); }
    IPostViewCommands* PostViewCommands() const
    {
        CInformRightPane* pane = Inform();
        return pane ? pane->PostViewCommands() : nullptr;
    }

    CVEXODlg& m_main;
};

// Prepares the object but builds no panes; Create must follow. The command and account handlers
// are made here rather than in OnInitDialog because windowProc dereferences both without a null
// test.
CVEXODlg::CVEXODlg(VexoDlgLinks links)
    : platform::Window(nullptr, Qt::Window),
      m_links(std::move(links)),
      m_focus(std::make_unique<CFocusManager>())
{
    setControlId(static_cast<int>(IDD_VEXO_DIALOG));
    // Without tracking, Qt reports mouse moves only while a button is held, and mouseMoveEvent
    // could not change the cursor over the edges and the logo.
    setMouseTracking(true);
    // Qt no longer clears the background before a paint, so PaintFrame has to cover the whole
    // client area itself; its fillRect does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_skinsFolder = platform::ResourceFolder() + QStringLiteral("Skins/");
    m_styleFolder = platform::ResourceFolder() + QStringLiteral("Style/");
    setMinimumSize(kMinMainWidth, kMinMainHeight);
    // The adapter must exist before m_commands, which is given a reference to it. The account
    // window and m_account below follow the same order.
    m_commandWindow = std::make_unique<CommandWindow>(*this);
    m_commands = std::make_unique<CMainCommands>(MainCommandLinks{.window = *m_commandWindow,
                                                                  .list = m_links.currentList,
                                                                  .postStore = m_links.postStore,
                                                                  .postStoreLinks = m_links.postStoreLinks,
                                                                  .search = m_links.searchResults});
    m_accountWindow = MakeMainAccountWindow(*this);
    m_account = std::make_unique<CMainAccount>(*m_accountWindow, m_links.settings, m_links.accountServices);
}

// C++ destroys the members before the base class deletes its remaining child widgets. The
// subscription and search pane windows are therefore deleted here by hand, while the pane objects
// behind them are still alive.
CVEXODlg::~CVEXODlg()
{
    m_busy.Hide();
    // The pane windows go with the widget tree first; the panes' logic after them.
    ReleaseSubscriptionPane();
    delete m_pSplitter;
    m_pSplitter = nullptr;
    if (m_pSearchPane)
        delete m_pSearchPane->PaneWindow();
    m_pSearchPane = CRefPtr<IMainSearchPane>();
    m_pRightPane = CRefPtr<IMainRightPane>();
    m_pSubscriptionPane = CRefPtr<IMainSubscriptionPane>();
    if (m_pTrayIcon)
        m_pTrayIcon->RemoveIcon();
    m_pTrayIcon = CRefPtr<CTrayIcon>();
}

// Takes the pane down in order of dependence: the menu, the pane's window, then the reference to
// the pane. Empty slots are fine, since deleting a null pointer does nothing.
void CVEXODlg::ReleaseSubscriptionPane()
{
    delete m_pScrapMenu.data();  // it reads the subscription pane's records
    if (m_pSubscriptionPane)
        delete m_pSubscriptionPane->PaneWindow();
    m_pSubscriptionPane = CRefPtr<IMainSubscriptionPane>();
}

bool CVEXODlg::Create()
{
    return OnInitDialog();
}

// ---------------------------------------------------------------------------------------------
// Set-up

bool CVEXODlg::OnInitDialog()
{
    // The title the desktop's window list shows; the frame draws no caption text.
    setWindowTitle(QStringLiteral("RSS Reader VEXO"));
    // Taken before any saved geometry is applied, so it is still the rectangle the window had on
    // entry.
    const QRect fallback = geometry();

    // The saved geometry, kept on a screen.
    StartGeometryInput input;
    input.cx = RegReadString(QString(), QStringLiteral("cx"), true, true);
    input.cy = RegReadString(QString(), QStringLiteral("cy"), true, true);
    input.left = RegReadString(QString(), QStringLiteral("pleft"), true, true);
    input.top = RegReadString(QString(), QStringLiteral("ptop"), true, true);
    input.fallback = fallback;
    for (QScreen* screen : QGuiApplication::screens())
        input.screens << screen->geometry();
    input.workArea = CurrentWorkArea();
    const StartGeometry start = ComputeStartGeometry(input);
    setGeometry(start.rect);

    // The rectangle a maximized window goes back to.
    m_rcNormal = start.rect;

    // The right pane's object comes ahead of the subscription pane, which is told the pane's window
    // (the tree tells it when it showed posts); its window is built once the skin is loaded.
    if (std::unique_ptr<IMainRightPane> pane = m_links.services.CreateRightPane(*this))
        m_pRightPane = CRefPtr<IMainRightPane>(pane.release());

    // The panes (a slot whose window could not be made stays empty).
    if (std::unique_ptr<IMainSubscriptionPane> pane = m_links.services.CreateSubscriptionPane(*this))
        m_pSubscriptionPane = CRefPtr<IMainSubscriptionPane>(pane.release());
    if (std::unique_ptr<IMainSearchPane> pane = m_links.services.CreateSearchPane(*this))
        m_pSearchPane = CRefPtr<IMainSearchPane>(pane.release());
    // The scrap-box menu's owner: its commands come to this window.
    if (m_pSubscriptionPane && m_pSubscriptionPane->Repository()) {
        // Built on the pane's records, so it may not outlive them; ReleaseSubscriptionPane deletes
        // it before the pane.
        auto* scrapMenu = new CScrapBoxMenuWnd(m_pSubscriptionPane->Repository());
        scrapMenu->Create(this);
        m_pScrapMenu = scrapMenu;
    }
    // Either pointer may be null when a service made no pane. The focus manager gets the plain
    // window pointers, not a share in the panes.
    m_focus->m_pRepository = m_pSubscriptionPane ? m_pSubscriptionPane->PaneWindow() : nullptr;
    m_focus->m_pSearchPane = m_pSearchPane ? m_pSearchPane->PaneWindow() : nullptr;
    if (m_pSubscriptionPane && m_pSubscriptionPane->PaneWindow()) {
        // QWidget::setParent hides the widget, so the show call has to come after it. The main
        // window is still hidden at this point, so nothing appears on screen yet.
        m_pSubscriptionPane->PaneWindow()->setParent(this);
        m_pSubscriptionPane->PaneWindow()->show();
    }
    if (m_pSearchPane && m_pSearchPane->PaneWindow()) {
        m_pSearchPane->PaneWindow()->setParent(this);
        m_pSearchPane->PaneWindow()->show();
    }

    // Caption buttons, drawn by their glyphs alone.
    struct CaptionButton {
        CSkinButton* button;
        int id;
        int text;
    };
    // The buttons start with an empty rectangle and get their places from PlaceCaptionButtons once
    // a layout exists. Their text is loaded but not drawn; it serves as the tooltip. Without a
    // focus policy, a click on them leaves the keyboard focus where it was.
    for (const CaptionButton& b :
         {CaptionButton{&m_btnClose, ID_CAPTION_CLOSE, IDS_CAPTION_CLOSE},
          CaptionButton{&m_btnMaximize, ID_CAPTION_MAXIMIZE, IDS_CAPTION_MAXIMIZE},
          CaptionButton{&m_btnMinimize, ID_CAPTION_MINIMIZE, IDS_CAPTION_MINIMIZE}}) {
        b.button->Create(LoadLangString(b.text), QRect(), this, b.id);
        b.button->ShowText(false);
        b.button->setToolTip(LoadLangString(b.text));
        b.button->setFocusPolicy(Qt::NoFocus);
        b.button->show();
    }

    // The tray icon.
    m_pTrayIcon = CRefPtr<CTrayIcon>(new CTrayIcon(m_links.services.TrayShell()));
    m_pTrayIcon->SetMainWindow(handle());
    m_pTrayIcon->Create(handle(), kTrayCallbackMessage, m_links.settings.GetAppName(), QImage(), kTrayIconId);
    // CloseEndsProgram asks this watch whether the tray area exists. The lambda captures the
    // dialog, so the watch must not outlive it; as a member it does not.
    m_trayWatch =
        std::make_unique<CTrayAreaWatch>(handle(), [this] { return m_links.services.TrayAreaAvailable(); });

    // The new-post pop-up reports here.
    m_links.notifier.SetMainWnd(handle());
    m_links.notifier.ShowNewPosts();

    // The window draws its own frame and caption.
    SetCaptionStyle(true);

    // The busy window: the first frame, and the strips of the overlay bitmap cycling over it.
    m_busy.Create(this, 264, 168);
    m_busy.SetAnimation(500, kColourKey, 2);
    const QImage frame = LoadResourceBitmap(IDB_BUSY_FRAME);
    if (!frame.isNull()) {
        CBitmap first(frame);
        m_busy.AddFrame(&first);
    }
    const QImage strips = LoadResourceBitmap(IDB_BUSY_OVERLAYS);
    // One overlay per full 10 pixel row of the bitmap: a height of 45 gives 4 strips, the third
    // copied from y 20, and the last 5 rows are dropped. A bitmap that failed to load has height 0
    // and adds none. All strips go to the same spot, so they replace one another.
    for (int i = 0; i < strips.height() / 10; ++i) {
        CBitmap strip(strips.copy(0, 10 * i, 122, 10));
        m_busy.AddOverlay(69, 83, &strip);
    }

    // Has to come before LayoutFirst: LayoutChildren takes the caption height from
    // m_captionPartSize, which LoadSkin fills in.
    LoadSkin();

    // The reading activity of earlier runs goes to the service, with the user's consent.
    m_links.services.UploadAttentionFile();

    // The right pane's window with the post view. Its pages are browser views: the window
    // takes the surface they draw into before it first shows, so it is never made again for them.
    platform::PrepareWindowForBrowsers(this);
    if (m_pRightPane) {
        m_pRightPane->Build();
        // Build may leave the pane without a window, hence the second test. No show call follows
        // here, unlike for the other two panes; the window is handed to the splitter in
        // LayoutFirst.
        if (m_pRightPane->PaneWindow())
            m_pRightPane->PaneWindow()->setParent(this);
    }

    LayoutFirst();
    return true;
}

void CVEXODlg::LayoutFirst()
{
    if (m_bLayoutDone)
        return;
    // Set before the work below, not after it, because LayoutChildren and GetPostView do nothing
    // useful until this flag is true, and LayoutChildren is called at the end of this method.
    m_bLayoutDone = true;

    // The splitter between the subscription pane and the right pane.
    QWidget* left = m_pSubscriptionPane ? m_pSubscriptionPane->PaneWindow() : nullptr;
    QWidget* right = m_pRightPane ? m_pRightPane->PaneWindow() : nullptr;
    // Only a starting rectangle; the LayoutChildren call below replaces it with m_layout.splitter.
    const QRect first = rect().adjusted(kSplitterInset, kSplitterInset, -kSplitterInset, -kSplitterInset);
    m_pSplitter = new CSplitterCtrl();
    m_pSplitter->Create(0x52000001, this, left, right, IDC_MAIN_SPLITTER, first, 3, 212, 348, 0, true);

    // The splitters know of each other.
    if (m_pRightPane) {
        // The links form a chain: the inner splitter knows the main one, and the main one knows
        // this window. The inner splitter exists only when the right pane has one.
        if (CSplitterCtrl* inner = m_pRightPane->PostViewSplitter())
            inner->SetLinkedWindow(m_pSplitter->handle());
    }
    m_pSplitter->SetLinkedWindow(handle());

    // The font of the status text at the frame's bottom.
    m_statusFont = GulimFont(12);

    // The post store reports here, its counters to the subscription pane.
    m_links.services.StartPostStore(handle(), SubscriptionPaneHandle());

    // The logo is a link only for an edition with a page to open, unless its installer turned that off.
    m_bLogoLink = m_links.settings.GetVendorLogoLink() != 0;

    // The children in place; the start-up goes on from the message loop.
    UpdateResizeRegion();
    LayoutChildren();
    // Posted rather than sent, so OnInitDialog and Create can return first. OnStartup may start a
    // log-in with a dialog and should not run inside the creation of the window.
    platform::PostMessage(handle(), WM_VEXO_STARTUP, 0, 0);
}

// Computes all rectangles in one go from the client size and the skin's caption height, then moves
// the children. It runs on resize, on show and after a skin change. The closing update is needed
// because the painted frame, outline and status text follow m_layout too.
void CVEXODlg::LayoutChildren()
{
    if (!m_bLayoutDone)
        return;
    const int captionHeight = m_captionPartSize.height();
    m_layout = ComputeMainLayout(width(), height(), captionHeight);
    PlaceCaptionButtons();
    if (m_pSearchPane && m_pSearchPane->PaneWindow())
        m_pSearchPane->PaneWindow()->setGeometry(m_layout.searchPane);
    if (m_pSplitter)
        m_pSplitter->setGeometry(m_layout.splitter);
    update();
}

void CVEXODlg::PlaceCaptionButtons()
{
    m_btnClose.setGeometry(m_layout.closeButton);
    m_btnMaximize.setGeometry(m_layout.maximizeButton);
    m_btnMinimize.setGeometry(m_layout.minimizeButton);
    m_btnClose.update();
    m_btnMaximize.update();
    m_btnMinimize.update();
}

// The ring is in client coordinates and depends on the size alone, so it must be recomputed
// whenever the size changes. The mouse handlers hit-test against the stored copy.
void CVEXODlg::UpdateResizeRegion()
{
    m_ring = ComputeResizeRing(rect());
}

void CVEXODlg::SetCaptionStyle(bool own)
{
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::FramelessWindowHint, own);
    m_bOwnFrame = own;
    // Changing the frame hides a top-level window; put it back as it was.
    if (wasVisible)
        show();
}

// Gives null for any other id, so a caller has to test the result.
CSkinButton* CVEXODlg::CaptionButton(int id)
{
    switch (id) {
        case ID_CAPTION_CLOSE:
            return &m_btnClose;
        case ID_CAPTION_MAXIMIZE:
            return &m_btnMaximize;
        case ID_CAPTION_MINIMIZE:
            return &m_btnMinimize;
        default:
            return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Skin

void CVEXODlg::LoadSkin()
{
    // Refills everything that is cached from the skin: colour, caption glyphs, caption height,
    // logo rectangle and icons. It moves nothing itself, so a skin change needs a LayoutChildren
    // call afterwards, as OnSkinChanged does.
    CSkinManager* skin = GetSkinManager();
    // The frame's colour, behind and around the panes.
    m_framePen = ToQColor(skin->GetColor(kColourFramePen));
    // The caption glyph cells (15 x 15) and the caption height.
    const QImage& glyphs = Part(kPartCaptionGlyphs);
    // The glyphs lie side by side in one strip, so cell i starts at x = i * 15; cell 6, for
    // instance, covers x 90 to 104.
    for (int i = 0; i < static_cast<int>(m_captionGlyphs.size()); ++i)
        m_captionGlyphs[static_cast<size_t>(i)].SetImage(
            glyphs.copy(i * kCaptionButtonSize, 0, kCaptionButtonSize, kCaptionButtonSize));
    m_captionPartSize = Part(kPartCaptionMiddle).size();
    SetCaptionGlyphs();
    // The clickable logo.
    if (skin->HasLeftLogo()) {
        const QSize logo = Part(kPartLeftLogo).size();
        m_rcLogoLink = QRect(0, 0, logo.width(), logo.height()).adjusted(8, 5, -8, -5);
    } else {
        // An empty rectangle contains no point, so without a left logo the mouse handlers find no
        // link even when m_bLogoLink is set.
        m_rcLogoLink = QRect();
    }
    // The skin's window icon, when it has one.
    if (!skin->GetSmallIcon().isNull() || !skin->GetLargeIcon().isNull()) {
        // The window icon is replaced only when the skin brings at least one; otherwise the icon
        // set earlier stays.
        QIcon icon;
        if (!skin->GetSmallIcon().isNull())
            icon.addPixmap(QPixmap::fromImage(skin->GetSmallIcon()));
        if (!skin->GetLargeIcon().isNull())
            icon.addPixmap(QPixmap::fromImage(skin->GetLargeIcon()));
        setWindowIcon(icon);
    }
    m_cornerLogo.SetImage(LoadResourceBitmap(IDB_CORNER_LOGO));
}

void CVEXODlg::SetCaptionGlyphs()
{
    // The strip holds three groups of four cells: 0 to 3 normal, 4 to 7 hover, 8 to 11 pressed.
    // Within a group the order is minimize, maximize, close, restore. Close is the third cell of
    // each group, hence 2, 6 and 10.
    auto set = [this](CSkinButton& button, int normal, int hover, int pressed) {
        button.SetBitmaps(
            &m_captionGlyphs[static_cast<size_t>(normal)], &m_captionGlyphs[static_cast<size_t>(hover)],
            &m_captionGlyphs[static_cast<size_t>(pressed)], nullptr, kCaptionButtonSize, kCaptionButtonSize);
    };
    set(m_btnClose, 2, 6, 10);
    set(m_btnMinimize, 0, 4, 8);
    // The restore glyphs while the window is maximized.
    SetMaximizeGlyphs(m_bOwnMaximized || isMaximized());
}

void CVEXODlg::SetMaximizeGlyphs(bool restore)
{
    // Restore uses cells 3, 7 and 11, maximize uses 1, 5 and 9. Adding 4 or 8 moves to the same
    // button in the hover or pressed group.
    const int base = restore ? 3 : 1;
    m_btnMaximize.SetBitmaps(
        &m_captionGlyphs[static_cast<size_t>(base)], &m_captionGlyphs[static_cast<size_t>(base + 4)],
        &m_captionGlyphs[static_cast<size_t>(base + 8)], nullptr, kCaptionButtonSize, kCaptionButtonSize);
    m_btnMaximize.update();
}

LRESULT CVEXODlg::OnSkinChanged(WPARAM, LPARAM)
{
    // The skin is loaded first because the new caption may have another height, which
    // LayoutChildren then uses. Before the first layout LayoutChildren returns early, so the
    // update after it is what still gets the window repainted.
    LoadSkin();
    m_btnClose.update();
    m_btnMaximize.update();
    m_btnMinimize.update();
    if (m_pTrayIcon)
        m_pTrayIcon->OnSkinChanged();
    LayoutChildren();
    update();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Painting

void CVEXODlg::paintEvent(QPaintEvent*)
{
    if (width() <= 0 || height() <= 0)
        return;
    QPainter painter(this);
    PaintFrame(painter, width(), height());
}

void CVEXODlg::PaintFrame(QPainter& painter, int W, int H)
{
    CSkinManager* skin = GetSkinManager();
    // The colour of the status text.
    m_captionText = ToQColor(skin->GetColor(kColourCaptionText));
    // Behind the panes: the caption middle's colour, so no stale pixels show while panes move.
    const QImage& middle = Part(kPartCaptionMiddle);
    const QImage& left = Part(kPartCaptionLeft);
    const QImage& right = Part(kPartCaptionRight);
    // Later drawing goes over this fill, so the order of the steps below matters. The colour is
    // the one LoadSkin took for the pane outline.
    painter.fillRect(rect(), m_framePen);

    // Top.
    const int w1 = left.width();
    const int h1 = left.height();
    const int w3 = right.width();
    painter.drawImage(0, 0, left);
    // The middle part is stretched to fill the gap between the corners at the height of the left
    // one. With W 1000, a left part of 100 and a right part of 80, it covers 820 pixels from x
    // 100, and the right part starts at 920.
    if (!middle.isNull())
        painter.drawImage(QRect(w1, 0, W - w1 - w3, h1), middle);
    painter.drawImage(W - w3, 0, right);

    // Logos.
    if (skin->HasLeftLogo())
        painter.drawImage(w1, 2, WithColourKeyTransparent(Part(kPartLeftLogo)));
    if (skin->HasRightLogo()) {
        const QImage& logo = Part(kPartRightLogo);
        painter.drawImage(W - logo.width() - 2, 2, WithColourKeyTransparent(logo));
    }

    // Left and right edges.
    painter.drawImage(QRect(0, 61, 8, Part(kPartEdgeLeftTop).height()), Part(kPartEdgeLeftTop));
    // An 8 x 8 tile stretched from just under the top piece (61 + 8) down to H - 18. The bottom
    // strip starts at H - 26 and is painted later, so it covers the last 8 rows. With H 600 the
    // edge runs from 69 to 582 and the bottom starts at 574, which leaves no gap.
    painter.drawImage(QRect(0, 69, 8, H - 87), Part(kPartEdgeLeft), QRect(0, 0, 8, 8));
    painter.drawImage(QRect(W - 8, 61, 8, Part(kPartEdgeRightTop).height()), Part(kPartEdgeRightTop));
    painter.drawImage(QRect(W - 8, 69, 8, H - 87), Part(kPartEdgeRight), QRect(0, 0, 8, 8));

    // Bottom.
    painter.drawImage(QRect(0, H - 26, 15, 26), Part(kPartBottomLeft), QRect(0, 0, 15, 26));
    painter.drawImage(QRect(W - 15, H - 26, 15, 26), Part(kPartBottomRight), QRect(0, 0, 15, 26));
    const QImage& bottom = Part(kPartBottomMiddle);
    // Fills the space between the two 15 pixel corners; at W 800 that is 770 pixels from x 15. The
    // source height is limited to 26 rows.
    painter.drawImage(QRect(15, H - 26, W - 30, 26), bottom, QRect(0, 0, bottom.width(), 26));

    // The outline of the panes.
    const QRect& p = m_layout.panes;
    // The rectangle is empty until LayoutChildren has run, and there is then nothing to outline.
    if (!p.isEmpty()) {
        const int L = p.x();
        const int T = p.y();
        // R and B are used as the edges just past the rectangle, so its last column is R - 1 and
        // its last row B - 1.
        const int R = RightOf(p);
        const int B = BottomOf(p);
        painter.setPen(QPen(m_framePen, 1));
        painter.drawLine(L, T, L, B - 1);
        painter.drawLine(L, B - 1, R - 1, B - 1);
        painter.drawLine(R - 1, B - 1, R - 1, T - 1);
        // The top line lies one row above the rectangle, at T - 1, and the right line runs up to
        // meet it. The other three sides lie on the rectangle's own outermost pixels.
        painter.drawLine(L, T - 1, R - 1, T - 1);
    }

    // The status text.
    if (!m_strStatus.isEmpty() && !m_layout.status.isEmpty()) {
        painter.setPen(m_captionText);
        painter.setFont(m_statusFont);
        painter.drawText(m_layout.status.adjusted(5, 0, -5, 0),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_strStatus);
    }

    // The corner logo, left out for the maker's own skin with its own logo.
    const QString vendor = m_links.settings.GetVendorCode();
    // The corner logo is left out only when both conditions hold: a left logo in the skin and this
    // vendor code. Either one alone still draws it. In an 800 x 600 window its top left corner
    // lands at 698, 580.
    if (!(skin->HasLeftLogo() && vendor == QLatin1String("vexo")) && m_cornerLogo.HasBitmap())
        painter.drawImage(W - 94 - 8, H - 14 - 6, WithColourKeyTransparent(m_cornerLogo.image()));
}

void CVEXODlg::SetStatusText(const QString& text)
{
    m_strStatus = text;
    // Only the status rectangle is marked for repaint, so frequent text changes do not redraw the
    // whole frame.
    update(m_layout.status);
}

// ---------------------------------------------------------------------------------------------
// Showing, sizing and the frame's mouse handling

void CVEXODlg::setVisible(bool visible)
{
    // The show rule: until the start-up allows it, the window stays hidden.
    if (visible && !m_bShowAllowed) {
        // In Qt, show, showNormal and showMinimized all end in this virtual method, so one test
        // here holds back every attempt. OnStartup, ToggleMaximize, OnSysCommand and OnTrayOpen
        // lift the block by setting m_bShowAllowed before they show the window.
        platform::Window::setVisible(false);
        return;
    }
    platform::Window::setVisible(visible);
}

// Sizes set while the window is hidden are not laid out here; showEvent does both steps when the
// window appears, so the layout catches up then.
void CVEXODlg::resizeEvent(QResizeEvent* event)
{
    platform::Window::resizeEvent(event);
    if (isVisible()) {
        UpdateResizeRegion();
        LayoutChildren();
    }
}

void CVEXODlg::showEvent(QShowEvent* event)
{
    platform::Window::showEvent(event);
    UpdateResizeRegion();
    LayoutChildren();
}

// The sizing edges take precedence over the logo link where the two overlap. m_nLinkHover is reset
// on each move: 0 means the pointer is on the logo link, -1 that it is not.
void CVEXODlg::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    m_nLinkHover = -1;
    Qt::CursorShape shape = Qt::ArrowCursor;
    // A window in its own maximized state cannot be sized, so it shows no sizing cursor. Presses
    // use the same rule.
    const RingEdge edge = m_bOwnMaximized ? RingEdge::None : CursorEdgeAt(m_ring, point);
    if (edge != RingEdge::None) {
        shape = SizingCursor(edge);
    } else if (m_bLogoLink && m_rcLogoLink.contains(point)) {
        m_nLinkHover = 0;
        shape = Qt::PointingHandCursor;
    }
    // Mouse moves come in quick succession, so the cursor is set only when its shape really
    // changes.
    if (cursor().shape() != shape)
        setCursor(shape);
    platform::Window::mouseMoveEvent(event);
}

// The left button starts sizing on an edge and moving on the caption; the window system then
// carries out the drag. The edge is tested first, so a point that lies in both zones sizes the
// window.
void CVEXODlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        platform::Window::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const RingEdge edge = m_bOwnMaximized ? RingEdge::None : SizingEdgeAt(m_ring, point);
    if (edge != RingEdge::None) {
        setCursor(SizingCursor(edge));
        // windowHandle is null until Qt has made the native window, and the drag can only be
        // started through that object.
        if (windowHandle())
            windowHandle()->startSystemResize(SizingEdges(edge));
    } else if (!m_bOwnMaximized && m_ring.caption.contains(point)) {
        if (windowHandle())
            windowHandle()->startSystemMove();
    }
    // Unlike sizing and moving, the link also works while the window is maximized. An empty vendor
    // address opens nothing.
    if (m_bLogoLink && m_rcLogoLink.contains(point)) {
        const QString vendor = m_links.settings.GetVendorURL();
        if (!vendor.isEmpty())
            m_links.services.OpenUrl(vendor, 1);
    }
    platform::Window::mousePressEvent(event);
}

// Not tied to m_bOwnMaximized, so the same double click both maximizes the window and brings it
// back.
void CVEXODlg::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_ring.caption.contains(event->position().toPoint())) {
        ToggleMaximize(false);
        return;
    }
    platform::Window::mouseDoubleClickEvent(event);
}

// The screen under the cursor comes first, then the window's own, then the primary one; with no
// screen at all, a rectangle of the minimum size. The result leaves out space reserved by the
// desktop, such as the taskbar. The start geometry and ToggleMaximize both use it, so maximizing
// happens on the screen where the pointer is.
QRect CVEXODlg::CurrentWorkArea() const
{
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr)
        screen = this->screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, kMinMainWidth, kMinMainHeight);
}

// Maximized is a state this class keeps in m_bOwnMaximized, with the geometry set by hand. A
// visible window switches between the two states. A minimized or hidden one comes back in the
// state it had: maximized if the flag is set, otherwise at m_rcNormal. With forceMaximize the
// result is maximized in every case.
void CVEXODlg::ToggleMaximize(bool forceMaximize)
{
    m_bShowAllowed = true;
    const QRect target = OwnMaximizeRect(CurrentWorkArea());
    const bool minimized = isMinimized() || !isVisible();
    const bool maximize = forceMaximize || (!minimized && !m_bOwnMaximized) || (minimized && m_bOwnMaximized);
    if (maximize) {
        // The normal rectangle is saved only while the window is visibly in its normal state. At
        // other times geometry() could be the maximized rectangle, and saving it would lose the
        // place to return to.
        if (!minimized && !m_bOwnMaximized)
            m_rcNormal = geometry();
        m_bOwnMaximized = true;
        SetMaximizeGlyphs(true);
        // Clears the minimized bit alone and leaves the other state bits as they are.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
        setGeometry(target);
    } else {
        m_bOwnMaximized = false;
        SetMaximizeGlyphs(false);
        setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
        setGeometry(m_rcNormal);
    }
    update();
}

// In WM_SYSCOMMAND Windows uses the low four bits for itself, so they are masked off before
// comparing. Commands other than maximize and restore are answered with 0 and have no effect here.
LRESULT CVEXODlg::OnSysCommand(WPARAM command, LPARAM)
{
    if ((command & 0xFFF0) == SC_MAXIMIZE) {
        ToggleMaximize(true);
    } else if ((command & 0xFFF0) == SC_RESTORE) {
        // ToggleMaximize(false) covers two cases for a maximized window: if it is minimized or
        // hidden it returns maximized, and if it is visible it goes back to its normal rectangle.
        if (m_bOwnMaximized) {
            ToggleMaximize(false);
        } else {
            m_bShowAllowed = true;
            ShowRestoredNormal();
        }
    }
    return 0;
}

void CVEXODlg::ShowRestoredNormal()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    showNormal();
}

void CVEXODlg::closeEvent(QCloseEvent* event)
{
    // Closing from the window system is the close caption button: to the tray, or the orderly exit.
    event->ignore();
    OnCaptionClose();
}

void CVEXODlg::keyPressEvent(QKeyEvent* event)
{
    // Enter and Esc never close the main window.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    platform::Window::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Accessors

int CVEXODlg::GetSubscriptionPane(CRefPtr<IMainSubscriptionPane>& out) const
{
    // The result is 1 even when the slot is empty, so callers must test the pointer, not the
    // return value. The search pane and tray icon getters work the same way.
    out = m_pSubscriptionPane;
    return 1;
}

int CVEXODlg::GetSearchPane(CRefPtr<IMainSearchPane>& out) const
{
    out = m_pSearchPane;
    return 1;
}

int CVEXODlg::GetTrayIcon(CRefPtr<CTrayIcon>& out) const
{
    out = m_pTrayIcon;
    return 1;
}

CDlg_Browser* CVEXODlg::GetCurrentBrowser() const
{
    return m_pRightPane ? m_pRightPane->CurrentBrowser() : nullptr;
}

// A handler's result counts only if it set handled. The message map comes last, so an entry added
// there takes effect only for messages that neither m_commands nor m_account claims.
LRESULT CVEXODlg::windowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    bool handled = false;
    const LRESULT result = m_commands->HandleMessage(message, wParam, lParam, handled);
    if (handled)
        return result;
    const LRESULT accountResult = m_account->HandleMessage(message, wParam, lParam, handled);
    if (handled)
        return accountResult;
    return platform::Window::windowProc(message, wParam, lParam);
}

// Null until the first layout is done, even if the right pane already has a post view.
// ShowMainMenu and ChangePostStyle use this as their test for a window that is ready.
QWidget* CVEXODlg::GetPostView() const
{
    if (!m_bLayoutDone || !m_pRightPane)
        return nullptr;
    return m_pRightPane->PostView();
}

void CVEXODlg::ShowBusy(bool show, const QString& text)
{
    if (show)
        m_busy.Show(text);
    else
        m_busy.Hide();
}

void CVEXODlg::ShowChannel(int channelId)
{
    if (m_pRightPane)
        m_pRightPane->ForwardLayout();
    // Ids of zero or below select nothing; the right pane is still told to lay itself out again.
    if (m_pSubscriptionPane && channelId > 0)
        m_pSubscriptionPane->SelectItemById(channelId);
}

// The pane exposes a QWidget, while messages need a handle, so the widget is looked up as a
// WindowBase. The handle is empty when there is no pane or the lookup finds no window.
WindowHandle CVEXODlg::SubscriptionPaneHandle() const
{
    if (!m_pSubscriptionPane)
        return WindowHandle();
    WindowBase* window = WindowBase::FromWidget(m_pSubscriptionPane->PaneWindow());
    return window ? window->handle() : WindowHandle();
}

WindowHandle CVEXODlg::RightPaneHandle() const
{
    if (!m_pRightPane)
        return WindowHandle();
    WindowBase* window = WindowBase::FromWidget(m_pRightPane->PaneWindow());
    return window ? window->handle() : WindowHandle();
}

// Ctrl+F4 and Ctrl+Tab act on the web panel's tabs: the key filter posts them here, the right pane
// serves them.
LRESULT CVEXODlg::OnCloseTabKey(WPARAM wParam, LPARAM lParam)
{
    return platform::SendMessage(RightPaneHandle(), WM_VEXO_CLOSETAB, wParam, lParam);
}

LRESULT CVEXODlg::OnCycleTabKey(WPARAM wParam, LPARAM lParam)
{
    return platform::SendMessage(RightPaneHandle(), WM_VEXO_CYCLETAB, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------
// Start-up and timers

LRESULT CVEXODlg::OnStartup(WPARAM, LPARAM)
{
    // RefreshAccount runs before the sync, log-in and minimized-start settings are read, so the
    // reads come after the user's own values are in place. firstRun is taken at the start and used
    // only for the default channels.
    CLocalProperties& settings = m_links.settings;
    // No build has run here before.
    const bool firstRun = settings.GetFirstBuild() == 0;
    // The last user's own settings and subscription list.
    m_account->RefreshAccount(false);
    // A user who synchronises the subscription list logs in, with the dialog unless the log-in
    // is automatic.
    if (settings.GetOPMLSync())
        m_account->StartAccountLogin(settings.GetAutoLogin() == 0, 0);
    LoadFavouriteShortcuts();
    // Shown, unless the user starts the program minimized.
    if (settings.GetMinStart()) {
        // m_bShowAllowed stays false here, so any later show call is still suppressed until the
        // user opens the window, for example from the tray. The saved maximized state is not
        // applied on this path.
        hide();
    } else {
        m_bShowAllowed = true;
        // Shown in the normal state even if it is to be maximized next: ToggleMaximize then finds
        // a visible window and saves this geometry as the rectangle to return to.
        showNormal();
        // A move down and back forces a full relayout once shown.
        move(x(), y() + 1);
        move(x(), y() - 1);
        // A window maximized when the program ended comes back maximized, over its normal rectangle.
        if (ReadWindowMaximized())
            ToggleMaximize(true);
    }
    // An empty subscription list gets the recommended channels; the pane reports when the list is
    // loaded.
    if (m_pSubscriptionPane)
        m_pSubscriptionPane->InstallDefaultChannelsIfEmpty(firstRun);
    // The start-up chores that need no user (partner report, event notices, error logs) on their worker.
    m_links.services.StartStartupWorker();
    // The saved pages reopen once the right pane's window exists.
    SetTimer(kPageRestoreTimer, kPageRestorePeriodMs);
    return 0;
}

// Does nothing without a right pane or without a links folder name; an empty name would otherwise
// make the favourites folder itself the one that is read.
void CVEXODlg::LoadFavouriteShortcuts()
{
    if (!m_pRightPane)
        return;
    const QString links = m_links.settings.GetLinksFolderName();
    if (links.isEmpty())
        return;
    // ReadFavouriteShortcuts is given a folder with a closing slash: a path of C:/Fav and a name
    // of Links give C:/Fav/Links/.
    const QString folder = WithTrailingSlash(m_links.settings.GetFavoritesPath()) + links + QLatin1Char('/');
    for (const auto& [name, url] : ReadFavouriteShortcuts(folder))
        m_pRightPane->AddFavoriteShortcut(name, url);
}

// The flag lets this run once. If the message comes again, no second chat link is started, and the
// refresh at start is not repeated.
LRESULT CVEXODlg::OnOpmlLoaded(WPARAM, LPARAM)
{
    if (m_bTickStarted)
        return 0;
    // The main tick runs from the moment the subscription list is loaded.
    m_bTickStarted = true;
    SetTimer(kMainTickTimer, kMainTickPeriodMs);
    // The chat link, unless the user turned the peer network off.
    if (!m_links.settings.GetNotUseP2P())
        m_links.services.StartChatLink();
    // A feed address or file given on the command line.
    const QString text = m_links.services.TakeCommandLine();
    if (!text.isEmpty())
        m_links.services.OpenFileOrUrl(text);
    // The refresh at start, when the user keeps it on.
    if (m_pSubscriptionPane)
        m_pSubscriptionPane->RefreshAllOnStart();
    return 0;
}

LRESULT CVEXODlg::OnTimer(WPARAM id, LPARAM)
{
    // The timers may still fire during shutdown, so this test keeps ticks, page restoring and
    // log-in retries from starting new work then.
    if (m_links.services.IsClosing() || platform::IsProgramClosing())
        return 0;
    if (id == kMainTickTimer)
        OnTick();
    else if (id == kPageRestoreTimer)
        ReopenSavedPages();
    else if (id == kListenRetryTimer)
        m_account->OnRetryTimer();
    return 0;
}

// m_tick decides which jobs are due and this method runs them. The busy flag turns away a tick
// that arrives while a job is still running, which can happen if the job opens a dialog with its
// own message loop.
void CVEXODlg::OnTick()
{
    if (m_bTickBusy || !m_bLayoutDone)
        return;
    m_bTickBusy = true;
    TickConditions conditions;
    conditions.paneExists = static_cast<bool>(m_pSubscriptionPane);
    // The chat link keeps its logged-in flag in the settings object.
    conditions.chatLoggedIn = m_links.settings.GetChatConnected();
    conditions.peerListening = m_links.services.PeerListening();
    conditions.chatLinkExists = m_links.services.ChatLinkExists();
    conditions.useSync = m_links.settings.GetUseSync();
    // The result is a set of bits, so one tick can run several jobs, in the fixed order below. The
    // pane refresh uses m_pSubscriptionPane without a test and so depends on Step never setting
    // that bit when paneExists is false.
    const unsigned jobs = m_tick.Step(conditions);
    if (jobs & kTickPaneRefresh)
        m_pSubscriptionPane->CheckRefreshTimers();
    if (jobs & kTickPeerNetwork)
        m_links.services.PeerNetworkTick();
    if (jobs & kTickPeerUpkeep)
        m_links.services.PeerNetworkUpkeep();
    if (jobs & kTickSearch)
        m_links.services.SearchManagerTick();
    if (jobs & kTickChatLink)
        m_links.services.ChatLinkTick();
    if (jobs & kTickAttention)
        m_links.services.AttentionCheckUpload();
    if (jobs & kTickSync)
        m_links.services.SyncCheckPeriodic();
    // Must be reached on every path after the flag was set; a return added between the jobs would
    // stop all later ticks.
    m_bTickBusy = false;
}

void CVEXODlg::ReopenSavedPages()
{
    // Keeps firing until the right pane's window exists.
    if (!m_pRightPane || m_pRightPane->PaneWindow() == nullptr)
        return;
    // Killed only now that the window exists. Killing it earlier would end the waiting, and the
    // saved pages would not come back.
    KillTimer(kPageRestoreTimer);
    if (m_bSavedPagesReopened)
        return;
    // Set before the first page opens, so a second call that arrives while pages are opening
    // cannot open them again.
    m_bSavedPagesReopened = true;
    // The web pages open when the program last ended, once.
    // A page saved by an earlier version that cannot come back (a generated page of that run) is
    // left out rather than opened as an error.
    for (const QString& url : ReadSavedWebPages()) {
        if (CanReopenPage(url))
            m_pRightPane->OpenUrlInNewPage(url, false);
    }
    // The stored list is removed after it has been read, including the addresses that
    // CanReopenPage refused, so this list cannot reopen them at a later start.
    DeleteSavedWebPages();
    // The start page, when the user keeps one.
    const QString initPage = m_links.settings.GetInitPageURL();
    if (!initPage.isEmpty() && m_links.settings.GetInitPageUSE())
        m_pRightPane->OpenUrlInNewPage(initPage, true);
    // After an upgrade, the news of the new version.
    if (m_links.settings.GetUpgraded()) {
        const QString news = m_links.settings.GetUpdateNewsUrl();
        if (!news.isEmpty())
            m_pRightPane->OpenUrlInNewPage(news, true);
    }
}

// ---------------------------------------------------------------------------------------------
// Menus and commands

MenuItemModel CVEXODlg::BuildMainMenuModel() const
{
    // Filled anew each time the menu opens, so it reflects the current skin, style and splitter.
    // Without an inner splitter the style is 0. The help flag rests on the same address that
    // ShowHelp opens.
    MainMenuInput input;
    input.skins = FindSkinEntries(m_skinsFolder);
    input.skinsFolder = m_skinsFolder;
    input.currentSkin = GetSkinPath();
    input.styles = FindStyleEntries(m_styleFolder);
    input.styleFolder = m_styleFolder;
    input.currentStyle = m_links.settings.GetStyle();
    CSplitterCtrl* inner = m_pRightPane ? m_pRightPane->PostViewSplitter() : nullptr;
    input.innerSplitterStyle = inner ? inner->GetStyle() : 0;
    input.syncAvailable = m_links.services.SyncAvailable();
    input.helpAvailable = !HelpPageUrl().isEmpty();
    return BuildMainMenu(input);
}

void CVEXODlg::ShowMainMenu(int x, int y)
{
    if (GetPostView() == nullptr)
        return;
    // The model is kept beside the QMenu because DispatchMenuChoice looks up the chosen skin or
    // style in it after the menu has been deleted.
    const MenuItemModel model = BuildMainMenuModel();
    QMenu* menu = CreateMenuFromModel(model, this);
    CSkinMenu skin;
    skin.MakeOwnerDraw(menu);
    QAction* chosen = menu->exec(QPoint(x, y));
    // Read before the menu is deleted, since the action belongs to it. A menu closed without a
    // choice gives a null action and command 0.
    const int command = chosen ? chosen->property(kMenuCommandIdProperty).toInt() : 0;
    skin.Detach();
    delete menu;
    DispatchMenuChoice(command, model);
}

// Skin and style entries carry only a number, so their name is taken from the text of the menu
// entry with that number. Other choices are sent to this window as WM_COMMAND and take the same
// route through windowProc as other commands.
void CVEXODlg::DispatchMenuChoice(int command, const MenuItemModel& menu)
{
    switch (ClassifyMenuChoice(command)) {
        case MenuChoice::Nothing:
            return;
        case MenuChoice::Skin:
        case MenuChoice::Style: {
            const MenuItemModel* entry = menu.Find(command);
            if (entry == nullptr)
                return;
            if (ClassifyMenuChoice(command) == MenuChoice::Skin)
                ChangeSkin(entry->text);
            else
                ChangePostStyle(entry->text);
            return;
        }
        case MenuChoice::Command:
            platform::SendMessage(handle(), WM_COMMAND, MakeWParam(static_cast<unsigned>(command), 0), 0);
            return;
    }
}

void CVEXODlg::contextMenuEvent(QContextMenuEvent* event)
{
    ShowMainMenu(event->globalPos().x(), event->globalPos().y());
}

void CVEXODlg::ChangeSkin(const QString& name)
{
    if (name.isEmpty())
        return;
    const QString path = SkinPathForName(m_skinsFolder, name);
    SetSkinPath(path);
    if (!GetSkinManager()->ApplySkin(true))
        return;  // the skin in use stays, and so does the stored choice
    m_links.settings.SetSkinPath(path);
}

void CVEXODlg::ChangePostStyle(const QString& name)
{
    const QString path = StylePathForName(m_styleFolder, name);
    // Choosing the style already in use ends here and spares a rebuild of the page.
    if (path == m_links.settings.GetStyle())
        return;
    m_links.settings.SetStyle(path);
    // The style is loaded before RebuildPostPage, so the rebuilt page can use it. Without a post
    // view, the choice is only stored and loaded.
    LoadPostListStyle(path);
    if (GetPostView() && m_pRightPane)
        m_pRightPane->RebuildPostPage();
}

LRESULT CVEXODlg::OnTrayMenu(WPARAM, LPARAM)
{
    // The window is left where it is only when one of its child windows holds the mouse capture,
    // as during a drag, which activation could disturb. With no capture, or with capture held by
    // this window or by a foreign one, it comes to the front. OnTrayOpen applies the same rule.
    const WindowHandle capture = GetCapture();
    if (!(capture && IsWindowWithin(capture, handle()) && capture != handle())) {
        raise();
        activateWindow();
    }
    QMenu* menu = CreateMenuFromModel(BuildTrayMenu(), this);
    CSkinMenu skin;
    skin.MakeOwnerDraw(menu);
    QAction* chosen = menu->exec(QCursor::pos());
    const int command = chosen ? chosen->property(kMenuCommandIdProperty).toInt() : 0;
    skin.Detach();
    delete menu;
    // Posted, unlike the main menu's commands, so this handler returns before the command runs;
    // exit and the options dialog are among the choices. Command 0 means nothing was chosen.
    if (command != 0)
        platform::PostMessage(handle(), WM_COMMAND, MakeWParam(static_cast<unsigned>(command), 0), 0);
    return 0;
}

LRESULT CVEXODlg::OnTaskbarCreated(WPARAM, LPARAM)
{
    // A newly created taskbar does not keep the icons of the old one, so the program has to add
    // its icon again.
    if (m_pTrayIcon)
        m_pTrayIcon->ReAddIcon();
    return 0;
}

LRESULT CVEXODlg::OnInstanceProbe(WPARAM, LPARAM)
{
    // The reply is the message's own number, a value that a window which does not know the message
    // is unlikely to give.
    return static_cast<LRESULT>(WM_VEXO_INSTANCEPROBE);
}

void CVEXODlg::OnTrayOpen()
{
    // A window already on screen keeps its size and is only brought forward. Otherwise it returns
    // maximized or normal, depending on the flag kept from before it was hidden.
    if (!isVisible() || isMinimized()) {
        if (m_bOwnMaximized) {
            ToggleMaximize(true);
        } else {
            m_bShowAllowed = true;
            ShowRestoredNormal();
        }
    }
    const WindowHandle capture = GetCapture();
    if (!(capture && IsWindowWithin(capture, handle()) && capture != handle())) {
        raise();
        activateWindow();
    }
}

// Closing also ends the program when the tray area is missing, because a window hidden there could
// not be brought back by its icon. If no watch has been made yet, only the setting decides.
bool CVEXODlg::CloseEndsProgram() const
{
    if (m_links.settings.GetCloseButtonExit())
        return true;
    return m_trayWatch && !m_trayWatch->IsAvailable();
}

void CVEXODlg::OnCaptionClose()
{
    if (CloseEndsProgram()) {
        CloseFrame();
        return;
    }
    // Saved before minimizing, while geometry() is still the normal rectangle. In the maximized
    // state m_rcNormal already holds the right value and must not be overwritten.
    // OnCaptionMinimize does the same.
    if (!m_bOwnMaximized)
        m_rcNormal = geometry();
    // Only the tray icon is left.
    showMinimized();
    hide();
}

void CVEXODlg::OnCaptionMinimize()
{
    if (!m_bOwnMaximized)
        m_rcNormal = geometry();
    showMinimized();
}

void CVEXODlg::CloseFrame()
{
    m_links.services.RunCloseFrame();
}

void CVEXODlg::OpenOptions(int page)
{
    // The dialog is modal but messages still arrive while it is open, so the tray menu or a
    // notifier message could ask for it again. Such a request is dropped, and its page number with
    // it.
    if (m_bOptionsOpen)
        return;
    m_bOptionsOpen = true;
    // Remembered so that the open pages are told of the browser setting only if the dialog really
    // changed it.
    const int silent = m_links.settings.GetBrowserSilent();
    COptionDlg dialog(this);
    dialog.SetInitialPage(page);
    dialog.SetUseSync(m_links.settings.GetUseSync());
    dialog.SetPageFactory(
        OptionPageFactory(OptionPageLinks{.settings = m_links.settings,
                                          .network = m_links.optionNetwork,
                                          .notifier = m_links.notifier,
                                          .postStoreFolder = m_links.postStoreFolder,
                                          .desktop = m_links.services.OptionFieldDesktop()}));
    dialog.DoModal();
    if (m_links.settings.GetBrowserSilent() != silent && m_pRightPane)
        m_pRightPane->SetPagesSilent(m_links.settings.GetBrowserSilent() != 0);
    m_bOptionsOpen = false;
}

// Serves both WM_VEXO_NOTIFYOPTIONS and WM_VEXO_NOTIFIEROPTIONS; each opens the options dialog at
// page 4.
LRESULT CVEXODlg::OnNotifyOptions(WPARAM, LPARAM)
{
    OpenOptions(4);
    return 0;
}

void CVEXODlg::ShowHelp()
{
    if (const QString help = HelpPageUrl(); !help.isEmpty()) {
        m_links.services.OpenUrl(help, 1);
        return;
    }
    // F1 with no help page to open says so instead of doing nothing.
    constexpr int kNoHelpText = 52104;
    VexoMessageBox(LoadLangString(kNoHelpText), VMB_OK | VMB_ICONINFORMATION);
}

void CVEXODlg::OnAbout()
{
    CAboutDlg dialog(this);
    dialog.DoModal();
}

void CVEXODlg::OnSyncNow()
{
    m_account->SyncNow();
}

void CVEXODlg::OnShowDownloads()
{
    m_links.services.ShowDownloads();
}

void CVEXODlg::OnViewHorizontal()
{
    // The last argument selects the view: 2 for horizontal, 1 for vertical. WM_VEXO_FORWARDVIEW
    // has no entry in this class's message map, so it is left to the handlers that windowProc asks
    // first.
    platform::SendMessage(handle(), WM_VEXO_FORWARDVIEW, 0, 2);
}

void CVEXODlg::OnViewVertical()
{
    platform::SendMessage(handle(), WM_VEXO_FORWARDVIEW, 0, 1);
}

// The new and read commands are translated into the pane's own command ids and posted to its
// window, while import, export and restore call the pane directly. One handler serves twelve menu
// ids, which is why it is registered by range: that form passes the id along. Without a
// subscription pane the command is ignored.
void CVEXODlg::OnPaneCommand(UINT id)
{
    if (!m_pSubscriptionPane)
        return;
    IMainSubscriptionPane& pane = *m_pSubscriptionPane;
    int paneCommand = 0;
    switch (static_cast<int>(id)) {
        case ID_MENU_NEW_CHANNEL:
            paneCommand = ID_PANE_NEW_CHANNEL;
            break;
        case ID_MENU_NEW_GROUP:
            paneCommand = ID_PANE_NEW_GROUP;
            break;
        case ID_MENU_NEW_SCRAPBOX:
            paneCommand = ID_PANE_NEW_SCRAPBOX;
            break;
        case ID_MENU_NEW_KEYWORD:
            paneCommand = ID_PANE_NEW_KEYWORD;
            break;
        case ID_MENU_READ_ALL:
            paneCommand = ID_PANE_READ_ALL;
            break;
        case ID_MENU_READ_UNREAD:
            paneCommand = ID_PANE_READ_UNREAD;
            break;
        case ID_MENU_IMPORT_FILE:
            pane.ImportOpmlFile();
            return;
        case ID_MENU_IMPORT_URL:
            pane.ImportOpmlUrl();
            return;
        case ID_MENU_IMPORT_READER:
            pane.ImportFromFeedReaderService();
            return;
        case ID_MENU_IMPORT_BLOG:
            pane.ImportFromBlogService();
            return;
        case ID_MENU_EXPORT:
            pane.ShowOpmlExportDialog();
            return;
        case ID_MENU_RESTORE:
            pane.RestoreFromBackup();
            return;
        // Returning here keeps paneCommand from being posted as 0 for an id that has no
        // translation.
        default:
            return;
    }
    platform::PostMessage(SubscriptionPaneHandle(), WM_COMMAND,
                          MakeWParam(static_cast<unsigned>(paneCommand), 0), 0);
}

// ---------------------------------------------------------------------------------------------
// Message table

const MessageMap* CVEXODlg::messageMap() const
{
    using Map = MessageMapOf<CVEXODlg>;
    // Built on the first call and then shared, since the entries are member function pointers and
    // hold for any instance. Being static, it stays alive after the function returns, so its
    // address can be handed out. It starts from the base class's map, so the entries there remain
    // in effect.
    static const MessageMap map = [this] {
        Map m(platform::Window::messageMap());
        m.on(WM_TIMER, &CVEXODlg::OnTimer)
            .onCommand(ID_TRAY_OPTIONS, &CVEXODlg::OnOptions)
            .on(WM_SYSCOMMAND, &CVEXODlg::OnSysCommand)
            .onCommand(ID_MENU_OPTIONS, &CVEXODlg::OnOptions)
            .onCommand(ID_MENU_HELP, &CVEXODlg::ShowHelp);
        // The context menu's entries the subscription pane serves.
        for (int id : {ID_MENU_NEW_KEYWORD, ID_MENU_NEW_CHANNEL, ID_MENU_NEW_GROUP, ID_MENU_IMPORT_BLOG,
                       ID_MENU_IMPORT_FILE, ID_MENU_IMPORT_URL, ID_MENU_READ_ALL, ID_MENU_READ_UNREAD,
                       ID_MENU_NEW_SCRAPBOX, ID_MENU_IMPORT_READER, ID_MENU_EXPORT, ID_MENU_RESTORE})
            m.onCommandRange(id, id, &CVEXODlg::OnPaneCommand);
        m.onCommand(ID_MENU_EXIT, &CVEXODlg::OnExit)
            .onCommand(ID_MENU_SYNC, &CVEXODlg::OnSyncNow)
            .onCommand(ID_MENU_DOWNLOADS, &CVEXODlg::OnShowDownloads)
            .onCommand(ID_MENU_VIEW_HORIZONTAL, &CVEXODlg::OnViewHorizontal)
            .onCommand(ID_MENU_VIEW_VERTICAL, &CVEXODlg::OnViewVertical)
            .onCommand(ID_MENU_ABOUT, &CVEXODlg::OnAbout)
            .onCommand(ID_TRAY_OPEN_WINDOW, &CVEXODlg::OnTrayOpen)
            .onCommand(ID_TRAY_EXIT, &CVEXODlg::OnExit)
            .onCommandRange(ID_STYLE_FIRST, ID_STYLE_LAST, &CVEXODlg::OnMenuEntry)
            .onCommandRange(ID_SKIN_FIRST, ID_SKIN_LAST, &CVEXODlg::OnMenuEntry)
            .on(WM_VEXO_NOTIFYOPTIONS, &CVEXODlg::OnNotifyOptions)
            .on(WM_VEXO_TRAYMENU, &CVEXODlg::OnTrayMenu)
            .on(WM_VEXO_TASKBARCREATED, &CVEXODlg::OnTaskbarCreated)
            .on(WM_VEXO_INSTANCEPROBE, &CVEXODlg::OnInstanceProbe)
            .on(WM_VEXO_STARTUP, &CVEXODlg::OnStartup)
            .on(WM_VEXO_OPMLLOADED, &CVEXODlg::OnOpmlLoaded)
            .on(WM_VEXO_SKINCHANGED, &CVEXODlg::OnSkinChanged)
            .on(WM_VEXO_NOTIFIEROPTIONS, &CVEXODlg::OnNotifyOptions)
            .on(WM_VEXO_CLOSETAB, &CVEXODlg::OnCloseTabKey)
            .on(WM_VEXO_CYCLETAB, &CVEXODlg::OnCycleTabKey)
            .onCommand(ID_CAPTION_CLOSE, &CVEXODlg::OnCaptionClose)
            .onCommand(ID_CAPTION_MAXIMIZE, &CVEXODlg::OnCaptionMaximize)
            .onCommand(ID_CAPTION_MINIMIZE, &CVEXODlg::OnCaptionMinimize);
        return m.build();
    }();
    return &map;
}
