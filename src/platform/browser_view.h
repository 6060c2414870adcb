#pragma once
// The embedded browser: a view over Qt WebEngine that raises the events the program's browser
// pages act on (before-navigate with cancel, new window, navigate and document complete of the
// top-level page, title (a few times a second at most), status text, back/forward state, busy
// state, window closing), runs the host's rules (script messages through the host, script errors
// silent, the engine's own context menu, Alt+D), carries `window.external` of program pages to the
// host over QWebChannel, lets the program's link schemes reach the host instead of the desktop, and
// mirrors the page state the program reads synchronously (scroll edges of the page and of its
// frames, the post body under the last click, element ids, feed links) through injected scripts,
// since the engine's document is only reachable asynchronously. Element updates are sent back into
// the page.
//
// Pages the program generated are local files in the private temp folder; only they get
// `window.external` and link actions (IsProgramPageUrl). The channel and the mirror's scripts run
// in a script world of their own that no page script reaches, and what a document can have on
// its way to the host at once is bounded, so no page can keep the view busy.
//
// User-interface thread only.

#include "platform/browser_flood_meter.h"
#include "platform/browser_page_cost.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebEngineView>

class QLabel;
class QTimer;
class QWebChannel;
class QWebEngineProfile;

namespace platform {

// Registers the program's link schemes ("rezozi", "vexo", "feed", "feeds", "opml") with the
// engine, so following such a link raises BeforeNavigate instead of handing the URL to the desktop.
// Must run before the QApplication is created; later calls do nothing.
void RegisterBrowserSchemes();

// Everything the engine needs before the QApplication is created: the link schemes and the
// shared graphics contexts the engine's widgets draw with.
void PrepareBrowserEngine();

// The engine profile every view uses (made on the first call: scheme handlers, injected scripts
// and the mirror of its cookies, see browser_cookies.h).
QWebEngineProfile* BrowserProfile();

// Whether `url` is a page the program generated: a local file inside the private temp folder.
bool IsProgramPageUrl(const QUrl& url);

// The URL text the host sees: the engine escapes '|' (the link actions' separator) as "%7C" in the
// program's own scheme; that escape is undone there, everything else is the URL as the engine has it.
QString BrowserUrlText(const QUrl& url);

// Scroll metrics of one document, measured on its scrolling root (the document element in
// standards mode, the body in quirks mode).
struct BrowserScrollMetrics {
    bool valid = false;
    int scrollTop = 0;
    int scrollHeight = 0;
    int clientHeight = 0;
};

// A <link> element as written in the document: its type and its href attribute (not resolved).
struct BrowserLinkElement {
    QString type;
    QString href;
};

// The mirrored state of one document (the top document has the empty frame name).
struct BrowserFrameState {
    QUrl url;
    BrowserScrollMetrics scroll;
    QStringList elementIds;  // lower case, document order
    QList<BrowserLinkElement> links;
    bool loaded = false;  // the document reported its whole content (ids and links)
};

// The argument of a `window.external` call, typed as the script passed it.
struct ScriptArgument {
    enum class Kind { Missing, Int32, Text, Other };
    Kind kind = Kind::Missing;
    int number = 0;
    QString text;
};

class BrowserView;

// What the owner of a view is told. Defaults do nothing and cancel nothing.
class BrowserEvents {
public:
    virtual ~BrowserEvents() = default;

    // Every navigation of the page or one of its frames; true cancels it.
    virtual bool BeforeNavigate(const QString& url, bool topLevel)
    {
        (void)url;
        (void)topLevel;
        return false;
    }
    // A new-window request (a link with a target, window.open).
    enum class NewWindowAnswer { Cancel, OpenIn, SeparateWindow };
    virtual NewWindowAnswer NewWindow(const QString& url, BrowserView*& target)
    {
        (void)url;
        (void)target;
        return NewWindowAnswer::SeparateWindow;
    }
    virtual void NavigateComplete(const QString& url) { (void)url; }
    virtual void DocumentComplete(const QString& url) { (void)url; }
    virtual void TitleChange(const QString& title) { (void)title; }
    virtual void StatusTextChange(const QString& text) { (void)text; }
    // command 2 back, 1 forward.
    virtual void CommandStateChange(int command, bool enable)
    {
        (void)command;
        (void)enable;
    }
    virtual void DownloadBegin() {}
    virtual void DownloadComplete() {}
    virtual void WindowClosing() {}

    // Input in the page: a left or right button release, Enter, as the view receives them; and the
    // page's own handling of the user's left click or Enter, which may come well after the view
    // passed it on: PageBegins when the page starts handling it, PageEnds once it has (what the
    // page asks for in between, it asks for in answer to the user). No script of the page can
    // make up the latter two.
    enum class Input { LeftButtonUp, RightButtonUp, Enter, PageBegins, PageEnds };
    virtual void UserInput(Input input) { (void)input; }
    // A browser key or extra mouse button: virtual key 0xA6 back .. 0xA9 stop, or
    // 0x20 / 0x40 for the first / second extra button's key-state bit. True when handled.
    virtual bool BrowserCommandKey(int key)
    {
        (void)key;
        return false;
    }
    // Alt+D in the page; the key never reaches the engine.
    virtual void FocusAddressKey() {}
    // A wheel turn in the page (positive: away from the user).
    virtual void Wheel(int delta) { (void)delta; }

    // alert (type 0x30: OK) and confirm (type 0x21: OK/Cancel); returns the button (1 OK, 2 Cancel).
    virtual int ScriptMessage(const QString& text, const QString& caption, unsigned type)
    {
        (void)text;
        (void)caption;
        (void)type;
        return 2;
    }
    // prompt: there is no box that takes a text, so it is answered as cancelled; the owner hears
    // of it to count it.
    virtual void ScriptPrompt(const QString& text, const QString& caption)
    {
        (void)text;
        (void)caption;
    }
    // The page has a leave-page handler and is about to be left, because the user or the program
    // takes it elsewhere: true leaves it, false stays. The same words in a page's own confirm()
    // at another moment are a ScriptMessage.
    virtual bool LeavePage(const QString& text, const QString& caption)
    {
        (void)text;
        (void)caption;
        return true;
    }
    // A `window.external` member called by a program page (member number, first argument).
    virtual void ExternalCall(int member, const ScriptArgument& argument)
    {
        (void)member;
        (void)argument;
    }
};

class BrowserView : public QWebEngineView {
    Q_OBJECT
public:
    explicit BrowserView(QWidget* parent = nullptr);
    ~BrowserView() override;

    // The receiver of the events (not owned; null: none).
    void setEvents(BrowserEvents* events) { events_ = events; }
    BrowserEvents* events() const { return events_; }

    void Navigate(const QString& url);
    QString LocationUrl() const;
    bool IsProgramPage() const;
    // During BeforeNavigate and NewWindow: whether the user asked for this navigation by clicking
    // (a link, a form's button); false for a page's own refresh, redirect or script.
    bool IsNavigationByClick() const { return navigationByClick_; }
    bool CanGoBack() const;
    bool CanGoForward() const;

    // Mirrored state: the document of frame `frameName` of the top document ("" is the top one);
    // null when the page has not reported it.
    const BrowserFrameState* FrameState(const QString& frameName) const;
    // The post body id under the last mouse press in the page ("" when the press was outside one).
    QString LastClickPostElementId() const { return lastClickPostElementId_; }
    // Forgets the mirror (a new document is on its way).
    void ClearMirror();

    // Element updates, sent into the document of frame `frameName` (the top document when there
    // is no such frame); the element is looked up by id without regard to case.
    enum class ElementUpdate { ReplaceLastText, SetAttribute, SetDisplay };
    void UpdateElement(const QString& frameName, const QString& id, ElementUpdate update, const QString& name,
                       const QString& value);

    // Runs a script in the page and calls back with its result (for tests and diagnostics).
    void RunScript(const QString& source, std::function<void(const QVariant&)> done);

    // Ends whatever the page's scripts run (a loop the program stopped listening to, a page that
    // floods the engine with titles, icon addresses or frame navigations, or costs more than any
    // page needs): the view gets a fresh engine page with the tab's history that shows the same
    // address with scripts off under a notice that it was stopped, and the old one, its scripts and
    // its process go. Scripts come back when the view is taken to another page (Back leads to the
    // pages before), or when the program or the user asks for the same address again (Navigate).
    void EndScripts();
    bool ScriptsEnded() const { return scriptsEnded_; }
    // The words of the notice a stopped page shows above it.
    void SetStoppedNotice(const QString& text);

    // Whether one of the engine's calls into this view is under way (a box of the page may be
    // open inside it).
    bool InHandler() const { return handlerDepth_ > 0; }
    // Deletes the view now, or once the engine's call under way has returned: the engine and the
    // code of the call still use the view and its page until then. Nothing is reported meanwhile.
    void Dispose();

    // Bridge entry points (called by the channel object).
    void ReportFrameState(const QString& frameName, const QString& json);
    void ReportClick(const QString& postElementId);
    void ReportExternalCall(int member, const QString& kind, const QVariant& value);
    void ReportInput(bool begins);
    // The page's own count of what it asks of the engine (titles, icon addresses, frame
    // navigations) found it flooding the engine; the page has already stopped asking.
    void ReportFlood();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class BrowserPage;
    friend class BrowserHandlerScope;
    void attachPage(QWebEnginePage* page);
    void showStoppedNotice(bool shown);
    void watchChild(QObject* child);
    void noteHistory();
    void maybeComplete(bool timedOut = false);
    void tellTitle();
    // Whether a frame of the page may navigate now (it takes one of the page's frame navigations).
    bool TakeFrameNavigation();
    // Counts a navigation of one of the page's frames the engine asks about; true once they come at
    // a flood's pace.
    bool NoteFrameRequest();
    // What the page costs the user's input makes is the user's: the cost judged starts anew.
    void NoteUserInput(const QEvent* event);
    // Reads what the page costs now (browser_page_cost.h) and stops it when that is too much.
    void SampleCost();
    static void CostSampler();
    // The processes whose busy time is the page's: its own and, while it holds frames of other
    // sites, the engine's processes that run no page of the program's (those of such frames).
    QList<qint64> CostProcesses() const;
    // The user or the program takes the page elsewhere: the engine may ask its leave question.
    void ExpectLeave();
    // Whether a question in the engine's leave words is the engine's own: once per taking elsewhere.
    bool TakeLeaveQuestion();
    // The document handling the user's input went before it told its end.
    void EndInputHandling();

    BrowserEvents* events_ = nullptr;
    QWebChannel* channel_ = nullptr;
    QTimer* completeTimer_ = nullptr;
    QTimer* titleTimer_ = nullptr;
    QString pendingTitle_;
    bool titlePending_ = false;
    // The program or the user took the page elsewhere and its top document has not changed yet.
    bool navigationAsked_ = false;
    // The page is handling the user's click or Enter.
    bool inputHandled_ = false;
    // The engine's leave question of the last taking elsewhere was asked.
    bool leaveAsked_ = false;
    QUrl shownDocument_;
    int frameBudget_ = 0;
    uint32_t frameBudgetTick_ = 0;
    // The frame navigations the engine asks the view about (also those the page's count cannot
    // see, such as a frame's own script moving it), on the program's clock.
    BrowserFloodMeter frameRequests_;
    int64_t requestMs_ = 0;
    uint32_t requestTick_ = 0;
    // What the page costs now: the busy time of its processes on the program's clock, the last
    // busy time read of each, and whether the document on show holds frames of other sites.
    PageCostJudge cost_;
    PageCostJudge loadingCost_{kLoadingSpanMs};
    int64_t costMs_ = 0;
    uint32_t costTick_ = 0;
    QHash<qint64, ProcessTimes> processTimes_;
    bool foreignFrames_ = false;
    qint64 costProcess_ = 0;
    // The view whose page opened this one's: a page it opened runs in its process, and the cost of
    // a process they share is the opener's.
    QPointer<BrowserView> opener_;
    // A count of the frames the page holds is asked of it (one at a time, for this engine page).
    const QWebEnginePage* heldAskedOf_ = nullptr;
    int64_t heldAskedMs_ = 0;
    int heldAsks_ = 0;
    QLabel* stoppedNotice_ = nullptr;
    QString stoppedNoticeText_;
    QUrl pendingComplete_;
    QHash<QString, BrowserFrameState> frames_;
    QString lastClickPostElementId_;
    bool lastBack_ = false;
    bool lastForward_ = false;
    bool navigationByClick_ = false;
    bool scriptsEnded_ = false;
    QUrl scriptsEndedAt_;
    int handlerDepth_ = 0;
    bool disposeWhenIdle_ = false;
};

}  // namespace platform
