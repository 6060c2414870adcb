#pragma once
// The blocking HTTP GET of the numbered service requests on the maker's web host: the reply body
// as UTF-16 text (no byte-order mark) in an in-memory file. For worker threads only: it waits
// for the network. A connect time-out, a total time-out and a size cap keep a bad server from
// holding the thread or filling memory; a stop flag ends it early.

#include <QIODevice>
#include <QString>
#include <atomic>
#include <cstdint>

struct RawHtmlLimits {
    int connectTimeoutMs = 15000;
    int totalTimeoutMs = 60000;
    int64_t maxBodyBytes = 1024 * 1024;
    const std::atomic<bool>* stopFlag = nullptr;
};

// GET http://server:port/path (path passed as given, without a leading slash) over HTTP/1.0
// with the user agent "Raw HTML Reader". The status is not examined: the body of any reply is
// decoded at once (byte-order mark, else the ANSI code page) and written to `file`. Returns 1
// when the body was read whole, 0 otherwise (nothing written). The file is rewound in every case.
int ReadRawHtml(const QString& server, uint16_t port, const QString& path, QIODevice& file,
                const QString* user = nullptr, const QString* password = nullptr,
                const RawHtmlLimits& limits = RawHtmlLimits());

// The path of numbered request 0003 (the peer host list): "cvexo/?cc=0003".
QString HostListRequestPath();
// The path of numbered request 0006 (a keyword report): "cvexo/?cc=0006&kk=<keyword as escaped
// UTF-8>&gg=<v when the search had results, else i>".
QString KeywordReportRequestPath(const QString& keyword, bool hasResults);
