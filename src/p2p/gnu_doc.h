#pragma once
// CGnuDoc: the one object of the peer network engine. Its settings (listen port, transfer
// limits, bandwidth caps) with their registry storage, the engine's identity, the fixed limits
// the connection code reads, a few shared counters, and, by value, the core controller and the
// host cache. Everything is per object: several engines can live in one process (each with its
// own bind address), which is how the tests run peers against each other.
//
// User-interface thread only.

#include "core/guid_text.h"
#include "p2p/gnu_core.h"
#include "p2p/gnu_host_cache.h"
#include "p2p/raw_html_get.h"
#include "platform/message_types.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

class CGnuDoc {
public:
    static constexpr int kDefaultListenPort = 4679;
    static constexpr int kMaxLocalAddresses = 10;
    static constexpr int kMaxAddressChars = 129;

    static constexpr uint16_t kDefaultLanPort = 5467;

    // `parts`: what the core is made over (ProgramEngineParts for the program's engine).
    // `bindAddress`: where this engine's sockets bind ("" every local address; tests give 127.0.0.x).
    // `lanPort`: the UDP port of LAN discovery (tests give a free one, so a running program on
    // the same machine does not take it from them).
    explicit CGnuDoc(GnuEngineParts parts, const QString& bindAddress = {},
                     uint16_t lanPort = kDefaultLanPort);
    // The LAN discovery port the user chose with the program key's value "Gnulanport" (a second
    // copy of the program on the same machine needs one of its own); kDefaultLanPort when the
    // value is missing or no port number.
    static uint16_t StoredLanPort();
    virtual ~CGnuDoc();
    CGnuDoc(const CGnuDoc&) = delete;
    CGnuDoc& operator=(const CGnuDoc&) = delete;

    // Registry values "MaxDownloads", "MaxUploads", "BandwidthUp", "BandwidthDown", "Gnuhostport"
    // under the program key: read, clamped, clamped values written back at once.
    void LoadSettings();
    // Writes the five values, only once they were loaded.
    void SaveSettings();

    int GetListenPort() const { return m_nListenPort; }
    void SetListenPort(int port) { m_nListenPort = port; }
    int GetMaxDownloads() const { return m_nMaxDownloads; }
    void SetMaxDownloads(int count) { m_nMaxDownloads = count; }
    int GetMaxUploads() const { return m_nMaxUploads; }
    void SetMaxUploads(int count) { m_nMaxUploads = count; }
    int GetBandwidthUp() const { return m_nBandwidthUp; }
    int GetBandwidthDown() const { return m_nBandwidthDown; }
    int GetWantedConnections() const { return m_nWantedConnections; }
    int GetConnectionLimit() const { return m_nConnectionLimit; }
    void SetNodeCount(int count) { m_nNodeCount = count; }
    int GetNodeCount() const { return m_nNodeCount; }
    bool SettingsLoaded() const { return m_bSettingsLoaded != 0; }

    void SetLocalIP(const QString& text);
    QString GetLocalIPText() const { return m_strLocalIP; }
    uint32_t GetLocalIP() const { return m_LocalIP; }
    uint32_t GetForcedIP() const { return m_ForcedIP; }
    // Keeps the IPv4 ones of the machine's looked-up addresses (at most kMaxLocalAddresses); the
    // program's chat link host looks the name up off the user-interface thread.
    void SetLocalAddresses(const QList<QHostAddress>& addresses);
    QStringList LocalAddresses() const { return m_LocalAddresses; }

    const Guid& ClientGuid() const { return m_ClientGuid; }
    QString NetworkName() const { return m_strNetworkName; }
    int NetworkMode() const { return m_nNetworkMode; }
    bool LanNameFlag() const { return m_bLanName != 0; }
    QString LanName() const { return m_strLanName; }
    bool ChatAddressFlag() const { return m_bChatAddress != 0; }
    QString ChatAddress() const { return m_strChatAddress; }

    bool IsFirewalled() const { return m_bFirewalled != 0; }
    bool FirewallForced() const { return m_bFirewallForced != 0; }
    // The first data on an accepted connection shows that peers can reach this engine.
    void NoteInboundData();
    bool UploadedMark() const { return m_bUploadedMark != 0; }
    void SetUploadedMark() { m_bUploadedMark = 1; }

    QString BindAddress() const { return m_strBindAddress; }
    uint16_t LanPort() const { return m_lanPort; }
    // The window that receives WM_VEXO_NODEUPDATE.
    void SetMainWindow(platform::WindowHandle window) { m_MainWindow = window; }
    platform::WindowHandle MainWindow() const { return m_MainWindow; }

    // The maker's web host of the numbered requests and its HTTP port (80). No host is built in:
    // the program's configuration names it; without one the host list is not fetched.
    void SetServiceHost(const QString& host, uint16_t port = 80)
    {
        m_strServiceHost = host;
        m_nServicePort = port;
    }
    QString ServiceHost() const { return m_strServiceHost; }
    uint16_t ServicePort() const { return m_nServicePort; }
    RawHtmlLimits& ServiceLimits() { return m_ServiceLimits; }

    // Fetches the peer host list (numbered request 0003) on a worker thread; its hosts reach the
    // host cache on this thread once the reply was read. 1 when a fetch was started, 0 when one is
    // still running, no service host is set or the engine was shut down.
    int FetchWebHostCache();
    bool HostListFetchRunning() const { return m_bFetchRunning.load(); }
    // Number of host-list replies taken into the cache, and of fetches that failed.
    int HostListFetches() const { return m_nHostListFetches; }
    int HostListFailures() const { return m_nHostListFailures; }

    // Stops the engine's work: the host-list fetch ends and is joined, the sockets close and the
    // transfers end. Nothing reads the post store after it; a second call does nothing.
    void Shutdown();

    CGnuCore& Core() { return *m_pCore; }
    CGnuHostCache& HostCache() { return m_HostCache; }

    // Shared counters.
    int m_nPeakDownloadKbits = 0;
    int m_nPeakDownloadBytes = 0;
    int m_nPeakUploadKbits = 0;

    // Fixed values read by the connection code.
    const uint8_t m_bUltrapeerRefusal = 0;
    const int m_nLeafMax = 400;
    const int m_nDownloadMinSpeed = 0;
    const int m_nUploadMinSpeed = 0;
    const int m_nUltrapeerLinkLimit = 5;
    const uint8_t m_bHandshake06 = 1;

private:
    void TakeHostList(bool read, const QStringList& lines);

    QStringList m_LocalAddresses;
    int m_nListenPort = kDefaultListenPort;
    QString m_strLocalIP;
    int m_bSettingsLoaded = 0;
    std::unique_ptr<CGnuCore> m_pCore;
    Guid m_ClientGuid;
    uint32_t m_LocalIP = 0;
    uint32_t m_ForcedIP = 0;
    int m_nNetworkMode = 1;
    uint8_t m_bLanName = 1;
    QString m_strLanName;
    uint8_t m_bChatAddress = 0;
    QString m_strChatAddress;
    uint8_t m_bFirewallForced = 0;
    int m_nBandwidthDown = 0;
    int m_nBandwidthUp = 0;
    QString m_strNetworkName = QStringLiteral("GNUTELLA");
    CGnuHostCache m_HostCache;
    int m_nConnectionLimit = 4;
    int m_nWantedConnections = 3;
    int m_nMaxDownloads = 5;
    int m_nMaxUploads = 5;
    int m_nNodeCount = 0;
    uint8_t m_bFirewalled = 1;
    uint8_t m_bUploadedMark = 0;

    QString m_strBindAddress;
    uint16_t m_lanPort;
    platform::WindowHandle m_MainWindow;
    QString m_strServiceHost;
    uint16_t m_nServicePort = 80;
    RawHtmlLimits m_ServiceLimits;
    std::atomic<bool> m_bFetchRunning{false};
    std::atomic<bool> m_bStopFetch{false};
    std::thread m_FetchThread;
    std::unique_ptr<QObject> m_pReplyContext;  // queued host-list replies die with it
    int m_nHostListFetches = 0;
    int m_nHostListFailures = 0;
};
