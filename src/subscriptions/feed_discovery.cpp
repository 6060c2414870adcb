/*
 * Finds the feeds behind an address on a worker thread and hands each to a window as a CRSSChannel
 * record. DiscoveryThread fetches the address first; bytes that load as XML go to ReadFeedHeader,
 * otherwise ScanPageLinks may try the links ExtractFeedLinks gathers. All fetches pass through
 * DiscoveryFetch, which applies the limits and follows redirects. The threads share atomics and an
 * event: m_running gates reports, m_stop aborts fetches and m_finished marks the worker as past
 * its last report. A log-in comes back through SetLogin, under its own mutex, before the prompt
 * message returns.
 */
#include "subscriptions/feed_discovery.h"

#include "core/markup_text.h"
#include "core/xml_text.h"
#include "feed/feed_messages.h"
#include "platform/http_request.h"
#include "platform/message_queue.h"
#include "platform/text_codec.h"

#include <QCoreApplication>
#include <QStringDecoder>
#include <QUrl>
#include <chrono>

// The loops over this table stop at the empty entry, so it must stay last.
const char* const kWatchedTags[] = {"link", "frame", "iframe", ""};
// Each name here must also be in kWatchedTags, because ExtractFeedLinks looks the frames up in the
// map ScanTags fills.
const char* const kFrameTags[] = {"frame", "iframe", ""};

namespace {

// Guards g_limits, which a search thread reads while another thread may be setting it.
std::mutex g_limitsMutex;
DiscoveryFetchLimits g_limits;

bool IsHttpUrl(const QString& url)
{
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !parsed.host().isEmpty();
}

// A scheme written at the start of an address ("mailto:", "javascript:", "http:").
QString LeadingScheme(const QString& address)
{
    const QString text = address.trimmed();
    int i = 0;
    while (i < text.size() && (text[i].isLetterOrNumber() || text[i] == QLatin1Char('+') ||
                               text[i] == QLatin1Char('-') || text[i] == QLatin1Char('.'))) {
        ++i;
    }
    // The colon must directly follow the scheme characters: "mailto:x" gives "mailto", while
    // "feeds/a:b" stops at the slash and counts as having no scheme.
    if (i == 0 || i >= text.size() || text[i] != QLatin1Char(':') || !text[0].isLetter()) {
        return QString();
    }
    return text.left(i).toLower();
}

QByteArray LocationOf(const QByteArray& rawHeaders)
{
    for (const QByteArray& line : rawHeaders.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        // "location:" has 9 characters, so a header without a value is passed over. Trimming the
        // line also removes the carriage return left by the split: "Location: /rss\r" gives
        // "/rss".
        if (trimmed.size() > 9 && trimmed.left(9).toLower() == "location:") {
            return trimmed.mid(9).trimmed();
        }
    }
    return QByteArray();
}

QString LowerCopy(const QString& text)
{
    // Character by character, so positions in the copy are positions in the text.
    QString lower(text);
    for (QChar& c : lower) {
        c = c.toLower();
    }
    return lower;
}

bool IsSuccess(const DiscoveryFetchResult& result)
{
    // A redirect that was not followed keeps its 3xx status and so counts as a failure.
    return result.answered && result.status >= 200 && result.status < 300;
}

// A page that declares itself XML (and is no XHTML page) or opens with a feed's root element:
// when it did not load, the address gives broken XML, and scanning it for links cannot help.
bool LooksLikeXml(const QString& page)
{
    const QString head = page.trimmed().left(2048).toLower();
    // An XHTML page may also open with an XML declaration, so "<html" within the first 2048
    // characters marks it as a page after all.
    if (head.startsWith(QLatin1String("<?xml")))
        return !head.contains(QLatin1String("<html"));
    return head.startsWith(QLatin1String("<rss")) || head.startsWith(QLatin1String("<feed")) ||
           head.startsWith(QLatin1String("<rdf:rdf"));
}

}  // namespace

void SetDiscoveryFetchLimits(const DiscoveryFetchLimits& limits)
{
    std::lock_guard<std::mutex> lock(g_limitsMutex);
    g_limits = limits;
}

DiscoveryFetchLimits GetDiscoveryFetchLimits()
{
    std::lock_guard<std::mutex> lock(g_limitsMutex);
    return g_limits;
}

bool IsSameOrigin(const QString& a, const QString& b)
{
    if (!IsHttpUrl(a) || !IsHttpUrl(b)) {
        return false;
    }
    const QUrl ua(a);
    const QUrl ub(b);
    const QString scheme = ua.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return scheme == ub.scheme().toLower() && ua.host().toLower() == ub.host().toLower() &&
           ua.port(defaultPort) == ub.port(defaultPort);
}

QString DiscoveryPageText(const QByteArray& bytes)
{
    // UTF-8 is tried first because a strict decode reports bytes that do not fit, which a code
    // page conversion would not reveal. Plain ASCII passes as UTF-8.
    const int nul = bytes.indexOf('\0');
    const QByteArray text = nul < 0 ? bytes : bytes.left(nul);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString decoded = utf8(text);
    if (!utf8.hasError()) {
        return decoded;
    }
    return platform::MultiByteToText(text);
}

DiscoveryFetchResult DiscoveryFetch(const QString& url, const QString* user, const QString* password,
                                    const QString& loginOrigin, const std::atomic<bool>* stop)
{
    // A copy taken once, so a change of the limits does not affect a fetch under way.
    const DiscoveryFetchLimits limits = GetDiscoveryFetchLimits();
    // One deadline covers the whole redirect chain, while the connect and receive time-outs below
    // apply to each request anew. The steady clock keeps it independent of changes to the system
    // time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.totalTimeoutMs);
    DiscoveryFetchResult result;
    QString current = url.trimmed();
    for (int redirects = 0;; ++redirects) {
        result.finalUrl = current;
        // Also reached after a redirect. A target such as "mailto:x" ends the fetch with the
        // redirect's own status and an empty body, which IsSuccess rejects.
        if (!IsHttpUrl(current) || (stop && stop->load())) {
            return result;
        }
        platform::HttpRequest request;
        request.url = current;
        request.headers = {"Accept: */*", "User-Agent: XML Loader"};
        // Tested again for each hop: a redirect to another host is requested without the log-in,
        // and one that leads back gets it again.
        if (user && password && (!user->isEmpty() || !password->isEmpty()) &&
            IsSameOrigin(current, loginOrigin)) {
            request.hasCredentials = true;
            request.user = *user;
            request.password = *password;
        }
        request.connectTimeoutMs = limits.connectTimeoutMs;
        request.receiveTimeoutMs = limits.receiveTimeoutMs;
        request.maxBodyBytes = limits.maxBodyBytes;
        request.stopFlag = stop;
        QByteArray body;
        const auto inTime = [deadline] { return std::chrono::steady_clock::now() < deadline; };
        request.onHeaders = [&](int, const QByteArray&) {
            // If one request brings several sets of headers, only the body after the last of them
            // is kept.
            body.clear();
            return inTime();
        };
        request.onBody = [&](const char* data, qsizetype size) {
            body.append(data, size);
            return inTime();
        };
        const platform::HttpResponse response = platform::PerformHttpRequest(request);
        if (!response.ok()) {
            // After a redirect, status may still hold the earlier 3xx value, so callers must test
            // answered before they read it.
            result.answered = false;
            return result;
        }
        result.answered = true;
        result.status = response.status;
        const int status = response.status;
        // With the default limit of 10, redirects counts 0 to 9 are followed, making at most 11
        // requests. The next redirect is returned as the answer, as is one without a Location
        // header.
        if ((status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
            redirects < limits.maxRedirects) {
            const QByteArray location = LocationOf(response.rawHeaders);
            if (!location.isEmpty()) {
                current = QUrl(current).resolved(QUrl(QString::fromUtf8(location))).toString();
                continue;
            }
        }
        result.body = body;
        return result;
    }
}

// ---------------------------------------------------------------------------------------------
// Scanners

bool CFeedDiscovery::IsWatchedTag(const QString& name)
{
    // The comparison is case-sensitive; ScanTags passes names it has already lowered.
    for (int i = 0; kWatchedTags[i][0] != '\0'; ++i) {
        if (name == QLatin1String(kWatchedTags[i])) {
            return true;
        }
    }
    return false;
}

CFeedDiscovery::TagMap CFeedDiscovery::ScanTags(const QString& page)
{
    TagMap tags;
    // Each watched tag gets an entry up front, so a page without that tag yields an empty list,
    // and tags.contains below doubles as the filter.
    for (int i = 0; kWatchedTags[i][0] != '\0'; ++i) {
        tags.insert(QLatin1String(kWatchedTags[i]), QStringList());
    }
    QString name;
    QString attributes;
    bool inName = false;
    bool inTag = false;
    bool started = false;
    // Walks the page once, collecting a tag name up to the first space and then its attributes up
    // to ">". For <LINK rel="x"> it stores rel="x" under "link". A tag without attributes is not
    // stored, and a new "<" discards whatever was being collected.
    for (qsizetype i = 0; i < page.size(); ++i) {
        const QChar c = page[i].toLower();
        if (c == QLatin1Char('<')) {
            name.clear();
            attributes.clear();
            inName = true;
            inTag = true;
            started = false;
        } else if (c == QLatin1Char('>') && inTag) {
            if (!attributes.isEmpty() && tags.contains(name)) {
                tags[name].append(attributes);
            }
            inTag = false;
        } else if (inTag) {
            // Skips spaces between "<" and the name. The flag then stays set for the rest of the
            // tag, so spaces between attributes are kept.
            if (!started) {
                if (c == QLatin1Char(' ')) {
                    continue;
                }
                started = true;
            }
            if (inName) {
                if (c == QLatin1Char(' ')) {
                    name = name.trimmed();
                    inName = false;
                    // An unwatched tag is abandoned here, and its text is ignored up to the next
                    // "<".
                    inTag = IsWatchedTag(name);
                } else {
                    name += c;
                }
            } else {
                // Taken from the page and not from the lowered c, because the path of an address
                // can be case-sensitive.
                attributes += page[i];
            }
        }
    }
    return tags;
}

QString CFeedDiscovery::GetAttributeValue(const QString& tagText, const QString& name)
{
    if (name.isEmpty()) {
        return QString();
    }
    // The position found in the lowered copy is used on the original text, which works because
    // LowerCopy keeps the length.
    const qsizetype at = LowerCopy(tagText).indexOf(LowerCopy(name));
    if (at < 0) {
        return QString();
    }
    // The value is what lies between the next two double quotes: for href in rel="alternate"
    // href="/rss" that is /rss. If either quote is missing the result is empty.
    const qsizetype open = tagText.indexOf(QLatin1Char('"'), at);
    if (open < 0) {
        return QString();
    }
    const qsizetype close = tagText.indexOf(QLatin1Char('"'), open + 1);
    if (close < 0) {
        return QString();
    }
    return tagText.mid(open + 1, close - open - 1);
}

QString CFeedDiscovery::GetFeedLinkHref(const QString& tagText)
{
    // The type is read from a lowered copy so that any case matches, but the href comes from the
    // original text to keep its case. "application/rss+xml" has "rss" at index 12 and is accepted;
    // "application/atom+xml" has none and gives an empty result.
    const QString type = GetAttributeValue(LowerCopy(tagText), QStringLiteral("type"));
    if (type.indexOf(QLatin1String("rss")) > 0) {
        return GetAttributeValue(tagText, QStringLiteral("href"));
    }
    return QString();
}

namespace {

// The address made absolute, or empty when it is not one the search may fetch.
QString AbsoluteFetchable(const QString& href, const QString& base, bool https)
{
    // Checked before the address is made absolute, so that a "javascript:" or "mailto:" link is
    // refused by its own scheme and never joined to the base.
    const QString scheme = LeadingScheme(href);
    if (!scheme.isEmpty() && scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return QString();
    }
    QString absolute;
    if (!MakeAbsoluteUrl(href, base, absolute, https) || !IsHttpUrl(absolute)) {
        return QString();
    }
    return absolute;
}

}  // namespace

QStringList CFeedDiscovery::ExtractFeedLinks(const QString& page, const QString& base, int depth, bool https,
                                             const std::atomic<bool>* stop)
{
    // Depth counts the levels of pages still to read, which also bounds frames that include each
    // other. Starting at 3, the top page goes on with 2, its frame pages with 1, and pages framed
    // in those reach 0, where only link tags are read.
    --depth;
    QStringList result;
    const TagMap tags = ScanTags(page);
    for (const QString& tag : tags.value(QStringLiteral("link"))) {
        const QString href = GetFeedLinkHref(tag);
        if (href.isEmpty()) {
            continue;
        }
        const QString absolute = AbsoluteFetchable(href, base, https);
        if (!absolute.isEmpty()) {
            result.append(absolute);
        }
    }
    // Frames are followed only when the page itself announces no usable feed link.
    if (!result.isEmpty() || depth <= 0) {
        return result;
    }
    for (int f = 0; kFrameTags[f][0] != '\0'; ++f) {
        for (const QString& tag : tags.value(QLatin1String(kFrameTags[f]))) {
            // Each frame costs a fetch, so a stop is looked for before every one; the links
            // gathered so far are still returned.
            if (stop && stop->load()) {
                return result;
            }
            const QString src = GetAttributeValue(tag, QStringLiteral("src"));
            if (src.isEmpty()) {
                continue;
            }
            const QString absolute = AbsoluteFetchable(src, base, https);
            QString text;
            if (!absolute.isEmpty() && FetchPage(absolute, text, stop)) {
                // Links inside a frame page are resolved against the top page's address.
                result.append(ExtractFeedLinks(text, base, depth, https, stop));
            }
        }
    }
    return result;
}

bool CFeedDiscovery::FetchPage(const QString& address, QString& text, const std::atomic<bool>* stop)
{
    // No log-in is passed, so frame pages are requested without one even when the address needed
    // it.
    const DiscoveryFetchResult fetched = DiscoveryFetch(address, nullptr, nullptr, QString(), stop);
    if (!IsSuccess(fetched)) {
        return false;
    }
    text = DiscoveryPageText(fetched.body).trimmed();
    return !text.isEmpty();
}

bool CFeedDiscovery::LoadFeedBytes(CEzXml& document, const QByteArray& bytes)
{
    // Skips leading bytes up to a "<" or a byte that can open a byte-order mark, since XML allows
    // nothing else before the document. A blank line "\r\n" before "<rss" makes it start at index
    // 2. When no such byte exists, nothing is parsed.
    qsizetype start = 0;
    while (start < bytes.size()) {
        const unsigned char c = static_cast<unsigned char>(bytes[start]);
        if (c == '<' || c == 0xFF || c == 0xEF || c == 0xFE) {
            break;
        }
        ++start;
    }
    if (start >= bytes.size()) {
        return false;
    }
    return document.Load(bytes.mid(start));
}

// The root element's name decides the format. True means the root is a known one, even if no
// channel element was found and the fields stayed as they were; any other root, such as html,
// gives false.
bool CFeedDiscovery::ReadFeedHeader(CEzXml& document, CRSSChannel& record)
{
    XmlNode root;
    if (!document.SelectSingleNode(root, QStringLiteral("//*")) || root.isNull()) {
        return false;
    }
    const QString rootName = root.name();
    const auto text = [&document](const XmlNode& context, const QString& xpath) {
        QString value;
        GetXmlValue(value, xpath, &document, context, true);
        return value;
    };
    // Matches by name() because RDF and Atom elements usually sit in a default namespace, where a
    // plain XPath name would match nothing. The rss branch below can use plain names.
    const auto titleAndDescription = [&](const XmlNode& context) {
        record.title = DecodeHtmlEntities(text(context, QStringLiteral("*[name()='title']")));
        record.description = DecodeHtmlEntities(text(context, QStringLiteral("*[name()='description']")));
        if (record.description.isEmpty()) {
            record.description = DecodeHtmlEntities(text(context, QStringLiteral("*[name()='comments']")));
        }
    };
    if (rootName == QLatin1String("rdf:RDF")) {
        XmlNode channel;
        document.SelectSingleNode(channel, QStringLiteral("//*[name()='channel']"));
        if (channel.isNull()) {
            return true;
        }
        titleAndDescription(channel);
        record.htmlUrl = text(channel, QStringLiteral("*[name()='link']"));
        return true;
    }
    if (rootName == QLatin1String("feed")) {
        titleAndDescription(root);
        XmlNodeList links;
        SelectNodesFrom(links, root, QStringLiteral("*[name()='link']"));
        for (const XmlNode& link : links) {
            // An Atom link without rel means "alternate", so both forms lead to the site's page.
            // The first match wins, and a rel="self" link is passed over.
            const QString rel = link.attribute(QStringLiteral("rel"));
            if (rel.isEmpty() || rel == QLatin1String("alternate")) {
                record.htmlUrl = link.attribute(QStringLiteral("href"));
                break;
            }
        }
        return true;
    }
    if (rootName == QLatin1String("rss")) {
        XmlNode channel;
        SelectSingleNodeFrom(channel, root, QStringLiteral("channel"));
        if (!channel.isNull()) {
            record.title = DecodeHtmlEntities(text(channel, QStringLiteral("title")));
            record.htmlUrl = text(channel, QStringLiteral("link"));
            // Tried in this order until one gives text; an empty description therefore falls
            // through to the next name.
            for (const char* name : {"description", "dc:description", "comments"}) {
                record.description = DecodeHtmlEntities(text(channel, QLatin1String(name)));
                if (!record.description.isEmpty()) {
                    break;
                }
            }
        }
        XmlNode image;
        document.SelectSingleNode(image, QStringLiteral("//image"));
        if (!image.isNull()) {
            const QString url = text(image, QStringLiteral("url"));
            // The image's other fields are filled only along with an address, so a record never
            // gets a caption from here without a picture.
            if (!url.isEmpty()) {
                record.imageUrl = url;
                record.imageTitle = text(image, QStringLiteral("title"));
                record.imageLink = text(image, QStringLiteral("link"));
                record.imageDesc = text(image, QStringLiteral("description"));
            }
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// The search thread

CFeedDiscovery::~CFeedDiscovery()
{
    // Cancel normally joins already. The check after it matters because destroying a std::thread
    // that is still joinable ends the process.
    Cancel();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void CFeedDiscovery::SetLogin(const QString& id, const QString& password)
{
    std::lock_guard<std::mutex> lock(m_loginMutex);
    m_loginId = id;
    m_loginPassword = password;
}

bool CFeedDiscovery::Start(platform::WindowHandle window, const QString& address, bool scanOption)
{
    if (m_running.load()) {
        return false;
    }
    // Must come before the members below are changed, because the old thread reads them without a
    // lock.
    if (m_thread.joinable()) {
        // The previous search has sent its end report: the thread is returning.
        m_thread.join();
    }
    m_window = window;
    m_address = address;
    m_scanOption = scanOption;
    m_finished.Reset();
    m_stop.store(false);
    m_progressPercent.store(0);
    m_loginUsed.store(false);
    SetLogin(QString(), QString());
    // Set before the thread exists: the worker tests this flag before scanning and before its end
    // report, and would stay silent if it still read false.
    m_running.store(true);
    m_thread = std::thread([this] { DiscoveryThread(); });
    return true;
}

void CFeedDiscovery::Finish()
{
    // Only clears the flag. While the end report is being handled the worker is still waiting
    // inside Report, so joining it here would block both threads. The join is left to the next
    // Start, Cancel or the destructor.
    m_running.store(false);
}

void CFeedDiscovery::Cancel()
{
    if (!m_thread.joinable()) {
        return;
    }
    // Clearing m_running keeps the worker from trying further candidates and from sending the end
    // report, while m_stop aborts the fetch under way.
    m_running.store(false);
    m_stop.store(true);
    // The thread may be waiting on a report or a log-in prompt sent to this thread: keep serving
    // them until it has ended.
    while (!m_finished.Wait(10)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    m_thread.join();
}

bool CFeedDiscovery::Report(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam)
{
    // Stays false unless the message was delivered; FetchAddress uses this to tell an unanswered
    // prompt from an answered one. The send blocks until the handler returns, so callers may pass
    // a pointer to a local record.
    bool delivered = false;
    platform::SendMessage(m_window, message, wParam, lParam, &delivered);
    return delivered;
}

// What the fetch of the address itself gave: the log-in typed for it, the feed or page reached.
struct CFeedDiscovery::AddressFetch {
    QString id;
    QString password;
    bool login = false;
    bool loaded = false;     // the address is a feed: `document` holds it
    bool cancelled = false;  // the user cancelled the log-in prompt (or nobody answered it)
    // 0 when the last fetch got no answer at all.
    int lastStatus = 0;
    QString pageText;
    // The typed address until a load succeeds, then the address after redirects.
    QString reached;
    CEzXml document;
};

void CFeedDiscovery::DiscoveryThread()
{
    AddressFetch fetch;
    FetchAddress(fetch);
    // A document that loaded but has an unknown root leaves found false, and EndStatus then
    // reports it as no feed.
    bool found = fetch.loaded && !fetch.cancelled && ReportAddressFeed(fetch);
    fetch.document.Close();
    fetch.document.Reset();
    // Links are tried only when the address did not load as XML, the caller asked for the scan and
    // no cancel has come in.
    if (!fetch.loaded && !fetch.cancelled && m_scanOption && !fetch.pageText.isEmpty() && m_running.load())
        found = ScanPageLinks(fetch) || found;
    // No end report follows a Cancel or an unanswered log-in prompt. In the second case m_running
    // stays set until Cancel or Finish clears it.
    if (m_running.load() && !fetch.cancelled)
        Report(WM_VEXO_DISCOVERY, 0, found ? 0 : EndStatus(fetch));
    // Must remain the last step: Cancel serves messages until this is set, and a report sent later
    // would wait for a thread that is already blocked in join.
    m_finished.Set();
}

void CFeedDiscovery::FetchAddress(AddressFetch& fetch)
{
    const QString address = m_address;
    fetch.reached = address;
    // A 401 asks the user for a log-in once; the second fetch carries it.
    for (int attempt = 0; attempt < 2 && !m_stop.load(); ++attempt) {
        const DiscoveryFetchResult fetched =
            DiscoveryFetch(address, fetch.login ? &fetch.id : nullptr,
                           fetch.login ? &fetch.password : nullptr, address, &m_stop);
        fetch.document.Reset();
        // Kept for failed statuses as well, since ScanPageLinks and EndStatus both look at the
        // text afterwards.
        fetch.pageText = fetched.answered ? DiscoveryPageText(fetched.body) : QString();
        fetch.lastStatus = fetched.answered ? fetched.status : 0;
        if (IsSuccess(fetched) && LoadFeedBytes(fetch.document, fetched.body)) {
            fetch.loaded = true;
            fetch.reached = fetched.finalUrl;
            return;
        }
        if (fetch.lastStatus != 401)
            continue;
        if (!Report(WM_VEXO_FEEDLOGIN, 0, 0)) {
            fetch.cancelled = true;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_loginMutex);
            // An empty answer is no cancel. After the first prompt it leaves lastStatus at 401
            // without a log-in, so the search ends with kDiscoveryNotLoaded unless a link on the
            // page received gives a feed.
            if (m_loginId.isEmpty() && m_loginPassword.isEmpty())
                return;
            fetch.id = m_loginId;
            fetch.password = m_loginPassword;
        }
        fetch.login = true;
        m_loginUsed.store(true);
    }
}

bool CFeedDiscovery::ReportAddressFeed(AddressFetch& fetch)
{
    CRSSChannel record(0, QString(), QString(), 0, QString(), 0, 0);
    if (!ReadFeedHeader(fetch.document, record))
        return false;
    record.xmlUrl = fetch.reached;
    if (fetch.login) {
        record.type = 6;
        record.flags |= CHANNEL_FLAG_SECURE;
        record.authId = fetch.id;
        record.authPasswd = fetch.password;
    }
    // Stored before the report so that a handler reading the progress already sees 100.
    m_progressPercent.store(100);
    Report(WM_VEXO_DISCOVERY, reinterpret_cast<platform::WPARAM>(&record), 0);
    return true;
}

bool CFeedDiscovery::ScanPageLinks(const AddressFetch& fetch)
{
    const QString address = m_address;
    const QStringList candidates = ExtractFeedLinks(fetch.pageText, address, 3, fetch.login, &m_stop);
    bool found = false;
    int done = 0;
    for (const QString& candidate : candidates) {
        if (!m_running.load())
            break;
        // An exception leaving a std::thread's function would end the process, so each candidate
        // is guarded by itself and the loop goes on with the next.
        try {
            // A log-in typed for the address belongs to that site alone.
            const bool withLogin = fetch.login && IsSameOrigin(candidate, address);
            const DiscoveryFetchResult fetched =
                DiscoveryFetch(candidate, withLogin ? &fetch.id : nullptr,
                               withLogin ? &fetch.password : nullptr, address, &m_stop);
            CEzXml feed;
            if (IsSuccess(fetched) && LoadFeedBytes(feed, fetched.body)) {
                CRSSChannel record(0, QString(), QString(), 0, QString(), 0, 0);
                if (ReadFeedHeader(feed, record)) {
                    record.xmlUrl = candidate;
                    if (withLogin) {
                        record.authId = fetch.id;
                        record.authPasswd = fetch.password;
                    }
                    found = true;
                    Report(WM_VEXO_DISCOVERY, reinterpret_cast<platform::WPARAM>(&record), 0);
                }
            }
            feed.Close();
            feed.Reset();
        } catch (...) {
            // A candidate that throws is skipped like one that does not load.
        }
        // Failed candidates count too, so the progress always moves on: three candidates give 33,
        // 66 and 100. The division is fine because the loop body runs only when the list has
        // entries.
        ++done;
        m_progressPercent.store(done * 100 / static_cast<int>(candidates.size()));
    }
    return found;
}

int CFeedDiscovery::EndStatus(const AddressFetch& fetch) const
{
    // Tested first, because a refused log-in would otherwise fall under the status test below.
    // With scanning off, any failure to load after a log-in was given counts as refused.
    if (fetch.login && (fetch.lastStatus == 401 || (!m_scanOption && !fetch.loaded)))
        return kDiscoveryLoginRefused;
    if (fetch.loaded)
        return kDiscoveryNotAFeed;
    // An error page has text too, so the status is tested as well: a 404 with a friendly page is
    // still "not loaded".
    if (fetch.pageText.trimmed().isEmpty() || fetch.lastStatus >= 400)
        return kDiscoveryNotLoaded;
    // Only an ordinary page that was scanned can lack a feed link. The same page with scanning
    // off, or broken XML, is reported as not a feed.
    return m_scanOption && !LooksLikeXml(fetch.pageText) ? kDiscoveryNoFeedLink : kDiscoveryNotAFeed;
}
