// The host-list reply of the maker's web host (numbered request 0003), as its status line and host
// lines are read and the hosts put into the host cache: no reply may make the reader go past its
// text or the cache hold more than its limit.
#include "p2p/gnu_host_cache.h"

#include <QBuffer>
#include <QByteArray>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reply as the raw GET writes it: UTF-16 text without a byte-order mark.
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    QStringList lines;
    if (!ReadHostListReply(file, lines))
        return 0;
    CGnuHostCache cache;
    for (const GnuListedHost& host : ParseHostListLines(lines))
        cache.AddHost(host.host, host.port, 0);
    if (cache.Count() > CGnuHostCache::kMaxEntries)
        std::abort();
    return 0;
}
