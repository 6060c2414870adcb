/*
 * Loads, checks and saves the peer engine's settings, holds its addresses and firewall mark, and
 * fills the host cache from a list fetched from a web host. FetchWebHostCache starts a worker that
 * reads the reply and queues TakeHostList for the thread of the reply context object, so the cache
 * is not touched by the worker. Two atomic flags are shared with that worker: one marks a fetch as
 * running, the other asks it to stop. LoadSettings has to run before SaveSettings writes anything.
 */
#include "p2p/gnu_doc.h"

#include "core/file_utils.h"
#include "core/registry_access.h"
#include "core/text_convert.h"
#include "p2p/gnu_ip_text.h"

#include <QBuffer>
#include <QMetaObject>

namespace {

void WriteSetting(const char* name, int value)
{
    RegWriteString(QString(), QString::fromLatin1(name), QString::asprintf("%d", value), true, true);
}

}  // namespace

CGnuDoc::CGnuDoc(GnuEngineParts parts, const QString& bindAddress, uint16_t lanPort)
    : m_strBindAddress(bindAddress), m_lanPort(lanPort)
{
    // Made in the body because the core receives this object: by now the members declared after
    // the core hold their initial values too.
    m_pCore = std::make_unique<CGnuCore>(*this, std::move(parts));
    m_nListenPort = kDefaultListenPort;
    m_LocalIP = IPFromText(QStringLiteral("127.0.0.1"));
    m_ForcedIP = IPFromText(QStringLiteral("0.0.0.0"));
    NewGuid(m_ClientGuid);
    m_pReplyContext = std::make_unique<QObject>();
}

CGnuDoc::~CGnuDoc()
{
    // The worker holds a raw pointer to the reply context, so it is joined before the context
    // goes. Destroying the context then drops replies still queued, whose lambdas point to this
    // object.
    Shutdown();
    m_pReplyContext.reset();
    m_pCore.reset();
}

uint16_t CGnuDoc::StoredLanPort()
{
    const int port = TextToInt(RegReadString(QString(), QStringLiteral("Gnulanport"), true, true));
    // The range is checked before the cast, which would otherwise turn 70000 into port 4464.
    return port > 0 && port <= 65535 ? static_cast<uint16_t>(port) : kDefaultLanPort;
}

void CGnuDoc::LoadSettings()
{
    auto read = [](const char* name) {
        return TextToInt(RegReadString(QString(), QString::fromLatin1(name), true, true));
    };
    m_nMaxDownloads = read("MaxDownloads");
    if (m_nMaxDownloads < 5) {
        m_nMaxDownloads = 5;
        WriteSetting("MaxDownloads", m_nMaxDownloads);
    }
    m_nMaxUploads = read("MaxUploads");
    if (m_nMaxUploads < 5) {
        m_nMaxUploads = 5;
        WriteSetting("MaxUploads", m_nMaxUploads);
    }
    m_nBandwidthUp = read("BandwidthUp");
    // 1 to 9 are stored as 0 too: 9 becomes 0, while 10 is kept.
    if (m_nBandwidthUp < 10) {
        m_nBandwidthUp = 0;
        WriteSetting("BandwidthUp", m_nBandwidthUp);
    }
    m_nBandwidthDown = read("BandwidthDown");
    if (m_nBandwidthDown < 0) {
        m_nBandwidthDown = 0;
        WriteSetting("BandwidthDown", m_nBandwidthDown);
    }
    m_nListenPort = read("Gnuhostport");
    if (m_nListenPort < 1000) {
        m_nListenPort = kDefaultListenPort;
        WriteSetting("Gnuhostport", m_nListenPort);
    }
    m_bSettingsLoaded = 1;
}

void CGnuDoc::SaveSettings()
{
    // Saving before loading would replace the user's stored values with the member defaults.
    if (!m_bSettingsLoaded)
        return;
    WriteSetting("MaxDownloads", m_nMaxDownloads);
    WriteSetting("MaxUploads", m_nMaxUploads);
    WriteSetting("BandwidthDown", m_nBandwidthDown);
    WriteSetting("BandwidthUp", m_nBandwidthUp);
    WriteSetting("Gnuhostport", m_nListenPort);
}

void CGnuDoc::SetLocalIP(const QString& text)
{
    if (text.size() <= kMaxAddressChars)
        m_strLocalIP = text;
    m_LocalIP = IPFromText(text);
}

void CGnuDoc::SetLocalAddresses(const QList<QHostAddress>& addresses)
{
    QStringList texts;
    for (const QHostAddress& address : addresses) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        texts.append(address.toString());
        // Only accepted addresses count towards the limit, so skipped IPv6 ones use up no place.
        if (texts.size() == kMaxLocalAddresses)
            break;
    }
    m_LocalAddresses = texts;
}

void CGnuDoc::NoteInboundData()
{
    if (!m_bFirewallForced)
        m_bFirewalled = 0;
}

int CGnuDoc::FetchWebHostCache()
{
    if (m_strServiceHost.isEmpty() || m_bFetchRunning.load() || m_pCore->IsShutDown())
        return 0;
    // A finished worker stays joinable, and assigning over a joinable std::thread ends the
    // program.
    if (m_FetchThread.joinable())
        m_FetchThread.join();
    m_bFetchRunning = true;
    // The worker gets copies of the limits, host and port, so later setter calls do not race with
    // it.
    RawHtmlLimits limits = m_ServiceLimits;
    limits.stopFlag = &m_bStopFetch;
    const QString host = m_strServiceHost;
    const uint16_t port = m_nServicePort;
    QObject* context = m_pReplyContext.get();
    m_FetchThread = std::thread([this, limits, host, port, context] {
        QByteArray bytes;
        QBuffer file(&bytes);
        file.open(QIODevice::ReadWrite);
        bool read = ReadRawHtml(host, port, HostListRequestPath(), file, nullptr, nullptr, limits) == 1;
        QStringList lines;
        if (read)
            read = ReadHostListReply(file, lines);
        // The cache is filled on the thread that owns the engine.
        QMetaObject::invokeMethod(
            context, [this, read, lines] { TakeHostList(read, lines); }, Qt::QueuedConnection);
        // Cleared after the reply is queued, so the counters may still lag behind when the fetch
        // no longer shows as running.
        m_bFetchRunning = false;
    });
    return 1;
}

void CGnuDoc::TakeHostList(bool read, const QStringList& lines)
{
    if (!read) {
        ++m_nHostListFailures;
        return;
    }
    for (const GnuListedHost& host : ParseHostListLines(lines))
        m_HostCache.AddHost(host.host, host.port, 0);
    ++m_nHostListFetches;
}

void CGnuDoc::Shutdown()
{
    // Raised before the join, which blocks the caller until the worker ends.
    m_bStopFetch = true;
    if (m_FetchThread.joinable())
        m_FetchThread.join();
    m_pCore->Shutdown();
}
