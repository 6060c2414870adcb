#include "app/vexo_app.h"

#include "app/app_wiring.h"
#include "app/session_end.h"

#include "controls/skin_manager.h"
#include "controls/vexo_message_box.h"
#include "core/exception_report.h"
#include "core/ez_xml.h"
#include "core/ez_xml_fetch.h"
#include "core/language.h"
#include "core/language_id.h"
#include "core/language_strings.h"
#include "core/local_properties.h"
#include "core/single_instance.h"
#include "core/url_protocol_registrar.h"
#include "links/attention_log.h"
#include "links/local_properties_links.h"
#include "links/opml_sock.h"
#include "links/service_settings.h"
#include "links/sync_manager.h"
#include "mainwnd/notify_window.h"
#include "p2p/gnu_doc.h"
#include "platform/event.h"
#include "platform/message_queue.h"
#include "platform/parallel_for.h"
#include "store/post_store.h"
#include "subscriptions/repository.h"
#include "views/current_list.h"
#include "views/enclosure_manager.h"
#include "views/page_styles.h"
#include "views/vexo_external.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <memory>

#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

namespace {

// Language string 51603: a component the program needs is missing.
constexpr int IDS_MISSING_XML = 51603;
// The program's own string 104, read without the installer's table.
const QString kSocketInitFailed = QStringLiteral("Windows 소켓 초기화에 실패하였습니다.");
const QString kLanguageFailed = QStringLiteral("Unable to load system language, default language is used");

// A relative path of an existing file means the folder this copy was started in; the copy that
// receives the hand-over runs elsewhere, so such an argument travels as an absolute path. The
// program path itself is not handed over.
QStringList ArgumentsForHandOver(const QStringList& arguments)
{
    QStringList result = arguments.mid(1);
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QFileInfo info(result.at(i));
        if (!result.at(i).contains(QLatin1String("://")) && info.isRelative() && info.isFile())
            result[i] = info.absoluteFilePath();
    }
    return result;
}

}  // namespace

CVEXOApp::CVEXOApp(QStringList arguments, std::function<void(const QString&)> showMessage)
    : arguments_(std::move(arguments)),
      skins_(std::make_unique<CSkinManagerHolder>()),
      registrar_(std::make_unique<CUrlProtocolRegistrarHolder>()),
      sync_(std::make_unique<CSyncManager>()),
      showMessage_(std::move(showMessage))
{
    held_.emplace(*this);
    syncHeld_.emplace(*sync_);
    // Every fetch and service post stops once the program closes, so none holds the exit.
    SetHttpFetchStopFlag(&closing_);
}

CVEXOApp::~CVEXOApp()
{
    if (!exited_)
        ExitInstance();
    // The application object ends from here: it is no longer answered, so whatever its members'
    // ends run finds no half-destroyed object.
    held_.reset();
    mainWindow_.reset();
    keptCommandLine_.clear();
    exceptionLog_.reset();
    external_.reset();
    // The attention log keeps its counters in the registry when it goes; it waits for a running
    // upload first, and the settings it reads stay until then.
    attention_.reset();
    serviceSettings_.reset();
    // Its worker was joined by the exit steps; nothing reaches it any more.
    syncHeld_.reset();
    sync_.reset();
    instance_.reset();
    // The links between the managers go first, then the holder table from the last slot to the
    // first; the search's parts outlive its two managers.
    links_.reset();
    managers_.notify = CRefPtr<CWndNotify>();
    managers_.opmlSock = CRefPtr<COPMLSock>();
    managers_.searchManager = CRefPtr<CSearchManager>();
    managers_.searchResults = CRefPtr<CSearchResultList>();
    searchParts_.reset();
    managers_.currentList = CRefPtr<CRSSCurrentList>();
    managers_.postStore = CRefPtr<CRSSDB>();
    managers_.gnuDoc = CRefPtr<CGnuDoc>();
    managers_.settings = CRefPtr<CLocalProperties>();
    // Every window is gone: nothing draws with the skin any more.
    skins_.reset();
    registrar_.reset();
    if (HttpFetchStopFlag() == &closing_)
        SetHttpFetchStopFlag(nullptr);
}

CVEXOApp* CVEXOApp::Instance()
{
    return CProgramObject<CVEXOApp>::Held();
}

bool VexoAppIsClosing()
{
    // An application object that is gone, or ending, is closing.
    CVEXOApp* app = CVEXOApp::Instance();
    return app == nullptr || app->IsClosing();
}

bool CVEXOApp::InitInstance()
{
    const bool run = RunStartup(*this);
    // Asked to end while the main window set itself up (a question of its set-up was waiting, or
    // the signal came while the subscription list was read, before any event loop ran): the
    // orderly shutdown runs now that the set-up has returned.
    if ((IsClosing() || CSessionEndWatcher::EndRequested()) && mainWindow_)
        mainWindow_->CloseFrame();
    return run;
}

void ShowStartupMessageBox(const QString& text)
{
    VexoMessageBox(text, VMB_OK);
}

void CVEXOApp::ShowStartupMessage(const QString& text)
{
    showMessage_(text);
}

StepOutcome CVEXOApp::RunStartupStep(StartupStep step)
{
    switch (step) {
        case StartupStep::XmlProbe:
            return StepXmlProbe();
        case StartupStep::Language:
            return StepLanguage();
        case StartupStep::Sockets:
            return StepSockets();
        case StartupStep::BrowserFeatures:
            // The engine's schemes and process settings must exist before the application object
            // (main() calls platform::PrepareBrowserEngine); the pages' own rules live in each
            // browser page. Nothing is left to switch on here.
            return StepOutcome::Go();
        case StartupStep::ControlContainer:
            external_.emplace(std::make_unique<CVexoExternal>());
            return StepOutcome::Go();
        case StartupStep::ProfileRoot:
            QCoreApplication::setOrganizationName(QStringLiteral("rss-reader-VEXO"));
            QCoreApplication::setApplicationName(QStringLiteral("VEXO"));
            return StepOutcome::Go();
        case StartupStep::SingleInstance:
            return StepSingleInstance();
        case StartupStep::UrlSchemes:
            // Each registration is a write of the settings store and of the desktop's files:
            // nothing before the first paint needs them, so they wait for the start hold's end.
            urlSchemesWaiting_ = true;
            return StepOutcome::Go();
        case StartupStep::Settings:
            managers_.settings = CRefPtr<CLocalProperties>(new CLocalProperties());
            serviceSettings_ = std::make_unique<LocalPropertiesLinks>(*managers_.settings);
            attention_ = std::make_unique<CAttentionLogHolder>(*serviceSettings_);
            sync_->SetServiceUrl(ServiceUrl(kSyncService, QStringLiteral("/sync_opml.php")));
            return StepOutcome::Go();
        case StartupStep::SkinAndStrings: {
            // A start-up notice shown before this step (the language one) already made the skin
            // manager with the built-in skin: the stored skin is applied to it now.
            const bool made = skins_->Existing() != nullptr;
            SetSkinPath(managers_.settings->GetSkinPath());
            CSkinManager* skins = skins_->Get();
            if (made)
                skins->ApplySkin(false);
            GetLanguageStrings();
            return StepOutcome::Go();
        }
        case StartupStep::SharedManagers:
            return StepSharedManagers();
        case StartupStep::ExceptionReport:
            return StepExceptionReport();
        case StartupStep::Styles:
            LoadPostListStyle(managers_.settings->GetStyle());
            LoadSearchStyles();
            return StepOutcome::Go();
        case StartupStep::MainWindow:
            return StepMainWindow();
    }
    return StepOutcome::Go();
}

StepOutcome CVEXOApp::StepXmlProbe()
{
    CEzXml probe;
    if (!probe.Load(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><vexo/>"), 2))
        return StepOutcome::Stop(LoadLangString(IDS_MISSING_XML));
    return StepOutcome::Go();
}

StepOutcome CVEXOApp::StepLanguage()
{
    CLanguage* language = GetLanguage();
    if (language == nullptr || !language->SelectLanguage(GetSystemDefaultLangID()))
        return StepOutcome::Notice(kLanguageFailed);
    return StepOutcome::Go();
}

StepOutcome CVEXOApp::StepSockets()
{
    // A peer that closes its end while we write must give an error, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    if (probe < 0)
        return StepOutcome::Stop(kSocketInitFailed);
    ::close(probe);
    return StepOutcome::Go();
}

StepOutcome CVEXOApp::StepSingleInstance()
{
    instance_ = std::make_unique<CSingleInstance>();
    instance_->CheckOtherInstance();
    if (instance_->HandOverCommandLine(ArgumentsForHandOver(arguments_))) {
        handedOver_.store(true);
        return StepOutcome::Stop();
    }
    hasKeptCommandLine_ = instance_->HasKeptCommandLine();
    keptCommandLine_ = instance_->TakeKeptCommandLine();
    return StepOutcome::Go();
}

StepOutcome CVEXOApp::StepSharedManagers()
{
    managers_.postStore = CRefPtr<CRSSDB>(new CRSSDB(*this));
    managers_.postStore->HoldLowPriorityWork(true);
    startHold_ = std::make_unique<QObject>();
    QTimer::singleShot(kStartHoldMs, startHold_.get(), [this] { EndStartHold(); });
    MakePeerEngine(managers_, closing_);
    managers_.currentList = CRefPtr<CRSSCurrentList>(new CRSSCurrentList());
    searchParts_ = std::make_unique<CAppSearchParts>(*managers_.postStore, managers_.gnuDoc->Core());
    MakeSearchManagers(managers_, *searchParts_);
    managers_.opmlSock = CRefPtr<COPMLSock>(new COPMLSock());
    // The pop-up names each channel as the subscription list does.
    managers_.notify = CRefPtr<CWndNotify>(new CWndNotify(*managers_.settings, [this](int channelId) {
        CRefPtr<CRSSChannel> record;
        CDlg_Repository* records = SubscriptionRecords();
        if (records == nullptr || !records->GetItem(channelId, record) || record.IsNull())
            return std::optional<QString>();
        return std::optional<QString>(record->title);
    }));
    links_ = std::make_unique<CAppManagerLinks>(
        managers_, *attention_,
        AppWindowLookups{[this]() { return SubscriptionRecords(); }, [this]() { return IsClosing(); }});
    return StepOutcome::Go();
}

StepOutcome CVEXOApp::StepExceptionReport()
{
    exceptionLog_ = std::make_unique<CExceptionLog>();
    // Reports go to today's file in the program data folder's "Log" folder, by absolute path, so
    // the current directory (against which command-line paths were given) stays as it is.
    QDir().mkpath(QFileInfo(ExceptionLogPath()).absolutePath());
    return StepOutcome::Go();
}

StepOutcome CVEXOApp::StepMainWindow()
{
    if (!windowFactory_)
        return StepOutcome::Stop();
    if (managers_.notify)
        managers_.notify->CreatePopup(0, 0, -1);
    mainWindow_ = windowFactory_(*this);
    if (!mainWindow_ || !mainWindow_->Create()) {
        mainWindow_.reset();
        return StepOutcome::Stop();
    }
    mainWindowReady_ = true;
    if (instance_)
        instance_->SetMainWindow(mainWindow_->Handle());
    // The engine reports its node changes to the main window.
    managers_.gnuDoc->SetMainWindow(mainWindow_->Handle());
    // A skin change reaches every window of the main window's tree and the download dialog.
    SetSkinChangeTargets([this]() { return mainWindow_ ? mainWindow_->Handle() : platform::WindowHandle(); },
                         []() {
                             CEnclosureManager* manager = CEnclosureManager::Existing();
                             return manager ? manager->DialogWindow() : platform::WindowHandle();
                         });
    return StepOutcome::Go();
}

void CVEXOApp::EndStartHold()
{
    if (!startHold_)
        return;
    startHold_.reset();
    if (managers_.postStore)
        managers_.postStore->HoldLowPriorityWork(false);
    RegisterWaitingUrlSchemes(true);
}

void CVEXOApp::RegisterWaitingUrlSchemes(bool onWorker)
{
    if (!std::exchange(urlSchemesWaiting_, false))
        return;
    // Made here, on this thread; the worker that registers is joined before the exit steps end it.
    CUrlProtocolRegistrar* registrar = GetUrlProtocolRegistrar();
    if (registrar == nullptr)
        return;
    const auto registerAll = [registrar] {
        registrar->RegisterAll();
        registrar->RestoreAll();
    };
    if (!onWorker || !registration_.Start([registerAll](const std::atomic<bool>&) { registerAll(); }))
        registerAll();
}

QString CVEXOApp::TakeKeptCommandLine()
{
    hasKeptCommandLine_ = false;
    return std::exchange(keptCommandLine_, QString());
}

int CVEXOApp::ExitInstance()
{
    if (exited_)
        return 0;
    exited_ = true;
    // A program closed before its start hold ended still leaves its schemes registered; one
    // that registered them on a worker waits for it here.
    RegisterWaitingUrlSchemes(false);
    registration_.StopAll();
    // The main window and its panes go with the message loop, before the singletons they use.
    if (mainWindow_ && managers_.gnuDoc)
        managers_.gnuDoc->SetMainWindow(platform::WindowHandle());
    mainWindow_.reset();
    // A skin change has no window of this program to reach any more.
    SetSkinChangeTargets({}, {});
    RunExit(*this);
    return 0;
}

void CVEXOApp::RunExitStep(ExitStep step)
{
    switch (step) {
        case ExitStep::StopPostStore:
            // The engine answers peers from the post store and serves its posts: its work ends
            // first (the main window's shutdown has done so when there was a window).
            if (managers_.gnuDoc)
                managers_.gnuDoc->Shutdown();
            if (managers_.postStore)
                managers_.postStore->Shutdown();
            break;
        case ExitStep::DeleteSingletons:
            // The windows it reported to are gone: a run still going ends, its worker is joined,
            // and nothing asks for the manager any more.
            sync_->WaitForWorker();
            syncHeld_.reset();
            DeleteUrlProtocolRegistrar();
            DeleteSkinManager();
            ReleaseStyles();
            DeleteLanguageStrings();
            // No page is built any more: the page helpers end and are joined.
            platform::StopHelperThreads();
            break;
        case ExitStep::DeleteOwnedObjects:
            // Every window that showed a page is gone: no page can call the scripting object any
            // more. The report handler goes back to the previous signal actions.
            external_.reset();
            exceptionLog_.reset();
            break;
    }
}

void CVEXOApp::SetClosing(bool closing)
{
    closing_.store(closing);
    platform::SetProgramClosing(closing);
}

void CVEXOApp::RequestShutdown()
{
    if (mainWindow_ && mainWindowReady_) {
        mainWindow_->CloseFrame();
        return;
    }
    // Still starting: a start-up message may be waiting for the user, on its own or inside the
    // main window's set-up (the unreadable subscription list). The shutdown never runs from
    // inside that set-up, which would go on over what the shutdown took down: every loop ends
    // (the question returns unanswered, as declined), no further box is shown and no message
    // loop begins; a window whose set-up was under way is shut down once it has returned
    // (InitInstance).
    SetClosing(true);
    QCoreApplication::exit(0);
}

void CVEXOApp::OnUiThread(const std::function<void()>& call) const
{
    if (IsClosing())
        return;
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr)
        return;
    if (QThread::currentThread() == application->thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(application, call, Qt::BlockingQueuedConnection);
}

QString CVEXOApp::PostDataFolder() const
{
    return managers_.settings ? managers_.settings->GetPostDataPath() : QString();
}

QString CVEXOApp::UserDataFolder() const
{
    return managers_.settings ? managers_.settings->GetUserPath() : QString();
}

int CVEXOApp::BackupCount() const
{
    return managers_.settings ? managers_.settings->GetBackupCnt() : 0;
}

bool CVEXOApp::HasSubscriptionPane() const
{
    bool has = false;
    OnUiThread([&]() { has = mainWindow_ && mainWindow_->HasSubscriptionPane(); });
    return has;
}

void CVEXOApp::ShowBusy(bool show, const QString& text)
{
    OnUiThread([&]() {
        if (mainWindow_)
            mainWindow_->ShowBusy(show, text);
    });
}

void CVEXOApp::EnableSubscriptionPane(bool enable)
{
    OnUiThread([&]() {
        if (mainWindow_)
            mainWindow_->EnableSubscriptionPane(enable);
    });
}

bool CVEXOApp::AskToSetAsideDamagedDatabase(const QString& text, const std::atomic<bool>& stopping)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || IsClosing())
        return false;
    // The box runs on the user-interface thread while this worker waits for its answer, but not
    // beyond the program's end: the shutdown (SIGTERM) may run inside the box's own loop, and it
    // stops the store and waits for this worker. A program that is ending answers no.
    struct Answer {
        platform::Event given{true, false};
        std::atomic<bool> yes{false};
    };
    auto answer = std::make_shared<Answer>();
    QMetaObject::invokeMethod(
        application,
        [text, answer]() {
            if (!VexoAppIsClosing())
                answer->yes = VexoMessageBox(text, QString(), VMB_YESNO | VMB_ICONQUESTION) == IDYES;
            answer->given.Set();
        },
        Qt::QueuedConnection);
    while (!answer->given.Wait(50)) {
        if (stopping.load() || IsClosing())
            return false;
    }
    return answer->yes.load();
}

CDlg_Repository* CVEXOApp::SubscriptionRecords() const
{
    return mainWindow_ ? mainWindow_->SubscriptionRecords() : nullptr;
}

void CVEXOApp::ReportStoreError(const QString& text)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || IsClosing())
        return;
    // Shown later on the user-interface thread: the worker does not wait for the user.
    QMetaObject::invokeMethod(
        application, [this, text]() { ShowStartupMessage(text); }, Qt::QueuedConnection);
}
