#include "views/dlg_browser.h"

#include "core/language_string_table.h"
#include "core/language_strings.h"
#include "core/vexo_messages.h"
#include "platform/clock.h"
#include "platform/key_state.h"
#include "platform/message_queue.h"
#include "views/dlg_browser_host.h"
#include "views/link_action.h"
#include "views/vexo_external.h"

#include <QResizeEvent>
#include <QWebEngineHistory>
#include <utility>

namespace {

// The notice above a page the program stopped for what it cost.
constexpr int IDS_PAGE_STOPPED = 52110;

constexpr platform::UINT WM_SETFOCUS = 0x0007;

}  // namespace

// Counts a handler of the page under way; the page released meanwhile goes once the outermost
// one has returned.
class CBrowserHandlerDepth {
public:
    explicit CBrowserHandlerDepth(CDlg_Browser* page) : m_page(page) { ++m_page->m_handlerDepth; }
    ~CBrowserHandlerDepth()
    {
        if (--m_page->m_handlerDepth == 0 && m_page->m_released)
            m_page->deleteLater();
    }
    CBrowserHandlerDepth(const CBrowserHandlerDepth&) = delete;
    CBrowserHandlerDepth& operator=(const CBrowserHandlerDepth&) = delete;

private:
    CDlg_Browser* m_page;
};

CBrowserHost* GetBrowserHost()
{
    return CProgramObject<CBrowserHost>::Held();
}

platform::WindowHandle BrowserHostMainWindow()
{
    const CBrowserHost* host = GetBrowserHost();
    return host ? host->GetMainWindow() : platform::WindowHandle();
}

CDlg_Browser::CDlg_Browser(QWidget* parent, const QString& key) : platform::Window(parent), m_key(key)
{
    hide();
}

CDlg_Browser::~CDlg_Browser()
{
    if (m_mainWindow)
        platform::SendMessage(m_mainWindow, WM_SETFOCUS, 0, 0);
    m_destroyed = true;
    if (m_browser)
        m_browser->setEvents(nullptr);
}

uint32_t& CDlg_Browser::LastPageCommandTick()
{
    static uint32_t tick = 0;
    return tick;
}

bool CDlg_Browser::Create(QWidget* parent, const QString& key)
{
    m_key = key;
    if (parent != parentWidget())
        setParent(parent);
    hide();
    return OnInitDialog();
}

bool CDlg_Browser::OnInitDialog()
{
    const platform::WindowHandle main = BrowserHostMainWindow();
    if (!main)
        return false;
    m_mainWindow = main;
    if (!m_browser) {
        m_browser = new platform::BrowserView(this);
        m_browser->setObjectName(QStringLiteral("browser"));
        m_browser->setEvents(this);
        // An installed translation may not know the notice yet: the program's own words speak then.
        QString notice = LoadLangString(IDS_PAGE_STOPPED);
        m_browser->SetStoppedNotice(notice.isEmpty() ? LoadProgramString(IDS_PAGE_STOPPED) : notice);
    }
    m_browser->setGeometry(rect());
    hide();
    m_ready = true;
    return true;
}

void CDlg_Browser::resizeEvent(QResizeEvent* event)
{
    platform::Window::resizeEvent(event);
    if (m_browser)
        m_browser->setGeometry(rect());
}

void CDlg_Browser::Navigate(const QString& url)
{
    TakenElsewhere();
    if (m_browser)
        m_browser->Navigate(url);
}

void CDlg_Browser::TakenElsewhere()
{
    // What the page before did with its boxes does not count against the next one, and a page
    // that was stopped is left without its leave-page question.
    m_leaveWithoutAsking = m_boxes.IsStopped();
    m_boxes.Reset();
}

void CDlg_Browser::WarmUp(const QString& url)
{
    if (!GetBrowser())
        return;
    m_warmUp = WarmUpState::Loading;
    Navigate(url);
}

void CDlg_Browser::EndWarmUp()
{
    if (m_warmUp == WarmUpState::None)
        return;
    m_warmUp = WarmUpState::Forgetting;
    m_location.clear();
    m_title.clear();
    m_feedFound = false;
    m_feedUrl.clear();
    m_backEnabled = false;
    m_forwardEnabled = false;
}

void CDlg_Browser::GoBack()
{
    if (!m_browser)
        return;
    if (m_browser->CanGoBack())
        TakenElsewhere();
    m_browser->back();
}

void CDlg_Browser::GoForward()
{
    if (!m_browser)
        return;
    if (m_browser->CanGoForward())
        TakenElsewhere();
    m_browser->forward();
}

void CDlg_Browser::Stop()
{
    if (m_browser)
        m_browser->stop();
}

void CDlg_Browser::Refresh()
{
    if (m_browser && !m_browser->LocationUrl().isEmpty()) {
        TakenElsewhere();
        m_browser->reload();
    }
}

void CDlg_Browser::SetPagingMode(int mode)
{
    m_pagingMode = mode;
    if (mode != PAGING_WEB)
        m_divertLinks = false;
}

void CDlg_Browser::DestroyBrowserControl()
{
    if (!m_browser)
        return;
    std::exchange(m_browser, nullptr)->Dispose();
}

void CDlg_Browser::Release()
{
    m_owner = nullptr;
    if (m_handlerDepth == 0) {
        DestroyBrowserControl();
        delete this;
        return;
    }
    // The view stays with the page until the handler has returned; it reports nothing more.
    m_released = true;
    if (m_browser)
        m_browser->setEvents(nullptr);
    hide();
}

bool CDlg_Browser::IsSubscriptionSingleTab() const
{
    CBrowserHost* host = GetBrowserHost();
    return m_pagingMode != PAGING_WEB && host && host->SrcviewSingleTab();
}

bool CDlg_Browser::IsActiveOwnerPage() const
{
    return m_owner && m_owner->HasToolbar() && m_owner->IsActivePage(this);
}

int CDlg_Browser::HandleLinkAction(const QString& url)
{
    LinkActionContext context;
    context.mainWindow = BrowserHostMainWindow();
    context.page = handle();
    context.fromProgramPage = m_browser && m_browser->IsProgramPage();
    context.userClick = m_browser && m_browser->IsNavigationByClick();
    context.userStarted = m_userInput.Holds();
    context.boxes = &m_boxes;
    return ::HandleLinkAction(url, context);
}

bool CDlg_Browser::BeforeNavigate(const QString& url, bool topLevel)
{
    const CBrowserHandlerDepth depth(this);
    if (HandleLinkAction(url)) {
        EndLoopingScripts();
        return true;
    }
    const bool userInput = m_userInput.Holds();
    NavigateState state;
    state.divertLinks = m_divertLinks;
    state.userInput = userInput;
    state.pagingMode = m_pagingMode;
    state.popupGuard = m_popupGuard;
    const NavigateDecision decision = DecideBeforeNavigate(url, state);
    if (decision.countInterest)
        CountClickInterest();
    if (decision.openInPanel && m_mainWindow) {
        const QString text = url;
        platform::SendMessage(m_mainWindow, WM_VEXO_OPENURL, reinterpret_cast<platform::WPARAM>(text.utf16()),
                              IsSubscriptionSingleTab() ? 1 : 0);
    }
    if (decision.setDivert)
        m_divertLinks = true;
    // A link the user clicked takes the page to another one, whose boxes count afresh.
    if (topLevel && userInput && !decision.cancel)
        m_boxes.Reset();
    m_userInput.Clear();
    return decision.cancel;
}

platform::BrowserEvents::NewWindowAnswer CDlg_Browser::NewWindow(const QString& url,
                                                                 platform::BrowserView*& target)
{
    const CBrowserHandlerDepth depth(this);
    NewWindowAnswer answer = NewWindowAnswer::SeparateWindow;
    if (HandleLinkAction(url)) {
        answer = NewWindowAnswer::Cancel;
    } else {
        CBrowserHost* host = GetBrowserHost();
        NewWindowState state;
        state.popupGuard = m_popupGuard;
        state.blockPopup = host && host->BlockPopup();
        state.userInput = m_userInput.Holds();
        state.destroyed = m_destroyed || m_released;
        state.shiftDown = platform::GetKeyState(platform::VK_SHIFT) < 0;
        state.hasMainWindow = static_cast<bool>(m_mainWindow);
        state.webPage = m_browser && !m_browser->IsProgramPage();
        state.userInitiated = m_browser && m_browser->IsNavigationByClick();
        switch (DecideNewWindow(state)) {
            case NewWindowChoice::Block:
                answer = NewWindowAnswer::Cancel;
                break;
            case NewWindowChoice::AskMainWindow: {
                // The main window answers with the view of the web tab that shows the new window.
                const platform::LRESULT result = platform::SendMessage(m_mainWindow, WM_VEXO_NEWWINDOW,
                                                                       IsSubscriptionSingleTab() ? 1 : 0, 0);
                if (result) {
                    target = reinterpret_cast<platform::BrowserView*>(result);
                    answer = NewWindowAnswer::OpenIn;
                }
                break;
            }
            case NewWindowChoice::SeparateWindow:
                break;
        }
    }
    --m_popupGuard;
    m_userInput.Clear();
    return answer;
}

void CDlg_Browser::NavigateComplete(const QString& url)
{
    (void)url;
    if (!m_browser)
        return;
    m_topLevelPending = true;
    const QString location = m_browser->LocationUrl();
    if (m_warmUp == WarmUpState::Forgetting && location != m_warmUpLocation) {
        // Before the view tells its back and forward state for this page.
        m_warmUp = WarmUpState::None;
        m_warmUpLocation.clear();
        m_browser->history()->clear();
    }
    if (location == m_location)
        return;
    m_location = location;
    m_leaveWithoutAsking = false;
    if (IsActiveOwnerPage()) {
        m_owner->ShowPageLocation(m_location, false);
        m_owner->EnableAddFeedButton(true, false);
    }
}

void CDlg_Browser::DocumentComplete(const QString& url)
{
    (void)url;
    if (!m_topLevelPending)
        return;
    m_topLevelPending = false;
    if (m_warmUp == WarmUpState::Loading) {
        m_warmUp = WarmUpState::Shown;
        m_warmUpLocation = m_location;
        return;
    }
    if (m_pagingMode != PAGING_WEB) {
        m_wheel.ResetCountdown();
        return;
    }
    if (DiscoverFeed() && IsActiveOwnerPage())
        m_owner->EnableAddFeedButton(true, true);
}

void CDlg_Browser::TitleChange(const QString& title)
{
    if (m_key.isEmpty() || (m_pageFlags & PAGEFLAG_KEEPTITLE))
        return;
    m_title = title;
    if (m_owner)
        m_owner->SetTabTitle(m_key, m_title);
}

void CDlg_Browser::StatusTextChange(const QString& text)
{
    if (m_destroyed || !m_owner || !m_mainWindow || !isVisible())
        return;
    if (CBrowserHost* host = GetBrowserHost())
        host->SetStatusText(StatusTextForPage(text));
}

void CDlg_Browser::CommandStateChange(int command, bool enable)
{
    if (command == 2)
        m_backEnabled = enable;
    else if (command == 1)
        m_forwardEnabled = enable;
    else
        return;
    if (!IsActiveOwnerPage())
        return;
    if (command == 2)
        m_owner->EnableBackButton(enable);
    else
        m_owner->EnableForwardButton(enable);
}

void CDlg_Browser::DownloadBegin()
{
    if (IsActiveOwnerPage())
        m_owner->EnableStopButton(true);
}

void CDlg_Browser::DownloadComplete()
{
    if (IsActiveOwnerPage())
        m_owner->EnableStopButton(false);
}

void CDlg_Browser::WindowClosing()
{
    const platform::WindowHandle parent = parentHandle();
    if (parent)
        platform::PostMessage(parent, WM_VEXO_CLOSEPAGE, handle().toParam(), 0);
}

void CDlg_Browser::UserInput(Input input)
{
    switch (input) {
        case Input::LeftButtonUp:
        case Input::Enter:
            m_userInput.Note();
            m_boxes.UserInput();
            m_inputSeenByView = true;
            break;
        case Input::PageBegins:
            // The page's own word that the user's input reached it: a box it asks for now
            // answers that input, also where the view did not see the input go by. Where it did,
            // the box is granted already (and may be taken already: the word can come after the
            // page's box, by another way).
            m_userInput.Begin();
            if (!m_inputSeenByView)
                m_boxes.UserInput();
            m_inputSeenByView = false;
            break;
        case Input::PageEnds:
            m_userInput.End();
            break;
        case Input::RightButtonUp:
            // A right click opens the engine's menu; what the user picks there comes as a click of
            // its own.
            break;
    }
}

bool CDlg_Browser::BrowserCommandKey(int key)
{
    if (!m_browser)
        return false;
    switch (key) {
        case 0xA6:
            GoBack();
            return true;
        case 0xA7:
            GoForward();
            return true;
        case 0xA8:
            Refresh();
            return true;
        case 0xA9:
            Stop();
            return true;
        case 0x20:
            if (!m_backEnabled)
                return false;
            GoBack();
            return true;
        case 0x40:
            if (!m_forwardEnabled)
                return false;
            GoForward();
            return true;
        default:
            return false;
    }
}

void CDlg_Browser::FocusAddressKey()
{
    const platform::WindowHandle main = BrowserHostMainWindow();
    if (main)
        platform::SendMessage(main, WM_VEXO_FOCUSADDRESS, 0, 0);
}

void CDlg_Browser::Wheel(int delta)
{
    OnMouseWheelPaging(delta);
}

void CDlg_Browser::OnMouseWheelPaging(int delta)
{
    CBrowserHost* host = GetBrowserHost();
    CWheelPager::Input input;
    input.delta = delta;
    input.pagingMode = m_pagingMode;
    input.useWheelScroll = host && host->UseWheelScroll();
    input.ctrlDown = platform::GetAsyncKeyState(platform::VK_CONTROL) < 0;
    if (!input.ctrlDown && (m_pagingMode == PAGING_POST || m_pagingMode == PAGING_LIST)) {
        input.atBottom = delta < 0 && IsScrolledToBottom();
        input.atTop = delta > 0 && IsScrolledToTop();
    }
    input.hasMainWindow = static_cast<bool>(BrowserHostMainWindow());
    input.now = platform::GetTickCount();
    const platform::UINT message = m_wheel.OnWheel(input, LastPageCommandTick());
    if (message)
        platform::SendMessage(BrowserHostMainWindow(), message, 0, 0);
}

int CDlg_Browser::ScriptMessage(const QString& text, const QString& caption, unsigned type)
{
    const CBrowserHandlerDepth depth(this);
    CBrowserHost* host = GetBrowserHost();
    // No box can be shown, or the page has raised boxes one after another: an alert goes unseen
    // and a confirm counts as cancelled.
    if (!host || m_silent || m_released || !m_boxes.Open(m_userInput.Holds())) {
        EndLoopingScripts();
        return 2;
    }
    const int result = host->ScriptMessageBox(text, caption, type);
    m_boxes.Close();
    // The page was let go of while its box was open (its tab closed, the program ended): the box
    // counts as not answered.
    return m_released ? 2 : result;
}

void CDlg_Browser::ScriptPrompt(const QString& text, const QString& caption)
{
    (void)text;
    (void)caption;
    const CBrowserHandlerDepth depth(this);
    // No box of the program takes a text, so the prompt goes unanswered; a page that keeps asking
    // is counted, stopped and ended as one that keeps raising boxes.
    if (m_boxes.Open(m_userInput.Holds()))
        m_boxes.Close();
    EndLoopingScripts();
}

bool CDlg_Browser::LeavePage(const QString& text, const QString& caption)
{
    // The user's own going elsewhere leaves a page the guard stopped without asking: its refused
    // question must not hold the tab.
    if (m_leaveWithoutAsking || m_boxes.IsStopped() || m_released)
        return true;
    return ScriptMessage(text, caption, 0x21) == 1;
}

void CDlg_Browser::EndLoopingScripts()
{
    if (m_boxes.IsLooping() && m_browser && !m_browser->ScriptsEnded())
        m_browser->EndScripts();
}

void CDlg_Browser::ExternalCall(int member, const platform::ScriptArgument& argument)
{
    // Before the application made the object, or after it ended it, a page's call does nothing.
    if (const CVexoExternal* external = CVexoExternal::Instance())
        external->Invoke(member, argument);
}
