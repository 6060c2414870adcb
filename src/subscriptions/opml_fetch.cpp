// Fetching an OPML list for an import: the tries, the log-ins and the worker thread.

#include "subscriptions/opml_fetch.h"

#include "core/ez_xml.h"
#include "core/ez_xml_fetch.h"
#include "feed/feed_messages.h"
#include "platform/message_queue.h"
#include "platform/thread_join.h"

#include <QCoreApplication>
#include <QUrl>

QString FeedReaderServiceTemplate(const QString& host)
{
    // The password travels in the query, so the request goes over TLS.
    return QStringLiteral("https://") + host +
           QStringLiteral("/login?email=[$id]&password=[$password]&r=/export");
}

// The "&" after my_opml.php ends the returnurl value, so userid and userpwd are parameters of the
// log-in request itself and not of the return address.
QString BlogServiceTemplate(const QString& host, const QString& opmlHost)
{
    return QStringLiteral("https://") + host + QStringLiteral("/login/authid.php?returnurl=https://") +
           opmlHost + QStringLiteral("/my_opml.php&userid=[$id]&userpwd=[$password]");
}

// A template with only one of the placeholders counts as needing no log-in, so FetchOpmlForAccount
// makes its first load with it unchanged.
bool TemplateNeedsLogin(const QString& addressTemplate)
{
    return addressTemplate.contains(QLatin1String(kLoginIdPlaceholder)) &&
           addressTemplate.contains(QLatin1String(kLoginPasswordPlaceholder));
}

QString SubstituteLogin(const QString& addressTemplate, const QString& user, const QString& password)
{
    // Escaped, so an "&", "#" or "/" in either text cannot change what the address asks for.
    QString address = addressTemplate;
    // The order is harmless because escaping also changes "[", "$" and "]": a user text of
    // "[$password]" is no longer a placeholder when the second replacement runs. User "a&b" with
    // password "p#1" becomes "a%26b" and "p%231".
    address.replace(QLatin1String(kLoginIdPlaceholder), QString::fromLatin1(QUrl::toPercentEncoding(user)));
    address.replace(QLatin1String(kLoginPasswordPlaceholder),
                    QString::fromLatin1(QUrl::toPercentEncoding(password)));
    return address;
}

bool IsFetchableOpmlAddress(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

OpmlLoadOutcome LoadOpmlAddress(const QString& address, const QString& user, const QString& password)
{
    OpmlLoadOutcome outcome;
    // Anything but a web address would be read as a local file.
    if (!IsFetchableOpmlAddress(address)) {
        // With this flag set and the status left at 0, both fetch loops give up after this one
        // load.
        outcome.documentError = true;
        return outcome;
    }
    CEzXml xml;
    const bool ok = xml.Load(address, 1, &user, &password);
    // Status and error are kept even when the load fails, since the callers choose between a
    // log-in prompt, another try and giving up by them.
    outcome.httpStatus = xml.GetHttpStatus();
    outcome.documentError = xml.GetError() != 0;
    outcome.loaded = ok && xml.IsLoaded() && xml.GetError() == 0;
    if (outcome.loaded)
        outcome.text = xml.GetDocument().xml();
    return outcome;
}

// Credentials start empty and are kept from one try to the next. A 401, a log-in and a good load
// give 2 loads and 1 prompt. Three 401 answers give 3 loads but only 2 prompts, because the prompt
// stands at the start of a try and none follows the last load.
OpmlFetchResult FetchOpmlForWizard(const QString& address, const OpmlLoader& load, const OpmlLoginAsker& ask,
                                   const std::atomic<bool>& stop)
{
    OpmlFetchResult result;
    QString user;
    QString password;
    bool askFirst = false;
    for (int i = 0; i < kOpmlFetchTries && !stop.load(); ++i) {
        if (askFirst) {
            TextTriple credentials{user, password, QString()};
            ++result.prompts;
            const int answer = ask ? ask(credentials) : 0;
            // Without an asker the answer is 0, the same as a cancel. One filled text is enough to
            // go on.
            if (answer == 0 || (credentials.authId.isEmpty() && credentials.authPasswd.isEmpty())) {
                result.cancelled = true;
                break;
            }
            user = credentials.authId;
            password = credentials.authPasswd;
        }
        const OpmlLoadOutcome outcome = load(address, user, password);
        ++result.loads;
        // Tested before the document error, so a 401 whose body does not parse still leads to a
        // prompt instead of ending the tries.
        if (outcome.httpStatus == 401) {
            result.loginNeeded = true;
            askFirst = true;
            continue;
        }
        if (outcome.loaded) {
            result.loaded = true;
            result.text = outcome.text;
            break;
        }
        if (outcome.documentError)
            break;
    }
    return result;
}

// Each try starts again from the template and the given user and password, so a prompt after a
// refusal shows those and not what was typed last. A template with both placeholders needs 1
// prompt and 1 load when all goes well; a plain address that answers 401 first needs 1 prompt and
// 2 loads.
OpmlFetchResult FetchOpmlForAccount(const QString& addressTemplate, const QString& title, const QString& user,
                                    const QString& password, const OpmlLoader& load,
                                    const OpmlLoginAsker& ask, const std::atomic<bool>& stop)
{
    OpmlFetchResult result;
    result.loginNeeded = TemplateNeedsLogin(addressTemplate);
    for (int i = 0; i < kOpmlFetchTries && !stop.load(); ++i) {
        QString address = addressTemplate;
        TextTriple credentials{user, password, title};
        if (result.loginNeeded) {
            ++result.prompts;
            const int answer = ask ? ask(credentials) : 0;
            // A cancelled prompt ends the import: another try would only send empty credentials.
            if (answer == 0 || (credentials.authId.isEmpty() && credentials.authPasswd.isEmpty())) {
                result.cancelled = true;
                break;
            }
            // In a plain address there is nothing to replace; after a 401 the log-in then reaches
            // the server only through the loader's user and password arguments.
            address = SubstituteLogin(addressTemplate, credentials.authId, credentials.authPasswd);
        }
        const OpmlLoadOutcome outcome = load(address, credentials.authId, credentials.authPasswd);
        ++result.loads;
        if (outcome.loaded) {
            result.loaded = true;
            result.text = outcome.text;
            break;
        }
        // Stricter than the wizard's loop: only a 401 earns another try here.
        if (outcome.httpStatus != 401)
            break;
        result.loginNeeded = true;
    }
    return result;
}

// ---- the thread ----

COpmlFetchThread::~COpmlFetchThread()
{
    Stop();
}

void COpmlFetchThread::Stop()
{
    if (!m_thread.joinable())
        return;
    if (m_stop)
        m_stop->store(true);
    // A stopped transfer ends at once; a log-in request the thread still waits for is served
    // meanwhile (and released by the program's closing). Its result is dropped.
    platform::JoinServingMessages(m_thread, *m_ended);
}

bool COpmlFetchThread::Start(Work work, platform::WindowHandle loginWindow, QObject* context,
                             std::function<void(const OpmlFetchResult&)> done)
{
    if (IsRunning())
        return false;
    // The previous thread may have finished but still be joinable, and assigning over it would
    // terminate the program. This also raises the old run's stop flag, so a result of that run
    // still waiting in the event queue is dropped.
    Stop();
    // Each run gets flags of its own, and the thread and the queued call hold shared copies, so
    // they stay valid after this object is gone or has started another run.
    m_stop = std::make_shared<std::atomic<bool>>(false);
    m_running = std::make_shared<std::atomic<bool>>(true);
    m_ended = std::make_shared<platform::Event>(true);
    QPointer<QObject> guard(context);
    auto stop = m_stop;
    auto running = m_running;
    auto ended = m_ended;
    m_thread = std::thread(
        [work = std::move(work), done = std::move(done), guard, stop, running, ended, loginWindow] {
            OpmlFetchResult result;
            try {
                SetHttpFetchThreadStopFlag(stop.get());
                // The record lives on the worker's stack; passing its address works because
                // SendMessage returns only once the pane has answered.
                const OpmlLoginAsker ask = [loginWindow](TextTriple& credentials) {
                    return static_cast<int>(platform::SendMessage(
                        loginWindow, WM_VEXO_FEEDLOGIN, 0, reinterpret_cast<platform::LPARAM>(&credentials)));
                };
                result = work(ask, *stop);
            } catch (...) {
                // An exception leaving a thread's function would terminate the program. Instead
                // the caller gets an empty result with loaded false.
                result = OpmlFetchResult();
            }
            SetHttpFetchThreadStopFlag(nullptr);
            // Cleared before the result is queued, so the done callback can call Start again
            // without being refused.
            running->store(false);
            if (!stop->load()) {
                QMetaObject::invokeMethod(
                    qApp,
                    [guard, done, result, stop] {
                        // Stop may come between the queuing and this call, hence the second look
                        // at the flag; the guard turns null once the context object is destroyed.
                        if (guard != nullptr && !stop->load() && done)
                            done(result);
                    },
                    Qt::QueuedConnection);
            }
            ended->Set();
        });
    return true;
}
