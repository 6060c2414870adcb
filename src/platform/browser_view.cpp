#include "platform/browser_view.h"

#include "platform/browser_cookies.h"
#include "platform/browser_rendering.h"
#include "platform/browser_scripts.h"
#include "platform/clock.h"
#include "platform/paths.h"

#include <signal.h>
#include <unistd.h>
#include <QChildEvent>
#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineCookieStore>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWheelEvent>
#include <algorithm>

namespace platform {
namespace {

// How long a count of the frames a page holds may be on its way before it is asked for again.
constexpr int64_t kHeldAskAgainMs = 2000;

// The world of the channel and the page mirror, apart from the page's own scripts.
constexpr quint32 kBridgeWorld = QWebEngineScript::ApplicationWorld;

// The bounds of the mirror's reports (characters of one report; named frames mirrored at once).
constexpr qsizetype kProgramReportBound = 4 * 1024 * 1024;
constexpr qsizetype kWebReportBound = 256 * 1024;
constexpr qsizetype kMirroredFrames = 64;

// How often the owner hears of a page's title at most.
constexpr int kTitleIntervalMs = 250;

// The navigations of a page's frames: a burst at once, then one every kFrameNavigationMs.
constexpr int kFrameNavigationBurst = 100;
constexpr uint32_t kFrameNavigationMs = 100;

// The engine's switch that hands a page the user's input before its first frames are shown.
constexpr char kInputBeforeFirstFrames[] = "--allow-pre-commit-input";

// "vexourl" is the sync help page's own scheme: its links open web pages in the program.
const char* const kLinkSchemes[] = {"rezozi", "vexo", "feed", "feeds", "opml", "vexourl"};

// The program's schemes never load anything: their links are commands for the host, which
// cancels them in BeforeNavigate. Whatever still asks for one (an image source, say) is refused.
class RefusingSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
    }
};

// The program's built-in resources ("qrc:") are its own: a page from the web gets none of them, not
// the channel's script nor the toolkit's images. A page the program generated (a local file) may
// still ask for them.
class ProgramResourceGuard : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (info.requestUrl().scheme().compare(QLatin1String("qrc"), Qt::CaseInsensitive) == 0 &&
            info.initiator().scheme() != QLatin1String("file"))
            info.block(true);
    }
};

QString CanonicalOrClean(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

QString ProgramPageFolder()
{
    QString temp = TempFolder();
    if (temp.isEmpty())
        return {};
    return WithTrailingSlash(CanonicalOrClean(temp));
}

QString ProgramPagePrefix()
{
    const QString folder = ProgramPageFolder();
    if (folder.isEmpty())
        return QStringLiteral("\x01");  // matches no location
    return QString::fromLatin1(QUrl::fromLocalFile(folder).toEncoded());
}

QString QwebchannelSource()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The engine profile all views share: scheme handlers and the injected scripts are set up once.
QWebEngineProfile* SharedProfile()
{
    static QWebEngineProfile* profile = [] {
        // Before the engine starts: it draws as chosen then.
        ChooseBrowserRendering();
        // A named profile keeps its cookies on disk, as a desktop browser does: sites the user
        // logged in to, and pages that remember what they showed, find them at the next start.
        // The engine's default profile keeps nothing. The application owns it and goes after
        // every window, so its stores are written out when it ends.
        QWebEngineProfile* p = new QWebEngineProfile(QStringLiteral("VEXO"), QCoreApplication::instance());
        p->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        static RefusingSchemeHandler handler;
        for (const char* scheme : kLinkSchemes) {
            if (QWebEngineUrlScheme::schemeByName(scheme).name().isEmpty())
                continue;  // not registered: the engine would not route it to a handler
            if (!p->urlSchemeHandler(scheme))
                p->installUrlSchemeHandler(scheme, &handler);
        }
        static ProgramResourceGuard resources;
        p->setUrlRequestInterceptor(&resources);
        // The channel and the mirror live in a world of their own: no page script, of a web page
        // above all, can reach the channel or make the host carry its calls. Only program pages
        // get `window.external` in the page's world, and it reaches the host through that world.
        QWebEngineScript channel;
        channel.setName(QStringLiteral("vexo-channel"));
        channel.setSourceCode(QwebchannelSource());
        channel.setInjectionPoint(QWebEngineScript::DocumentCreation);
        channel.setWorldId(kBridgeWorld);
        channel.setRunsOnSubFrames(false);
        QWebEngineScript bridge;
        bridge.setName(QStringLiteral("vexo-bridge"));
        bridge.setSourceCode(BrowserBridgeScript(ProgramPagePrefix()));
        bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
        bridge.setWorldId(kBridgeWorld);
        bridge.setRunsOnSubFrames(true);
        QWebEngineScript external;
        external.setName(QStringLiteral("vexo-external"));
        external.setSourceCode(BrowserExternalScript(ProgramPagePrefix()));
        external.setInjectionPoint(QWebEngineScript::DocumentCreation);
        external.setWorldId(QWebEngineScript::MainWorld);
        external.setRunsOnSubFrames(true);
        p->scripts()->insert(channel);
        p->scripts()->insert(bridge);
        p->scripts()->insert(external);
        FollowBrowserProfileCookies(p->cookieStore());
        return p;
    }();
    return profile;
}

}  // namespace

QWebEngineProfile* BrowserProfile()
{
    return SharedProfile();
}

namespace {

// The document a URL names: a jump to an anchor stays in the same document.
QUrl DocumentUrl(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveFragment);
}

int ParseInt(const QJsonValue& value)
{
    return value.isDouble() ? static_cast<int>(value.toDouble()) : 0;
}

}  // namespace

void RegisterBrowserSchemes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    for (const char* name : kLinkSchemes) {
        QWebEngineUrlScheme scheme(name);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        // Link actions are for local pages only: the engine refuses them to web content before
        // they reach the host, also to a web frame inside a program page, which the host could
        // not tell from the page around it. Subscription links stay open to web pages (the host
        // asks the user about them).
        if (qstrcmp(name, "rezozi") == 0)
            scheme.setFlags(QWebEngineUrlScheme::LocalScheme);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}

void PrepareBrowserEngine()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RegisterBrowserSchemes();
    // The engine drops a fresh page's clicks and keys while it holds its first frames back: until
    // the page has painted some text or image (never, for a page of empty fields), and for as long
    // as a busy machine takes to show it. The user's click on a page must reach it.
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.split(' ').contains(kInputBeforeFirstFrames))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.isEmpty() ? QByteArray(kInputBeforeFirstFrames)
                                                              : flags + ' ' + kInputBeforeFirstFrames);
}

bool IsProgramPageUrl(const QUrl& url)
{
    if (!url.isLocalFile() || url.hasQuery())
        return false;
    const QString folder = ProgramPageFolder();
    if (folder.isEmpty())
        return false;
    const QString path = CanonicalOrClean(url.toLocalFile());
    return path.startsWith(folder) && path.size() > folder.size();
}

QString BrowserUrlText(const QUrl& url)
{
    QString text = url.toString();
    if (url.scheme().compare(QLatin1String("rezozi"), Qt::CaseInsensitive) == 0)
        text.replace(QLatin1String("%7C"), QLatin1String("|"), Qt::CaseInsensitive);
    return text;
}

// The channel object page scripts talk to.
class BrowserHostObject : public QObject {
    Q_OBJECT
public:
    explicit BrowserHostObject(BrowserView* view) : QObject(view), view_(view) {}

    // Each call answers, so the page's courier knows when it was served.
    Q_INVOKABLE bool frameState(const QString& frameName, const QString& json)
    {
        view_->ReportFrameState(frameName, json);
        return true;
    }
    Q_INVOKABLE bool click(const QString& postElementId)
    {
        view_->ReportClick(postElementId);
        return true;
    }
    Q_INVOKABLE bool external(int member, const QString& kind, const QVariant& value)
    {
        view_->ReportExternalCall(member, kind, value);
        return true;
    }
    Q_INVOKABLE void input(bool begins) { view_->ReportInput(begins); }
    Q_INVOKABLE bool flood()
    {
        view_->ReportFlood();
        return true;
    }

private:
    BrowserView* view_;
};

// Counts a call of the engine into the view: the view (and its page) stay whole until the
// outermost one has returned, even when a box of the page, open inside it, ran code that let go of
// the view (a closed tab, the program's end).
class BrowserHandlerScope {
public:
    explicit BrowserHandlerScope(BrowserView* view) : view_(view) { ++view_->handlerDepth_; }
    ~BrowserHandlerScope()
    {
        if (--view_->handlerDepth_ == 0 && view_->disposeWhenIdle_)
            view_->deleteLater();
    }
    BrowserHandlerScope(const BrowserHandlerScope&) = delete;
    BrowserHandlerScope& operator=(const BrowserHandlerScope&) = delete;

private:
    BrowserView* view_;
};

namespace {

// Every engine page of the program's views, as long as it lives.
QSet<const QWebEnginePage*>& LivePages()
{
    static QSet<const QWebEnginePage*> pages;
    return pages;
}

// The parent of a process, or 0 when it is gone.
pid_t ParentOf(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The name in parentheses may hold spaces; the state and the parent follow the last ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? static_cast<pid_t>(fields[1].toLong()) : 0;
}

// The property of an engine page whose process the program ends: it loads its document again
// once the process is gone.
constexpr char kReloadWhenEnded[] = "vexoReloadWhenEnded";

// Ends the engine process that ran a page the program let go of. The engine keeps such a process
// alive for half a minute while it holds requests the page sent to outlive it (beacons), and for
// as long as another page runs in it (one the page opened, which shares its scripts' thread): a
// loop that never yields goes on all that time, at a core's pace, and the other page stays frozen
// behind it. Those opened pages (`opened`) load their documents again in a process of their own;
// a process that any other page of the program still runs in is left alone, as that page's scripts
// were never stopped. Only a process the program's engine started (its zygote's child, or its own)
// is ended, so a number the system has given to another process is never hit.
void EndPageProcess(qint64 pid, const QSet<const QWebEnginePage*>& opened)
{
    if (pid <= 0)
        return;
    for (const QWebEnginePage* page : LivePages()) {
        if (page->renderProcessPid() == pid && !opened.contains(page))
            return;
    }
    const pid_t self = getpid();
    pid_t up = static_cast<pid_t>(pid);
    for (int level = 0; level < 3; ++level) {
        up = ParentOf(up);
        if (up <= 1)
            return;
        if (up == self) {
            for (const QWebEnginePage* page : LivePages()) {
                if (page->renderProcessPid() == pid)
                    const_cast<QWebEnginePage*>(page)->setProperty(kReloadWhenEnded, true);
            }
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            return;
        }
    }
}

// The engine processes of pages whose scripts were ended, until they are gone: what they cost
// meanwhile is no other page's.
QSet<qint64>& EndingProcesses()
{
    static QSet<qint64> processes;
    return processes;
}

// Every view whose page's cost is judged, as long as it lives.
QSet<BrowserView*>& CostSampledViews()
{
    static QSet<BrowserView*> views;
    return views;
}

}  // namespace

// One timer reads what every view's page costs, on the window's thread.
void BrowserView::CostSampler()
{
    static QPointer<QTimer> timer;
    if (timer)
        return;
    timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(kCostSampleMs);
    QObject::connect(timer, &QTimer::timeout, [] {
        const QList<BrowserView*> views = CostSampledViews().values();
        for (BrowserView* view : views) {
            // A view let go of meanwhile is not sampled.
            if (CostSampledViews().contains(view))
                view->SampleCost();
        }
    });
    timer->start();
}

class BrowserPage : public QWebEnginePage {
public:
    BrowserPage(QWebEngineProfile* profile, BrowserView* view) : QWebEnginePage(profile, view), view_(view)
    {
        LivePages().insert(this);
        connect(this, &QWebEnginePage::renderProcessTerminated, this, [this] {
            if (!property(kReloadWhenEnded).toBool())
                return;
            setProperty(kReloadWhenEnded, false);
            QWebEnginePage::triggerAction(QWebEnginePage::Reload);
        });
    }
    ~BrowserPage() override { LivePages().remove(this); }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (!Attached())
            return false;
        const BrowserHandlerScope scope(view_);
        // The program's built-in resources are no place for a page to go.
        if (url.scheme().compare(QLatin1String("qrc"), Qt::CaseInsensitive) == 0 &&
            !IsProgramPageUrl(this->url()))
            return false;
        // Frames that keep loading (hundreds, reloaded every second) would keep the engine's work on
        // the window's thread going; beyond a burst, a page's frames navigate at a bounded pace,
        // and a page that keeps asking at a flood's pace has its scripts ended.
        if (!isMainFrame) {
            if (view_->NoteFrameRequest()) {
                view_->EndScripts();
                return false;
            }
            if (!view_->TakeFrameNavigation())
                return false;
            // A frame of another site runs in an engine process of its own, whose cost is the page's.
            if (url.host() != this->url().host() && !url.host().isEmpty())
                view_->foreignFrames_ = true;
        }
        BrowserEvents* events = view_->events();
        view_->navigationByClick_ = type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted;
        const bool cancel = events && events->BeforeNavigate(BrowserUrlText(url), isMainFrame);
        view_->navigationByClick_ = false;
        if (isMainFrame)
            view_->navigationAsked_ = false;  // its leave question, if any, came before
        if (!cancel && isMainFrame) {
            // The frames of the page before go with it.
            view_->foreignFrames_ = false;
            // The engine's own pop-up blocking: a document from the web opens a window only in
            // answer to the user's click or key; a script that opens them by itself gets none. The
            // program's pages keep asking for theirs, so the host's rules for them decide.
            settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, IsProgramPageUrl(url));
            // A page whose scripts were ended gets them back only on another page.
            if (view_->scriptsEnded_ && DocumentUrl(url) != DocumentUrl(view_->scriptsEndedAt_)) {
                view_->scriptsEnded_ = false;
                settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
                view_->showStoppedNotice(false);
            }
        }
        return !cancel;
    }
    // New windows are decided in the newWindowRequested handler; nothing opens on its own.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

    // Back, forward and reload from the view, its keys or the engine's menu take the page elsewhere;
    // back or forward with nothing to go to takes it nowhere.
    void triggerAction(WebAction action, bool checked) override
    {
        const bool leaves = action == Reload || action == ReloadAndBypassCache ||
                            (action == Back && history()->canGoBack()) ||
                            (action == Forward && history()->canGoForward());
        if (leaves && Attached())
            view_->ExpectLeave();
        QWebEnginePage::triggerAction(action, checked);
    }

    void javaScriptAlert(const QUrl& origin, const QString& message) override
    {
        if (!Attached())
            return;
        const BrowserHandlerScope scope(view_);
        if (BrowserEvents* events = view_->events())
            events->ScriptMessage(message, Caption(origin), 0x30);
    }
    bool javaScriptConfirm(const QUrl& origin, const QString& message) override
    {
        if (!Attached())
            return false;
        const BrowserHandlerScope scope(view_);
        BrowserEvents* events = view_->events();
        // The engine asks its own question, in these words, before it leaves a page with a
        // leave-page handler, once each time the user or the program takes the page elsewhere. The
        // page's own confirm() may use the same words at any moment, as often as it likes: that is
        // the page's question, counted and refused like any other.
        if (message == QCoreApplication::translate("QWebEnginePage",
                                                   "Are you sure you want to leave this page? "
                                                   "Changes that you made may not be saved.") &&
            view_->TakeLeaveQuestion())
            return !events || events->LeavePage(message, Caption(origin));
        return events && events->ScriptMessage(message, Caption(origin), 0x21) == 1;
    }
    bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString&, QString*) override
    {
        if (!Attached())
            return false;
        const BrowserHandlerScope scope(view_);
        if (BrowserEvents* events = view_->events())
            events->ScriptPrompt(message, Caption(origin));
        return false;
    }
    // Script errors stay silent; scripts keep running.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override
    {
    }

private:
    // A page the view let go of (its scripts ended) says nothing more.
    bool Attached() const { return view_ && view_->page() == this; }
    QString Caption(const QUrl& origin) const { return title().isEmpty() ? origin.host() : title(); }

    QPointer<BrowserView> view_;
};

BrowserView::BrowserView(QWidget* parent)
    : QWebEngineView(parent), frameRequests_(kFrameFloodPerSecond, kFloodSeconds)
{
    completeTimer_ = new QTimer(this);
    completeTimer_->setSingleShot(true);
    completeTimer_->setInterval(1500);
    connect(completeTimer_, &QTimer::timeout, this, [this] { maybeComplete(true); });
    frameBudget_ = kFrameNavigationBurst;
    frameBudgetTick_ = GetTickCount();
    requestTick_ = frameBudgetTick_;
    costTick_ = frameBudgetTick_;
    CostSampledViews().insert(this);
    CostSampler();
    titleTimer_ = new QTimer(this);
    titleTimer_->setSingleShot(true);
    titleTimer_->setInterval(kTitleIntervalMs);
    connect(titleTimer_, &QTimer::timeout, this, [this] { tellTitle(); });
    channel_ = new QWebChannel(this);
    channel_->registerObject(QStringLiteral("vexoHost"), new BrowserHostObject(this));
    setContextMenuPolicy(Qt::DefaultContextMenu);
    attachPage(new BrowserPage(SharedProfile(), this));
}

void BrowserView::attachPage(QWebEnginePage* page)
{
    setPage(page);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    page->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    // The program's pages are local files that show posts with their images and frames from the web.
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    page->setWebChannel(channel_, kBridgeWorld);
    // No part of the program shows a page's icon: fetching and decoding it would be work a page
    // could ask for thousands of times a second.
    page->settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);

    connect(page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        const BrowserHandlerScope scope(this);
        const QString url = BrowserUrlText(request.requestedUrl());
        BrowserView* target = nullptr;
        BrowserEvents::NewWindowAnswer answer = BrowserEvents::NewWindowAnswer::SeparateWindow;
        if (events_) {
            navigationByClick_ = request.isUserInitiated();
            answer = events_->NewWindow(url, target);
            navigationByClick_ = false;
        }
        if (answer == BrowserEvents::NewWindowAnswer::Cancel || disposeWhenIdle_)
            return;
        if (answer == BrowserEvents::NewWindowAnswer::OpenIn && target) {
            target->opener_ = this;
            request.openIn(target->page());
            return;
        }
        // A browser window of its own, closed by the user (or by its page's script).
        auto* window = new BrowserView();
        window->opener_ = this;
        window->setAttribute(Qt::WA_DeleteOnClose);
        // A script that opens a window of a given size and place (window.open's features) gets it.
        const QRect asked = request.requestedGeometry();
        window->resize(asked.width() > 0 ? asked.width() : 800, asked.height() > 0 ? asked.height() : 600);
        if (asked.width() > 0 && asked.height() > 0)
            window->move(asked.topLeft());
        connect(window->page(), &QWebEnginePage::windowCloseRequested, window, &QWidget::close);
        request.openIn(window->page());
        window->show();
    });
    connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        if (DocumentUrl(url) != shownDocument_) {
            shownDocument_ = DocumentUrl(url);
            navigationAsked_ = false;
            // The document that was handling the user's input is gone, and never tells its end.
            EndInputHandling();
            // The next document's title shows at once.
            titleTimer_->stop();
        }
        const BrowserFrameState* top = FrameState(QString());
        if (!top || DocumentUrl(top->url) != DocumentUrl(url)) {
            ClearMirror();
            pendingComplete_.clear();
        }
        if (events_)
            events_->NavigateComplete(BrowserUrlText(url));
        noteHistory();
    });
    connect(page, &QWebEnginePage::loadStarted, this, [this] {
        if (events_)
            events_->DownloadBegin();
    });
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (events_)
            events_->DownloadComplete();
        noteHistory();
        if (!ok || !events_)
            return;
        // Document complete waits for the page's own report of its loaded state, so the mirror
        // is current when the owner reads it; a page whose report never comes is completed anyway.
        pendingComplete_ = this->page()->url();
        completeTimer_->start();
        maybeComplete();
    });
    connect(page, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
        // A page may set its title thousands of times a second; whoever shows it hears of the
        // first change at once and then of the latest at most every kTitleIntervalMs. Whether the
        // page floods the engine with titles, its own count tells (ReportFlood).
        pendingTitle_ = title;
        titlePending_ = true;
        if (!titleTimer_->isActive())
            tellTitle();
    });
    connect(page, &QWebEnginePage::linkHovered, this, [this](const QString& url) {
        if (events_)
            events_->StatusTextChange(BrowserUrlText(QUrl(url)));
    });
    connect(page, &QWebEnginePage::windowCloseRequested, this, [this] {
        if (events_)
            events_->WindowClosing();
    });
}

bool BrowserView::TakeFrameNavigation()
{
    const uint32_t now = GetTickCount();
    const uint32_t elapsed = now - frameBudgetTick_;
    const int earned =
        static_cast<int>(std::min<uint32_t>(elapsed / kFrameNavigationMs, kFrameNavigationBurst));
    if (earned > 0) {
        frameBudget_ = std::min(kFrameNavigationBurst, frameBudget_ + earned);
        frameBudgetTick_ += static_cast<uint32_t>(earned) * kFrameNavigationMs;
    }
    if (frameBudget_ >= kFrameNavigationBurst)
        frameBudgetTick_ = now;
    if (frameBudget_ <= 0)
        return false;
    --frameBudget_;
    return true;
}

void BrowserView::NoteUserInput(const QEvent* event)
{
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::KeyPress:
        case QEvent::Wheel:
            cost_.Reset();
            loadingCost_.Reset();
            break;
        default:
            break;
    }
}

bool BrowserView::NoteFrameRequest()
{
    const uint32_t now = GetTickCount();
    requestMs_ += now - requestTick_;
    requestTick_ = now;
    return frameRequests_.Note(requestMs_, 1);
}

QList<qint64> BrowserView::CostProcesses() const
{
    QList<qint64> processes;
    const qint64 own = page()->renderProcessPid();
    if (own > 0)
        processes.append(own);
    if (!foreignFrames_)
        return processes;
    QSet<qint64> pages;
    for (const QWebEnginePage* live : LivePages())
        pages.insert(live->renderProcessPid());
    for (const qint64 renderer : EngineRendererProcesses()) {
        if (!pages.contains(renderer))
            processes.append(renderer);
    }
    return processes;
}

void BrowserView::SampleCost()
{
    if (scriptsEnded_)
        return;
    const uint32_t now = GetTickCount();
    const int64_t interval = now - costTick_;
    costMs_ += interval;
    costTick_ = now;
    // The busy time since the last sample of each process that was the page's then as well.
    QHash<qint64, ProcessTimes> times;
    int64_t more = 0;
    for (const qint64 process : CostProcesses()) {
        ProcessTimes read;
        if (!ReadProcessTimes(process, read))
            continue;
        times.insert(process, read);
        const auto before = processTimes_.constFind(process);
        if (before != processTimes_.constEnd())
            more += BusyMsBetween(before.value(), read, interval);
    }
    processTimes_ = times;
    // Another process of the page's own (a new site, a process the program ended) starts anew.
    const qint64 own = page()->renderProcessPid();
    if (own != costProcess_ || EndingProcesses().contains(own)) {
        costProcess_ = own;
        cost_.Reset();
        loadingCost_.Reset();
    }
    // A load is judged over its longer span; once the page has loaded, by the short one.
    const bool loading = page()->isLoading();
    const bool loadTooCostly = loadingCost_.Note(costMs_, more) && loading;
    if (loading)
        cost_.Reset();
    if (cost_.Note(costMs_, more) || loadTooCostly) {
        // A page opened by another runs in the opener's process, and its scripts are the opener's
        // to run: the cost of the process they share is the opener's. Ending its page ends the
        // process, and this page loads again in one of its own.
        BrowserView* costly = this;
        int steps = CostSampledViews().size();  // openers may name each other
        while (costly->opener_ && !costly->opener_->scriptsEnded_ &&
               costly->opener_->page()->renderProcessPid() == own && steps-- > 0)
            costly = costly->opener_;
        cost_.Reset();
        loadingCost_.Reset();
        costly->EndScripts();
        return;
    }
    // The frames the page holds, counted by the page's top document in the bridge's world: one
    // count at a time, asked again when none came for a while (the document went, or it is busy:
    // its busy time tells).
    QWebEnginePage* current = page();
    if (heldAskedOf_ == current && costMs_ - heldAskedMs_ < kHeldAskAgainMs)
        return;
    heldAskedOf_ = current;
    heldAskedMs_ = costMs_;
    const int ask = ++heldAsks_;
    QPointer<BrowserView> self(this);
    current->runJavaScript(
        QStringLiteral("typeof window.__vexoHeld === 'function' ? window.__vexoHeld() : 0"), kBridgeWorld,
        [self, ask](const QVariant& held) {
            if (self == nullptr || self->heldAsks_ != ask)
                return;
            self->heldAskedOf_ = nullptr;
            if (held.toInt() > kFramesHeld && !self->scriptsEnded_)
                self->EndScripts();
        });
}

void BrowserView::ReportFlood()
{
    EndScripts();
}

void BrowserView::tellTitle()
{
    if (!titlePending_)
        return;
    titlePending_ = false;
    titleTimer_->start();
    const QString title = pendingTitle_;
    if (events_)
        events_->TitleChange(title);
    else if (isWindow())
        setWindowTitle(title);
}

void BrowserView::EndScripts()
{
    if (scriptsEnded_)
        return;

    QWebEnginePage* old = page();
    const QUrl url = old->url();
    scriptsEnded_ = true;
    scriptsEndedAt_ = url;
    // The tab's history goes over to the fresh page, which shows its current entry: Back still
    // leads to the pages before.
    QByteArray history;
    {
        QDataStream out(&history, QIODevice::WriteOnly);
        out << *old->history();
    }
    // The old page may be the one calling in: it goes once that call returned. Its engine page
    // and the process that ran its scripts end with it.
    old->disconnect(this);
    old->setParent(nullptr);
    // Once the old page is gone, so is the process that ran its scripts, whatever requests they
    // left behind.
    const qint64 process = old->renderProcessPid();
    if (process > 0)
        EndingProcesses().insert(process);
    // The pages this one opened, directly or through another it opened, share its scripts' thread.
    QList<QPointer<QWebEnginePage>> opened;
    for (BrowserView* view : CostSampledViews()) {
        // Bounded: a page may name its own opener as the target of a window it opens.
        int steps = CostSampledViews().size();
        for (BrowserView* up = view->opener_; up && steps-- > 0; up = up->opener_) {
            if (up == this) {
                opened << view->page();
                break;
            }
        }
    }
    connect(old, &QObject::destroyed, [process, opened] {
        QSet<const QWebEnginePage*> pages;
        for (const QPointer<QWebEnginePage>& page : opened) {
            if (page)
                pages.insert(page.data());
        }
        EndPageProcess(process, pages);
        EndingProcesses().remove(process);
    });
    auto* fresh = new BrowserPage(SharedProfile(), this);
    fresh->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    attachPage(fresh);
    old->deleteLater();
    ClearMirror();
    pendingComplete_.clear();
    frameRequests_.Reset();
    cost_.Reset();
    loadingCost_.Reset();
    processTimes_.clear();
    heldAskedOf_ = nullptr;
    navigationAsked_ = false;
    EndInputHandling();
    QDataStream in(history);
    in >> *fresh->history();
    if (in.status() != QDataStream::Ok || fresh->history()->count() == 0)
        fresh->load(url);
    showStoppedNotice(true);
}

void BrowserView::SetStoppedNotice(const QString& text)
{
    stoppedNoticeText_ = text;
    if (stoppedNotice_)
        stoppedNotice_->setText(text);
}

void BrowserView::showStoppedNotice(bool shown)
{
    if (!shown) {
        if (stoppedNotice_)
            stoppedNotice_->hide();
        return;
    }
    // Whatever the stopped page shows without its scripts (nothing, for a page its scripts made),
    // the user sees that it was stopped and why.
    if (!stoppedNotice_) {
        stoppedNotice_ = new QLabel(this);
        stoppedNotice_->setWordWrap(true);
        stoppedNotice_->setMargin(8);
        stoppedNotice_->setAutoFillBackground(true);
        stoppedNotice_->setStyleSheet(QStringLiteral(
            "QLabel { background: #fff4c2; color: #202020; border-bottom: 1px solid #c8b46e; }"));
    }
    stoppedNotice_->setText(stoppedNoticeText_.isEmpty()
                                ? QStringLiteral("This page was stopped: it cost more than a page may.")
                                : stoppedNoticeText_);
    stoppedNotice_->setGeometry(0, 0, width(), stoppedNotice_->heightForWidth(width()));
    stoppedNotice_->show();
    stoppedNotice_->raise();
}

void BrowserView::resizeEvent(QResizeEvent* event)
{
    QWebEngineView::resizeEvent(event);
    if (stoppedNotice_ && stoppedNotice_->isVisible())
        stoppedNotice_->setGeometry(0, 0, width(), stoppedNotice_->heightForWidth(width()));
}

void BrowserView::ExpectLeave()
{
    navigationAsked_ = true;
    leaveAsked_ = false;
}

bool BrowserView::TakeLeaveQuestion()
{
    if (leaveAsked_ || !(navigationAsked_ || inputHandled_))
        return false;
    leaveAsked_ = true;
    return true;
}

void BrowserView::EndInputHandling()
{
    if (inputHandled_)
        ReportInput(false);
}

void BrowserView::ReportInput(bool begins)
{
    inputHandled_ = begins;
    if (begins)
        leaveAsked_ = false;
    if (events_)
        events_->UserInput(begins ? BrowserEvents::Input::PageBegins : BrowserEvents::Input::PageEnds);
}

void BrowserView::Dispose()
{
    events_ = nullptr;
    if (handlerDepth_ > 0) {
        // Out of its window's way, and out of its parent's, which may go before the call returns.
        disposeWhenIdle_ = true;
        hide();
        setParent(nullptr);
        return;
    }
    delete this;
}

BrowserView::~BrowserView()
{
    CostSampledViews().remove(this);
    // The page outlives this part of the view for a moment; nothing it says may reach us then.
    events_ = nullptr;
    page()->disconnect(this);
    completeTimer_->stop();
    titleTimer_->stop();
}

void BrowserView::Navigate(const QString& url)
{
    ExpectLeave();
    // Asked for by the program or the user, the address loads afresh, a stopped page's too.
    if (scriptsEnded_) {
        scriptsEnded_ = false;
        page()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
        showStoppedNotice(false);
    }
    cost_.Reset();
    loadingCost_.Reset();
    load(QUrl::fromUserInput(url));
}

QString BrowserView::LocationUrl() const
{
    return BrowserUrlText(page()->url());
}

bool BrowserView::IsProgramPage() const
{
    return IsProgramPageUrl(page()->url());
}

bool BrowserView::CanGoBack() const
{
    return page()->history()->canGoBack();
}

bool BrowserView::CanGoForward() const
{
    return page()->history()->canGoForward();
}

const BrowserFrameState* BrowserView::FrameState(const QString& frameName) const
{
    auto it = frames_.constFind(frameName);
    return it == frames_.constEnd() ? nullptr : &it.value();
}

void BrowserView::ClearMirror()
{
    frames_.clear();
    lastClickPostElementId_.clear();
}

void BrowserView::UpdateElement(const QString& frameName, const QString& id, ElementUpdate update,
                                const QString& name, const QString& value)
{
    page()->runJavaScript(BrowserElementUpdateScript(frameName, id, static_cast<int>(update), name, value));
}

void BrowserView::RunScript(const QString& source, std::function<void(const QVariant&)> done)
{
    page()->runJavaScript(source, [done = std::move(done)](const QVariant& result) {
        if (done)
            done(result);
    });
}

void BrowserView::ReportFrameState(const QString& frameName, const QString& json)
{
    // The page's reports are bounded where they are made; one beyond the bound (the program's own
    // pages carry their element ids, web pages little more than an address) is no report of ours,
    // and is dropped before it is read. So are frames beyond a bound of their number.
    const qsizetype bound = IsProgramPage() ? kProgramReportBound : kWebReportBound;
    if (json.size() > bound || frameName.size() > 256)
        return;
    if (!frames_.contains(frameName) && frames_.size() >= kMirroredFrames)
        return;
    const QJsonObject object = QJsonDocument::fromJson(json.toUtf8()).object();
    const QUrl url(object.value(QStringLiteral("url")).toString());
    // A frame's report belongs to the document on show; a late one of the page before is dropped.
    if (frameName.isEmpty() && DocumentUrl(url) != DocumentUrl(page()->url()))
        return;
    BrowserFrameState& state = frames_[frameName];
    if (DocumentUrl(state.url) != DocumentUrl(url)) {
        state = BrowserFrameState{};
    }
    state.url = url;
    const QJsonValue scroll = object.value(QStringLiteral("scroll"));
    state.scroll = BrowserScrollMetrics{};
    if (scroll.isObject()) {
        const QJsonObject s = scroll.toObject();
        state.scroll.valid = true;
        state.scroll.scrollTop = ParseInt(s.value(QStringLiteral("top")));
        state.scroll.scrollHeight = ParseInt(s.value(QStringLiteral("height")));
        state.scroll.clientHeight = ParseInt(s.value(QStringLiteral("client")));
    }
    if (object.contains(QStringLiteral("ids"))) {
        state.loaded = true;
        state.elementIds.clear();
        for (const QJsonValue& id : object.value(QStringLiteral("ids")).toArray())
            state.elementIds.append(id.toString());
        state.links.clear();
        for (const QJsonValue& link : object.value(QStringLiteral("links")).toArray()) {
            const QJsonObject l = link.toObject();
            state.links.append(
                {l.value(QStringLiteral("type")).toString(), l.value(QStringLiteral("href")).toString()});
        }
        if (frameName.isEmpty())
            maybeComplete();
    }
}

void BrowserView::maybeComplete(bool timedOut)
{
    if (pendingComplete_.isEmpty())
        return;
    const BrowserFrameState* top = FrameState(QString());
    const bool reported = top && top->loaded && DocumentUrl(top->url) == DocumentUrl(pendingComplete_);
    if (!reported && !timedOut)
        return;
    const QUrl url = pendingComplete_;
    pendingComplete_.clear();
    completeTimer_->stop();
    if (events_ && page()->url() == url)
        events_->DocumentComplete(BrowserUrlText(url));
}

void BrowserView::ReportClick(const QString& postElementId)
{
    lastClickPostElementId_ = postElementId.left(1024);
}

void BrowserView::ReportExternalCall(int member, const QString& kind, const QVariant& value)
{
    // Only pages the program generated may reach the program; the page script's own check is
    // a convenience, this one is the guard.
    if (!events_ || !IsProgramPage())
        return;
    ScriptArgument argument;
    if (kind == QLatin1String("i4")) {
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (ok && number >= -2147483648.0 && number <= 2147483647.0 && number == static_cast<int>(number)) {
            argument.kind = ScriptArgument::Kind::Int32;
            argument.number = static_cast<int>(number);
        } else {
            argument.kind = ScriptArgument::Kind::Other;
        }
    } else if (kind == QLatin1String("text")) {
        argument.kind = ScriptArgument::Kind::Text;
        argument.text = value.toString();
    } else if (kind == QLatin1String("other")) {
        argument.kind = ScriptArgument::Kind::Other;
    }
    events_->ExternalCall(member, argument);
}

void BrowserView::noteHistory()
{
    const bool back = CanGoBack();
    const bool forward = CanGoForward();
    if (back != lastBack_) {
        lastBack_ = back;
        if (events_)
            events_->CommandStateChange(2, back);
    }
    if (forward != lastForward_) {
        lastForward_ = forward;
        if (events_)
            events_->CommandStateChange(1, forward);
    }
}

void BrowserView::childEvent(QChildEvent* event)
{
    QWebEngineView::childEvent(event);
    if (event->added() && event->child()->isWidgetType()) {
        watchChild(event->child());
        // The engine's surface of a page made afterwards goes under the notice.
        if (stoppedNotice_ && stoppedNotice_->isVisible() && event->child() != stoppedNotice_)
            QTimer::singleShot(0, stoppedNotice_, [notice = stoppedNotice_] { notice->raise(); });
    }
}

void BrowserView::watchChild(QObject* child)
{
    child->removeEventFilter(this);
    child->installEventFilter(this);
}

bool BrowserView::eventFilter(QObject* watched, QEvent* event)
{
    NoteUserInput(event);
    if (!events_)
        return QWebEngineView::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::AltModifier | Qt::ControlModifier);
            if (key->key() == Qt::Key_D && mods == Qt::AltModifier) {
                if (event->type() == QEvent::KeyPress && !key->isAutoRepeat())
                    events_->FocusAddressKey();
                event->accept();
                return true;
            }
            if (event->type() != QEvent::KeyPress)
                break;
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                events_->UserInput(BrowserEvents::Input::Enter);
                break;
            }
            int command = 0;
            // The browser's own keys for back and forward (Alt+Left, Alt+Right) work as the
            // keyboard's browser keys do.
            if (key->matches(QKeySequence::Back))
                command = 0xA6;
            else if (key->matches(QKeySequence::Forward))
                command = 0xA7;
            switch (key->key()) {
                case Qt::Key_Back:
                    command = 0xA6;
                    break;
                case Qt::Key_Forward:
                    command = 0xA7;
                    break;
                case Qt::Key_Refresh:
                    command = 0xA8;
                    break;
                case Qt::Key_Stop:
                    command = 0xA9;
                    break;
                default:
                    break;
            }
            if (command && events_->BrowserCommandKey(command))
                return true;
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton)
                events_->UserInput(BrowserEvents::Input::LeftButtonUp);
            else if (mouse->button() == Qt::RightButton)
                events_->UserInput(BrowserEvents::Input::RightButtonUp);
            else if (mouse->button() == Qt::BackButton && events_->BrowserCommandKey(0x20))
                return true;
            else if (mouse->button() == Qt::ForwardButton && events_->BrowserCommandKey(0x40))
                return true;
            break;
        }
        case QEvent::Wheel: {
            auto* wheel = static_cast<QWheelEvent*>(event);
            if (wheel->angleDelta().y() != 0)
                events_->Wheel(wheel->angleDelta().y());
            break;
        }
        default:
            break;
    }
    return QWebEngineView::eventFilter(watched, event);
}

}  // namespace platform

#include "browser_view.moc"
