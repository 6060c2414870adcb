#pragma once
// The engine's supply of addresses to connect to: at most 200 entries in descending order of
// their sort key (the newest first among equal keys), no two with the same host text.

#include <QString>

class QIODevice;
#include <mutex>
#include <vector>

struct GnuHostEntry {
    static constexpr int kMaxHostChars = 129;

    QString host;
    int port = 0;
    int sortKey = 0;

    // Leaves the entry unchanged when the host text is longer than 129 characters.
    void SetHost(const QString& text);
};

class CGnuHostCache {
public:
    static constexpr int kMaxEntries = 200;

    CGnuHostCache();
    virtual ~CGnuHostCache() = default;
    CGnuHostCache(const CGnuHostCache&) = delete;
    CGnuHostCache& operator=(const CGnuHostCache&) = delete;

    bool AddHost(const QString& host, int port, int sortKey);
    bool AddEntry(const GnuHostEntry& entry);
    // False, with `entry` untouched, when the cache is empty.
    bool PopHost(GnuHostEntry& entry);
    bool Contains(const QString& host) const;
    int Count() const;
    std::vector<GnuHostEntry> Entries() const;

private:
    mutable std::recursive_mutex m_lock;
    std::vector<GnuHostEntry> m_entries;
};

// The hosts of a host-list reply (the text after its status line): tokens cut at '^' and ';'
// (empty ones skipped) taken in groups of host, port and an optional third number; a host at the
// end of its line without a port is dropped, and hosts beginning with "192.168." are skipped.
struct GnuListedHost {
    QString host;
    int port = 0;
};
std::vector<GnuListedHost> ParseHostListLines(const QStringList& lines);
// Reads a host-list reply as the service request wrote it: false unless its first line is the
// number 1; the further lines go to `lines`.
bool ReadHostListReply(QIODevice& file, QStringList& lines);
