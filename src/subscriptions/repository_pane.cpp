// CRepositoryPane: set-up, layout, painting, buttons and help tips, keys, item notices.

#include "subscriptions/repository_pane.h"

#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "core/language_strings.h"
#include "feed/feed_messages.h"
#include "platform/device_context.h"
#include "platform/message_queue.h"
#include "subscriptions/channel_dialog_model.h"
#include "subscriptions/channel_login_dialog.h"
#include "subscriptions/dlg_opml_export.h"
#include "subscriptions/dlg_opml_import.h"
#include "subscriptions/opml_fetch.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QResizeEvent>

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

namespace pane_layout {

// The order here is the order on screen: OnSize uses each id's place in the list as its slot
// number. Without sync the menu button moves from slot 3 to slot 2, so no gap is left.
QList<int> ButtonRow(bool useSync)
{
    if (useSync)
        return {IDC_BTN_ADDCHANNEL, IDC_BTN_REFRESHALL, IDC_BTN_SYNC, IDC_BTN_MENU};
    return {IDC_BTN_ADDCHANNEL, IDC_BTN_REFRESHALL, IDC_BTN_MENU};
}

// The index is a slot in ButtonRow, counted from 0, not a control id. Each slot starts one button
// width plus one gap after the previous one.
QRect ButtonRect(int index)
{
    return QRect(kFirstButtonLeft + index * (kButtonWidth + kButtonGap), kButtonTop, kButtonWidth,
                 kButtonHeight);
}

QRect TreeRect(const QSize& client)
{
    // A QRect built from two points includes its bottom-right pixel, hence the extra 1. With a
    // client 300 wide and a right inset of 2, the last tree column is 297, which leaves columns
    // 298 and 299 free.
    return QRect(QPoint(kTreeLeft, kTreeTop),
                 QPoint(client.width() - kTreeRightInset - 1, client.height() - kTreeBottomInset - 1));
}

}  // namespace pane_layout

namespace {

// The buttons in the order of CRepositoryPane::m_buttons.
constexpr std::array<int, 8> kButtonIds = {IDC_BTN_ADDCHANNEL, IDC_BTN_REFRESHALL, IDC_BTN_SYNC,
                                           IDC_BTN_MENU,       IDC_BTN_ADDSCRAP,   IDC_BTN_ADDKEYWORD,
                                           IDC_BTN_HELP,       IDC_BTN_REGISTER};
// Paired by index with kButtonIds in the constructor, so the two lists must be changed together.
// The bytes are read as UTF-8.
const char* const kButtonCaptions[8] = {"채널추가",    "새로고침",    "동기화", "메뉴",
                                        "스크랩 추가", "키워드 추가", "도움말", "등록"};

// An index for the skin's GetColor, not a colour. It fills both the pane and the tree's empty
// area, so the two match.
constexpr int kPaneBackground = 44;
constexpr int kPartBandLeft = 113;
constexpr int kPartBandMiddle = 114;
constexpr int kPartBandRight = 115;

constexpr int IDS_TIP_SCRAPBOX = 51674;

// Gives a null image when there is no skin manager, so callers test isNull() before drawing and
// can still use its width, which is then 0.
const QImage& Part(int part)
{
    // Static because the function returns a reference, which must outlive the call.
    static const QImage empty;
    CSkinManager* skins = GetSkinManager();
    return skins != nullptr ? skins->GetPart(part)->image() : empty;
}

}  // namespace

CRepositoryPane::CRepositoryPane(QWidget* parent, const RepositoryLinks& links, const PaneLinks& paneLinks)
    : platform::Window(parent), m_paneLinks(paneLinks)
{
    setControlId(131);
    m_tree = new CRepositoryTree(this);
    m_tree->setControlId(IDC_REPOSITORY_TREE);
    // The repository takes the tree by reference, so the tree has to exist first. The tree is then
    // given its pointer back to the repository.
    m_repository = std::make_unique<CDlg_Repository>(*m_tree, links);
    m_tree->SetRepository(m_repository.get());
    // Each fetch's start and end come here: the tree marks the channel and counts the running
    // fetches, and that count lets the queue start the next ones.
    links.feedQueue.SetNotifyWindow(handle());
    m_tree->SetShowPostsHandler([this](HTREEITEM item) { ShowItemPosts(item, 0, 1, 0); });
    m_tree->SetInformWindow(m_paneLinks.informWindow);
    // Lets eventFilter see key presses while the tree has the focus, before the tree handles them
    // itself.
    m_tree->installEventFilter(this);
    m_channelDialog =
        m_paneLinks.channelDialog(*m_repository, this, [this](QWidget*) { return OnNewGroup(); });
    for (size_t i = 0; i < kButtonIds.size(); ++i) {
        auto* button = new CHoverButton(this);
        button->Create(QString::fromUtf8(kButtonCaptions[i]), QRect(), this, kButtonIds[i]);
        m_buttons[i] = button;
    }
    // Comes last because it looks up buttons by id and uses the repository and tree made above.
    OnInitDialog();
}

CRepositoryPane::~CRepositoryPane()
{
    KillTimer(REPOSITORY_SAVE_TIMER);
    KillTimer(REPOSITORY_NOTICE_TIMER);
    // The import wizard this pane opened asks the pane for everything: it goes first.
    CDlg_OpmlImport* wizard = ImportWizard();
    // Only a wizard linked to this very pane is deleted; one that was opened for another pane is
    // left alone.
    if (wizard != nullptr && m_importLink != nullptr && wizard->ImportPane() == m_importLink.get())
        delete wizard;
    // So does an export dialog filled from this pane's records.
    CDlg_OpmlExport* exporter = OpenExportDialog();
    if (exporter != nullptr && exporter->Repository() == m_repository.get())
        delete exporter;
    m_webImportQueue.clear();
    m_webImport.reset();
    // The records are saved while the tree still exists.
    m_repository.reset();
}

// The map is built on the first call and shared by every pane, which works because it holds member
// pointers and no instance. It extends the base window's map.
const platform::MessageMap* CRepositoryPane::messageMap() const
{
    static const platform::MessageMap map =
        platform::MessageMapOf<CRepositoryPane>(Window::messageMap())
            .on(platform::WM_TIMER, &CRepositoryPane::OnTimer)
            .on(WM_VEXO_SKINCHANGED, &CRepositoryPane::OnSkinChanged)
            .on(WM_VEXO_SYNCBUSY, &CRepositoryPane::OnSyncBusy)
            .on(WM_VEXO_OPENCHANNELPAGE, &CRepositoryPane::OnOpenChannelPageMessage)
            .on(WM_VEXO_REGISTERCHANNEL, &CRepositoryPane::OnRegisterChannel)
            .on(WM_VEXO_FEEDLOGIN, &CRepositoryPane::OnFeedLogin)
            .on(platform::WM_COMMAND, &CRepositoryPane::OnCommandMessage)
            .build();
    return &map;
}

// The repository gets the first chance at a message, and the base window handles what it leaves.
// The pointer is null early in the constructor and also while the destructor's reset() runs, so
// messages arriving then go straight to the base.
LRESULT CRepositoryPane::defWindowProc(platform::UINT message, WPARAM wParam, LPARAM lParam)
{
    bool handled = false;
    const LRESULT result =
        m_repository != nullptr ? m_repository->HandleMessage(message, wParam, lParam, handled) : 0;
    return handled ? result : Window::defWindowProc(message, wParam, lParam);
}

// Relies on m_buttons having the same order as kButtonIds. An unknown id gives null, and callers
// here use the result untested, so they must pass ids from that list.
CHoverButton* CRepositoryPane::Button(int id) const
{
    for (size_t i = 0; i < kButtonIds.size(); ++i) {
        if (kButtonIds[i] == id)
            return m_buttons[i];
    }
    return nullptr;
}

void CRepositoryPane::OnInitDialog()
{
    // Has to be set before the OnSize call at the end, which does nothing until the flag is true.
    m_initialised = true;
    IRepositorySettings& settings = m_repository->Links().settings;
    m_useSync = settings.UseSync();

    m_tree->SetTimer(repos_tree::kAnimationTimer, repos_tree::kAnimationPeriodMs);

    // These four are created but are not in ButtonRow, so OnSize never gives them a position.
    for (int id : {IDC_BTN_HELP, IDC_BTN_ADDKEYWORD, IDC_BTN_REGISTER, IDC_BTN_ADDSCRAP})
        Button(id)->hide();
    Button(IDC_BTN_SYNC)->setVisible(m_useSync);
    for (int id : pane_layout::ButtonRow(m_useSync)) {
        CHoverButton* button = Button(id);
        button->SetDrawBorder(false);
        button->ShowText(false);
        button->SetFocusRect(true, 0);
    }
    ApplySkinImages();

    m_helpTip.Create(this);
    m_helpTip.SetDelayTime(PPTOOLTIP_TIME_AUTOPOP, 8000);
    m_helpTip.SetDelayTime(PPTOOLTIP_TIME_INITIAL, 400);
    m_helpTip.SetMaxTipWidth(300);
    m_helpTip.AddTool(Button(IDC_BTN_REFRESHALL), LoadLangString(51756) + LoadLangString(51757));
    // The sync tip is added only when its button is visible, following the same flag as the
    // layout.
    if (m_useSync)
        m_helpTip.AddTool(Button(IDC_BTN_SYNC), LoadLangString(51758) + LoadLangString(51759));
    m_helpTip.AddTool(Button(IDC_BTN_ADDCHANNEL), LoadLangString(51760) + LoadLangString(51761));
    m_helpTip.AddTool(Button(IDC_BTN_MENU), LoadLangString(51762) + LoadLangString(51763));
    Button(IDC_BTN_ADDSCRAP)->setToolTip(LoadLangString(IDS_TIP_SCRAPBOX));

    m_noticeTip.Create(this);
    // The notice is hidden by the pane's own timer, never by the tip's.
    m_noticeTip.SetDelayTime(PPTOOLTIP_TIME_AUTOPOP, 0);

    SetTimer(REPOSITORY_SAVE_TIMER, REPOSITORY_SAVE_PERIOD_MS);
    m_paneLinks.mainWindow.SetSettingsNotifyWindow(handle());
    OnSize();
}

// Runs at set-up and again on each skin change, so it must stay repeatable. Without a skin manager
// the buttons and tree keep their present look.
void CRepositoryPane::ApplySkinImages()
{
    CSkinManager* skins = GetSkinManager();
    if (skins == nullptr)
        return;
    const std::pair<int, int> images[] = {
        {IDC_BTN_ADDCHANNEL, 116}, {IDC_BTN_REFRESHALL, 117}, {IDC_BTN_SYNC, 118}, {IDC_BTN_MENU, 119}};
    for (const auto& [id, part] : images)
        Button(id)->SetImages(skins->GetPart(part), 1, 2, -1, pane_layout::kButtonWidth,
                              pane_layout::kButtonHeight);
    QPalette palette = m_tree->viewport()->palette();
    // A COLORREF keeps red in its low byte while QRgb keeps blue there. Unconverted, 0x0000FF
    // would turn from red into blue.
    palette.setColor(QPalette::Base,
                     QColor::fromRgb(platform::QRgbFromColorRef(skins->GetColor(kPaneBackground))));
    m_tree->viewport()->setPalette(palette);
}

void CRepositoryPane::resizeEvent(QResizeEvent* event)
{
    Window::resizeEvent(event);
    OnSize();
}

void CRepositoryPane::OnSize()
{
    // A resize can arrive while the constructor is still running, before the tree and buttons
    // exist.
    if (!m_initialised)
        return;
    const QList<int> row = pane_layout::ButtonRow(m_useSync);
    for (int i = 0; i < row.size(); ++i)
        Button(row[i])->setGeometry(pane_layout::ButtonRect(i));
    m_tree->setGeometry(pane_layout::TreeRect(size()));
    for (int id : row)
        Button(id)->update();
    update();
}

void CRepositoryPane::paintEvent(QPaintEvent*)
{
    // The picture is put together in an off-screen bitmap and copied in one step, so the
    // background fill never shows through as flicker. The inner block ends the buffer's device
    // context before its image is read.
    platform::Bitmap buffer(width(), height());
    {
        platform::DeviceContext dc(buffer);
        CSkinManager* skins = GetSkinManager();
        dc.fillSolidRect(rect(),
                         skins != nullptr ? skins->GetColor(kPaneBackground) : platform::RGB(255, 255, 255));
        const QImage& left = Part(kPartBandLeft);
        const QImage& middle = Part(kPartBandMiddle);
        const QImage& right = Part(kPartBandRight);
        if (!left.isNull())
            dc.bitBlt(0, 0, left.width(), left.height(), left, 0, 0, platform::SRCCOPY);
        // The middle part is stretched over what the two ends leave. In a pane 300 wide with ends
        // of 10 and 20, it covers 270 pixels from x = 10. A missing end counts as 0 wide; in a
        // pane too narrow for both ends the middle is skipped.
        const int middleWidth = width() - left.width() - right.width();
        if (!middle.isNull() && middleWidth > 0)
            dc.stretchBlt(left.width(), 0, middleWidth, pane_layout::kBandHeight, middle, 0, 0,
                          middle.width(), middle.height(), platform::SRCCOPY);
        if (!right.isNull())
            dc.bitBlt(width() - right.width(), 0, right.width(), right.height(), right, 0, 0,
                      platform::SRCCOPY);
    }
    platform::DeviceContext screen(this);
    screen.bitBlt(0, 0, width(), height(), buffer.image(), 0, 0, platform::SRCCOPY);
}

LRESULT CRepositoryPane::OnSkinChanged(WPARAM, LPARAM)
{
    ApplySkinImages();
    // The tree is told separately, because this handler itself only renews the button images and
    // the tree's background colour.
    platform::SendMessage(m_tree->handle(), WM_VEXO_SKINCHANGED, 0, 0);
    update();
    return 0;
}

LRESULT CRepositoryPane::OnTimer(WPARAM id, LPARAM)
{
    // The notice timer is stopped on its first tick, so it acts as a one-shot. Every other timer
    // id, including the save timer, goes to the repository.
    if (static_cast<int>(id) == REPOSITORY_NOTICE_TIMER) {
        KillTimer(REPOSITORY_NOTICE_TIMER);
        m_noticeTip.HideTooltip();
        return 0;
    }
    m_repository->OnTimer(static_cast<int>(id));
    return 0;
}

LRESULT CRepositoryPane::OnSyncBusy(WPARAM busy, LPARAM)
{
    Button(IDC_BTN_SYNC)->setEnabled(busy == 0);
    return 0;
}

LRESULT CRepositoryPane::OnOpenChannelPageMessage(WPARAM item, LPARAM)
{
    OnOpenChannelPage(static_cast<HTREEITEM>(item));
    return 0;
}

LRESULT CRepositoryPane::OnRegisterChannel(WPARAM text, LPARAM)
{
    // The address travels as NUL-terminated UTF-16 characters, copied during the call.
    const auto* characters = reinterpret_cast<const char16_t*>(text);
    // A null pointer becomes an empty address, so the dialog still opens.
    return RunChannelDialog(kModeNewChannel,
                            characters != nullptr ? QString::fromUtf16(characters) : QString(), true);
}

// wParam is a record id, or 0 for a feed without a record; lParam points to a TextTriple that is
// both input and output and must stay alive while the dialog runs. Returns 1 with the login filled
// in, or 0 otherwise. A refused dialog clears both fields, but an unknown record id returns before
// they are touched.
LRESULT CRepositoryPane::OnFeedLogin(WPARAM wParam, LPARAM lParam)
{
    auto* credentials = reinterpret_cast<TextTriple*>(lParam);
    if (credentials == nullptr)
        return 0;
    const auto id = static_cast<int32_t>(wParam);
    QString title;
    if (id != 0) {
        RecordPtr record;
        if (!m_repository->GetItem(id, record))
            return 0;
        title = record->title;
    } else {
        title = credentials->url.isEmpty() ? LoadLangString(IDS_LOGIN_TITLE) : credentials->url;
    }
    QString user = credentials->authId;
    QString password;
    // A channel deleted while its dialog is open no longer waits for an answer.
    QPointer<CRepositoryPane> self(this);
    // The QPointer turns null if the pane is destroyed while the dialog is open, and it is tested
    // before m_repository is reached through it. With id 0 there is no record to look for, so only
    // the pane has to survive.
    auto stillWanted = [self, id] {
        RecordPtr record;
        return self != nullptr && (id == 0 || self->m_repository->GetItem(id, record));
    };
    CDlg_ChannelLogin::SetCascadeBounds(window());
    // After this call only locals and the credentials are used, not members, since the pane may be
    // gone by then.
    if (RunChannelLoginDialog(window(), title, user, password, stillWanted)) {
        credentials->authId = user;
        credentials->authPasswd = password;
        return 1;
    }
    credentials->authId.clear();
    credentials->authPasswd.clear();
    return 0;
}

// ---- keys ----

bool CRepositoryPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_tree && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Returning true keeps the key from the tree. Keys that PreTranslateKey declines, such as
        // Up and Down, go on to the tree's own handling.
        if (PreTranslateKey(key->key(), key->modifiers()))
            return true;
    }
    return Window::eventFilter(watched, event);
}

bool CRepositoryPane::PreTranslateKey(int key, Qt::KeyboardModifiers modifiers)
{
    const HTREEITEM selected = m_tree->GetSelectedItem();
    switch (key) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            // Shift+Tab may be reported as Backtab or as Tab with the Shift modifier, so both
            // forms go backwards.
            if (key == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier) != 0)
                m_paneLinks.views.FocusPrevious();
            else
                m_paneLinks.views.FocusNext();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            ShowItemPosts(selected, 0, 1, 0);
            return true;
        case Qt::Key_Right: {
            if (selected == 0)
                return true;
            const int32_t id = m_tree->GetItemData(selected);
            // If the channel is already on show, only the focus moves and its posts are not
            // requested again. Otherwise an item with a parent is shown first and then focused. A
            // top-level item does nothing, though the key is still consumed.
            if (m_paneLinks.views.ChannelOnShow() == id && id != 0) {
                m_paneLinks.views.FocusPostList();
            } else if (m_tree->GetParentItem(selected) != 0) {
                ShowItemPosts(selected, 1, 1, 0);
                m_paneLinks.views.FocusPostList();
            }
            return true;
        }
        case Qt::Key_Escape:
            return true;
        case Qt::Key_Delete:
            // With nothing selected the current item would fall back to the first group, which
            // the user never pointed at.
            if (selected != 0) {
                // The delete command works on the context item, so the selection is copied there
                // first.
                m_contextItem = selected;
                OnDeleteCommand();
            }
            return true;
        case Qt::Key_F2: {
            CRefPtr<CRSSChannel> record;
            if (selected != 0 && m_repository->GetItem(m_tree->GetItemData(selected), record) &&
                (record->flags & RCF_NORENAME) == 0)
                m_tree->EditLabel(selected, false);
            return true;
        }
        case Qt::Key_F9:
            RefreshAll();
            return true;
        default:
            return false;
    }
}

// ---- notices ----

QString CRepositoryPane::NoticeText(int kind)
{
    // The heading leaves the table, row and second cell open; the text added for each kind must
    // close them. An unknown kind returns an empty string, which ShowItemNotice takes as nothing
    // to show.
    const QString head = QStringLiteral(
        "<table><tr><td><br><icon idres=723 width=30 height=30></td><td><h2>알  림                   </h2>"
        "<right><a><icon idres=720 width=16 height=16 style=g hotstyle></a></right><br>");
    if (kind == 1)
        return head + QStringLiteral(
                          "<center><hr color=#CCCCCC></center><br><h6>검색 채널에서 새로고침을 하면<br>새로 "
                          "갱신된 검색 결과를 받아 옵니다.</h6></td></tr></table>");
    if (kind == 2)
        return head + QStringLiteral(
                          "<center><hr color=#CCCCCC></center><br><h6>해당 포스트가 보관함에 "
                          "저장되었습니다.</h6></td></tr></table>");
    return QString();
}

void CRepositoryPane::ShowItemNotice(int32_t id, int kind)
{
    const HTREEITEM item = m_tree->FindItemById(id);
    const QString text = NoticeText(kind);
    if (item == 0 || text.isEmpty())
        return;
    // Selected before the label is measured, so any scrolling this causes is already in the
    // rectangle.
    m_tree->SelectItem(item);
    const QRect label = m_tree->GetLabelRect(item);
    // The label rectangle is in viewport coordinates while the tip is placed on the screen, so the
    // point is mapped through the viewport, not the tree, whose origin may differ.
    const QPoint at = m_tree->viewport()->mapToGlobal(label.topLeft()) + QPoint(5, 6);
    m_noticeTip.ShowHelpTooltip(at, text);
    SetTimer(REPOSITORY_NOTICE_TIMER, REPOSITORY_NOTICE_MS);
}

void CRepositoryPane::StampNoticeTick()
{
    m_repository->StampNoticeTick();
}

void CRepositoryPane::contextMenuEvent(QContextMenuEvent* event)
{
    ShowContextMenu(event->globalPos());
}
