#pragma once
// CVEXOApp: the main program's application object. It runs the start-up sequence
// (app_startup.h), owns the holder table of shared managers, carries the closing and
// handed-over flags that workers, sockets and queues test, and tears the process-wide singletons
// down at exit. The main window is made through a factory the program gives (main.cpp), so the
// object can be started and stopped without one in tests.
//
// Holder table (VexoManagerTable), filled in the order 0, 2, 1, 3, 4, 5, 6, 7 and released from 7
// down to 0 when the object is destroyed:
//   0 settings (CLocalProperties)      1 peer engine document (CGnuDoc)
//   2 post store (CRSSDB)              3 list of posts on show (CRSSCurrentList)
//   4 integrated search result list    5 search manager (CSearchManager)
//     (CSearchResultList)              6 OPML upload socket (COPMLSock)
//   7 new-post pop-up (CWndNotify)
// Once every slot is filled the managers are joined (app_wiring.h): the post store's results,
// the enclosure downloads, the new-post pop-up and the peers' queries reach their managers from
// then on, whether or not a main window exists.
//
// User-interface thread, except IsClosing/IsHandedOver and the IPostStoreHost members, which the
// post store's worker calls.

#include "app/app_startup.h"
#include "core/program_holder.h"
#include "core/ref_ptr.h"
#include "platform/message_types.h"
#include "platform/worker_threads.h"
#include "store/post_store_host.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class CAppManagerLinks;
class CAttentionLogHolder;
class CDlg_Repository;
class CExceptionLog;
class CVexoExternal;
class CGnuDoc;
class CLocalProperties;
class COPMLSock;
class CRSSCurrentList;
class CRSSDB;
class CSearchManager;
class CSearchResultList;
class CSingleInstance;
class CSkinManagerHolder;
class CUrlProtocolRegistrarHolder;
class CSyncManager;
class CWndNotify;
class LocalPropertiesLinks;
struct CAppSearchParts;

class CVEXOApp;

// What the application needs of its main window.
class IAppMainWindow {
public:
    virtual ~IAppMainWindow() = default;
    // Creates the window and shows it (the window itself keeps it hidden until its deferred
    // start-up has run); false when it could not be created.
    virtual bool Create() = 0;
    virtual platform::WindowHandle Handle() const = 0;
    // The orderly shutdown; a second call does nothing.
    virtual void CloseFrame() = 0;
    virtual bool HasSubscriptionPane() const = 0;
    virtual void ShowBusy(bool show, const QString& text) = 0;
    virtual void EnableSubscriptionPane(bool enable) = 0;
    // The subscription records of the window's pane; null before the pane is made.
    virtual CDlg_Repository* SubscriptionRecords() const = 0;
};
using MainWindowFactory = std::function<std::unique_ptr<IAppMainWindow>(CVEXOApp& app)>;

struct VexoManagerTable {
    CRefPtr<CLocalProperties> settings;        // slot 0
    CRefPtr<CGnuDoc> gnuDoc;                   // slot 1
    CRefPtr<CRSSDB> postStore;                 // slot 2
    CRefPtr<CRSSCurrentList> currentList;      // slot 3
    CRefPtr<CSearchResultList> searchResults;  // slot 4
    CRefPtr<CSearchManager> searchManager;     // slot 5
    CRefPtr<COPMLSock> opmlSock;               // slot 6
    CRefPtr<CWndNotify> notify;                // slot 7
};

class CVEXOApp : public IStartupSteps, public IExitSteps, public IPostStoreHost {
public:
    // `arguments` as main() received them (the program path first); the messages start-up shows
    // go to `showMessage` (the program gives ShowStartupMessageBox).
    CVEXOApp(QStringList arguments, std::function<void(const QString&)> showMessage);
    ~CVEXOApp() override;
    CVEXOApp(const CVEXOApp&) = delete;
    CVEXOApp& operator=(const CVEXOApp&) = delete;

    // The one application object of the process: the one held as the program's
    // (core/program_holder.h) from its construction until its destructor has run the exit steps,
    // before its members end; null before and after.
    static CVEXOApp* Instance();

    void SetMainWindowFactory(MainWindowFactory factory) { windowFactory_ = std::move(factory); }

    // True lets the program run its message loop; false ends it (ExitInstance still runs).
    bool InitInstance();
    int ExitInstance();

    // Ends the program in order from outside the window (SIGTERM, the desktop session's end):
    // the main window's shutdown when its set-up is done; while the program still starts, every
    // loop ends at once (a start-up question returns unanswered, as declined) and a main window
    // whose set-up was under way ends through its shutdown once that set-up has returned.
    void RequestShutdown();

    // Also the message layer's flag: sends from other threads are refused from now on, so no
    // shutdown wait can hang on a window call.
    void SetClosing(bool closing);
    bool IsClosing() const override { return closing_.load(); }
    bool IsHandedOver() const override { return handedOver_.load(); }

    VexoManagerTable& Managers() { return managers_; }
    // The integrated search's parts around slots 4 and 5, and the links between the managers;
    // both exist once the shared managers were made.
    CAppSearchParts& SearchParts() { return *searchParts_; }
    CAppManagerLinks& Links() { return *links_; }
    IAppMainWindow* MainWindow() const { return mainWindow_.get(); }
    // The store's low-priority work (channel counts, searches, upkeep) and the registration of
    // the URL schemes (on a worker thread) wait from start-up until the main window has been
    // painted once, or at the latest kStartHoldMs later (a start that shows no window); the window
    // calls this after its first paint.
    static constexpr int kStartHoldMs = 2000;
    void EndStartHold();
    // The settings as the attention log and the start-up chores read them; null before the
    // settings exist. It lives until the attention log is gone.
    LocalPropertiesLinks* ServiceSettings() const { return serviceSettings_.get(); }
    // The program's attention log (its holder makes it while the settings allow it); null before
    // the settings exist.
    CAttentionLogHolder* AttentionLog() const { return attention_.get(); }
    // The program's synchronisation manager, for the object's whole life; the service address is
    // set once the settings exist, and the exit joins its worker.
    CSyncManager& Sync() { return *sync_; }
    // The command-line text kept for the main window, once (empty when there was none).
    QString TakeKeptCommandLine();

    // Program-wide counters (user-interface thread).
    int m_nTotalPosts = 0;
    int m_nTotalNewPosts = 0;
    int m_nTotalUnread = 0;
    int m_nNetworkPosts = 0;
    int m_nNetworkUsers = 0;

    // ---- IStartupSteps, IExitSteps ----
    StepOutcome RunStartupStep(StartupStep step) override;
    void ShowStartupMessage(const QString& text) override;
    bool StartupCancelled() const override { return IsClosing(); }
    void RunExitStep(ExitStep step) override;

    // ---- IPostStoreHost ----
    QString PostDataFolder() const override;
    QString UserDataFolder() const override;
    int BackupCount() const override;
    bool HasSubscriptionPane() const override;
    void ShowBusy(bool show, const QString& text) override;
    void EnableSubscriptionPane(bool enable) override;
    void ReportStoreError(const QString& text) override;
    bool AskToSetAsideDamagedDatabase(const QString& text, const std::atomic<bool>& stopping) override;

private:
    StepOutcome StepXmlProbe();
    StepOutcome StepLanguage();
    StepOutcome StepSockets();
    StepOutcome StepSingleInstance();
    StepOutcome StepSharedManagers();
    StepOutcome StepExceptionReport();
    StepOutcome StepMainWindow();
    // Runs `call` on the user-interface thread and waits for it; nothing while closing.
    void OnUiThread(const std::function<void()>& call) const;
    // The records of the main window's pane (null without a window or pane).
    CDlg_Repository* SubscriptionRecords() const;

    std::optional<CProgramObject<CVEXOApp>> held_;
    QStringList arguments_;
    // The program's skin manager: made by the first window or notice that draws (a start-up
    // notice may come before the skin step), deleted in the exit steps; the holder goes last.
    std::unique_ptr<CSkinManagerHolder> skins_;
    std::unique_ptr<CUrlProtocolRegistrarHolder> registrar_;
    std::unique_ptr<CSingleInstance> instance_;
    VexoManagerTable managers_;
    std::unique_ptr<CAppSearchParts> searchParts_;
    std::unique_ptr<CAppManagerLinks> links_;
    std::unique_ptr<LocalPropertiesLinks> serviceSettings_;
    std::unique_ptr<CAttentionLogHolder> attention_;
    std::unique_ptr<CSyncManager> sync_;
    // The manager is the program's (CSyncManager::GetInstance) from the object's start until the
    // exit has joined its worker.
    std::optional<CProgramObject<CSyncManager>> syncHeld_;
    std::unique_ptr<CExceptionLog> exceptionLog_;
    // The `window.external` object of the program's pages, made before any window that shows one.
    std::optional<CProgramObject<CVexoExternal>> external_;
    std::unique_ptr<IAppMainWindow> mainWindow_;
    bool mainWindowReady_ = false;  // its set-up has returned: its shutdown may run
    // The start hold's latest end reaches the application only while this lives.
    std::unique_ptr<QObject> startHold_;
    // The UrlSchemes step ran and its registrations wait for the start hold's end (or the exit).
    bool urlSchemesWaiting_ = false;
    // Runs the waiting registrations, on a worker of `registration_` or here.
    void RegisterWaitingUrlSchemes(bool onWorker);
    // The registrations write the settings store and the desktop's files and may wait on the
    // desktop's MIME database tool: they run off the user-interface thread, which touches none of
    // them, and the exit joins them.
    platform::WorkerThreads registration_;
    MainWindowFactory windowFactory_;
    std::function<void(const QString&)> showMessage_;
    QString keptCommandLine_;
    bool hasKeptCommandLine_ = false;
    bool exited_ = false;
    std::atomic<bool> closing_{false};
    std::atomic<bool> handedOver_{false};
};

// The program's message box with an OK button, where the start-up's messages are shown.
void ShowStartupMessageBox(const QString& text);

// The application's closing flag, for code that has no application object at hand; true when
// there is none (it is gone, or ending).
bool VexoAppIsClosing();
