#pragma once
// Feed discovery for the new-channel wizard: a worker thread loads the address the user typed;
// when it is a feed (RSS, RDF or Atom) its header is reported, otherwise the page is scanned for
// link tags that announce an RSS feed (following frames and inline frames where a page announces
// none) and every announced address that loads as a feed is reported.
//
// The thread talks to the dialog's window only by sent messages:
//   WM_VEXO_DISCOVERY  wParam a CRSSChannel* (valid during the call) and lParam 0: a feed found;
//                      wParam 0 and lParam the end status: the search is over.
//   WM_VEXO_FEEDLOGIN  wParam 0, lParam 0: the address answered 401; the handler asks for a log-in
//                      and stores the answer with SetLogin (both empty: none) before it returns.
//
// Every fetch of the search is http or https only, capped in size, bounded by connect, receive
// and total time-outs, and stopped at once by a cancel. A log-in typed for the address is offered
// only to addresses of the same scheme, host and port.

#include "core/ez_xml.h"
#include "core/rss_channel.h"
#include "platform/event.h"
#include "platform/message_types.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

constexpr platform::UINT WM_VEXO_DISCOVERY = 0x8144;

// End statuses of a search that found nothing.
enum DiscoveryEndStatus : int {
    kDiscoveryNotAFeed = 1,      // the address gives no valid feed
    kDiscoveryNoFeedLink = 2,    // the page announces no feed that loads
    kDiscoveryNotLoaded = 3,     // the page could not be loaded
    kDiscoveryLoginRefused = 4,  // the log-in given was refused
};

// The tags collected from a page and the tags followed; each table ends with an empty text.
extern const char* const kWatchedTags[];
extern const char* const kFrameTags[];

// The bounds of every fetch the search makes.
struct DiscoveryFetchLimits {
    int connectTimeoutMs = 10000;
    int receiveTimeoutMs = 20000;  // the longest wait for the next byte
    int totalTimeoutMs = 45000;    // the longest a whole answer may take
    int64_t maxBodyBytes = 4 * 1024 * 1024;
    int maxRedirects = 10;
};
// Process-wide; tests shorten them.
void SetDiscoveryFetchLimits(const DiscoveryFetchLimits& limits);
DiscoveryFetchLimits GetDiscoveryFetchLimits();

struct DiscoveryFetchResult {
    bool answered = false;  // an answer (of any status) came back
    int status = 0;
    QByteArray body;
    QString finalUrl;  // the last address requested
};

// One GET with redirects followed by hand. The log-in (null: none) is offered only while the
// address requested has the same scheme, host and port as `loginOrigin`. Addresses whose scheme
// is neither http nor https are never requested.
DiscoveryFetchResult DiscoveryFetch(const QString& url, const QString* user, const QString* password,
                                    const QString& loginOrigin, const std::atomic<bool>* stop);

// True when both addresses are http(s) with the same scheme, host and port (default ports count).
bool IsSameOrigin(const QString& a, const QString& b);

// The page bytes as text: UTF-8 when they are valid UTF-8, else the ANSI code page; up to the
// first NUL byte.
QString DiscoveryPageText(const QByteArray& bytes);

class CFeedDiscovery {
public:
    using TagMap = QMap<QString, QStringList>;

    CFeedDiscovery() = default;
    ~CFeedDiscovery();
    CFeedDiscovery(const CFeedDiscovery&) = delete;
    CFeedDiscovery& operator=(const CFeedDiscovery&) = delete;

    // Starts the search for the address, reporting to the window. False while one runs.
    bool Start(platform::WindowHandle window, const QString& address, bool scanOption);
    // Ends a running search without an end report: clears the running flag, stops the fetch under
    // way and waits for the thread, serving the messages it sends meanwhile.
    void Cancel();
    // Called when the end report arrived (the thread is about to finish): joins it.
    void Finish();

    bool IsRunning() const { return m_running.load(); }
    int GetProgressPercent() const { return m_progressPercent.load(); }
    bool GetLoginUsed() const { return m_loginUsed.load(); }
    void ClearLoginUsed() { m_loginUsed.store(false); }
    // The answer to WM_VEXO_FEEDLOGIN, given by its handler.
    void SetLogin(const QString& id, const QString& password);

    // The scanners: plain functions of texts.
    static TagMap ScanTags(const QString& page);
    static bool IsWatchedTag(const QString& name);
    static QString GetAttributeValue(const QString& tagText, const QString& name);
    static QString GetFeedLinkHref(const QString& tagText);
    // Feed addresses announced by the page (frames followed below `depth`); fetches frame pages.
    static QStringList ExtractFeedLinks(const QString& page, const QString& base, int depth, bool https,
                                        const std::atomic<bool>* stop = nullptr);
    static bool FetchPage(const QString& address, QString& text, const std::atomic<bool>* stop = nullptr);
    static bool ReadFeedHeader(CEzXml& document, CRSSChannel& record);
    // Parses fetched bytes as XML the way feeds are read (bytes before the first '<', 0xFF or
    // 0xEF skipped).
    static bool LoadFeedBytes(CEzXml& document, const QByteArray& bytes);

private:
    // The search's steps: the address itself (with a log-in when the server asks), its feed
    // reported, the page's feed links tried, and the end report's status when nothing was found.
    struct AddressFetch;
    void DiscoveryThread();
    void FetchAddress(AddressFetch& fetch);
    bool ReportAddressFeed(AddressFetch& fetch);
    bool ScanPageLinks(const AddressFetch& fetch);
    int EndStatus(const AddressFetch& fetch) const;
    bool Report(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);

    platform::WindowHandle m_window{};
    QString m_address;
    bool m_scanOption = true;
    std::thread m_thread;
    platform::Event m_finished{true, false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_progressPercent{0};
    std::atomic<bool> m_loginUsed{false};
    std::mutex m_loginMutex;
    QString m_loginId;
    QString m_loginPassword;
};
