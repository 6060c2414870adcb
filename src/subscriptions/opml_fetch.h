#pragma once
// Fetching an OPML list from an address for an import, with the tries and log-ins of its two
// roads: the import wizard's address page (`FetchOpmlForWizard`) and the import of an outside
// account's list or of an "opml://" address (`FetchOpmlForAccount`). The fetches block; they run
// on a worker thread (COpmlFetchThread), which asks for log-ins by sending WM_VEXO_FEEDLOGIN to
// the subscription pane, as feed fetches do, and hands its result back on the user-interface
// thread.
//
// Only http and https addresses are fetched. The account id and password put into an address
// are percent-escaped, and no address that carries them is written anywhere.

#include "core/rss_channel.h"
#include "platform/event.h"
#include "platform/message_types.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// The placeholders of a log-in address template.
inline constexpr char kLoginIdPlaceholder[] = "[$id]";
inline constexpr char kLoginPasswordPlaceholder[] = "[$password]";
constexpr int kOpmlFetchTries = 3;

// The log-in address templates of the two outside services, on the hosts the settings name.
QString FeedReaderServiceTemplate(const QString& host);
QString BlogServiceTemplate(const QString& host, const QString& opmlHost);

// Both placeholders stand in the template.
bool TemplateNeedsLogin(const QString& addressTemplate);
// The template with "[$id]" and "[$password]" replaced by the percent-escaped texts.
QString SubstituteLogin(const QString& addressTemplate, const QString& user, const QString& password);
// An address the import may fetch: http or https with a host.
bool IsFetchableOpmlAddress(const QString& address);

// One load of an address with a log-in: the document's XML text, the HTTP status and whether
// the document class reported a load or parse error.
struct OpmlLoadOutcome {
    bool loaded = false;
    QString text;
    int httpStatus = 0;
    bool documentError = false;
};
using OpmlLoader =
    std::function<OpmlLoadOutcome(const QString& address, const QString& user, const QString& password)>;
// The pane's log-in prompt: the record in, the answer (0 cancelled) and the texts out.
using OpmlLoginAsker = std::function<int(TextTriple& credentials)>;

struct OpmlFetchResult {
    bool loaded = false;
    QString text;
    int loads = 0;
    int prompts = 0;
    // A log-in was needed (the template asked for one or the server answered 401).
    bool loginNeeded = false;
    // The user cancelled a log-in prompt (or left both texts empty).
    bool cancelled = false;
};

// The real load: the XML document class's own HTTP GET with the log-in.
OpmlLoadOutcome LoadOpmlAddress(const QString& address, const QString& user, const QString& password);

// The wizard's address: at most three loads; a log-in is asked before a load that follows a 401,
// and a cancelled log-in gives up. A load or parse error ends the tries; any other failure tries
// again.
OpmlFetchResult FetchOpmlForWizard(const QString& address, const OpmlLoader& load, const OpmlLoginAsker& ask,
                                   const std::atomic<bool>& stop);
// An account's list or an "opml://" address: at most three tries; a template with both
// placeholders asks for the log-in before each try, any address does after a 401. A cancelled
// log-in stops the import at once.
OpmlFetchResult FetchOpmlForAccount(const QString& addressTemplate, const QString& title, const QString& user,
                                    const QString& password, const OpmlLoader& load,
                                    const OpmlLoginAsker& ask, const std::atomic<bool>& stop);

// Runs one fetch on its own thread. Log-ins go to `loginWindow` as WM_VEXO_FEEDLOGIN (wParam 0);
// `done` runs on the user-interface thread while `context` lives. Destroying the object stops
// the fetch and waits for its thread (a stopped transfer ends at once).
class COpmlFetchThread {
public:
    using Work = std::function<OpmlFetchResult(const OpmlLoginAsker& ask, const std::atomic<bool>& stop)>;

    COpmlFetchThread() = default;
    ~COpmlFetchThread();
    COpmlFetchThread(const COpmlFetchThread&) = delete;
    COpmlFetchThread& operator=(const COpmlFetchThread&) = delete;

    // False while a fetch still runs.
    bool Start(Work work, platform::WindowHandle loginWindow, QObject* context,
               std::function<void(const OpmlFetchResult&)> done);
    bool IsRunning() const { return m_running != nullptr && m_running->load(); }

private:
    void Stop();

    std::thread m_thread;
    std::shared_ptr<std::atomic<bool>> m_stop;
    std::shared_ptr<std::atomic<bool>> m_running;
    std::shared_ptr<platform::Event> m_ended;  // set by the thread as its last step
};
