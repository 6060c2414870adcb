/*
 * Keeps a bounded, sorted list of host addresses and parses the replies that supply them.
 * Additions go through AddEntry, which rejects duplicates and places the entry by key, so PopHost
 * can simply take the front. One recursive lock guards the list, and Entries returns a copy that
 * is usable without it.
 */
#include "p2p/gnu_host_cache.h"

#include "core/file_utils.h"
#include "core/text_convert.h"

#include <QRegularExpression>
#include <QStringList>

void GnuHostEntry::SetHost(const QString& text)
{
    if (text.size() <= kMaxHostChars)
        host = text;
}

CGnuHostCache::CGnuHostCache()
{
    m_entries.reserve(10);
}

bool CGnuHostCache::AddHost(const QString& host, int port, int sortKey)
{
    if (host.isEmpty() || port == 0)
        return false;
    GnuHostEntry entry;
    // A host text that is too long leaves the entry's host empty, and AddEntry then refuses it.
    entry.SetHost(host);
    entry.port = port;
    entry.sortKey = sortKey;
    return AddEntry(entry);
}

bool CGnuHostCache::AddEntry(const GnuHostEntry& entry)
{
    if (entry.host.isEmpty() || entry.port <= 0)
        return false;
    std::lock_guard lock(m_lock);
    // Contains takes the same lock again, which works because the mutex is recursive; holding it
    // here keeps check and insertion one step.
    if (Contains(entry.host))
        return false;
    auto it = m_entries.begin();
    // Stops at the first key not above the new one: adding 5 to 9, 5, 2 puts it before the old 5.
    while (it != m_entries.end() && entry.sortKey < it->sortKey)
        ++it;
    m_entries.insert(it, entry);
    // The lowest entry falls out, which may be the one just added; the result is still true.
    if (static_cast<int>(m_entries.size()) > kMaxEntries)
        m_entries.pop_back();
    return true;
}

bool CGnuHostCache::PopHost(GnuHostEntry& entry)
{
    std::lock_guard lock(m_lock);
    if (m_entries.empty())
        return false;
    entry = m_entries.front();
    m_entries.erase(m_entries.begin());
    return true;
}

bool CGnuHostCache::Contains(const QString& host) const
{
    std::lock_guard lock(m_lock);
    for (const GnuHostEntry& entry : m_entries) {
        if (entry.host == host)
            return true;
    }
    return false;
}

int CGnuHostCache::Count() const
{
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_entries.size());
}

std::vector<GnuHostEntry> CGnuHostCache::Entries() const
{
    std::lock_guard lock(m_lock);
    return m_entries;
}

std::vector<GnuListedHost> ParseHostListLines(const QStringList& lines)
{
    static const QRegularExpression separators(QStringLiteral("[\\^;]"));
    std::vector<GnuListedHost> hosts;
    for (const QString& line : lines) {
        const QStringList tokens = line.split(separators, Qt::SkipEmptyParts);
        qsizetype i = 0;
        while (i < tokens.size()) {
            const QString host = tokens[i++];
            if (i >= tokens.size())
                break;  // the line ended before the port
            const int port = TextToInt(tokens[i++]);
            if (i < tokens.size())
                ++i;  // the third number is read and not used
            if (!host.startsWith(QLatin1String("192.168.")))
                hosts.push_back(GnuListedHost{host, port});
        }
    }
    return hosts;
}

bool ReadHostListReply(QIODevice& file, QStringList& lines)
{
    QString line;
    int number = 0;
    if (ReadTextLine(file, line) < 0 || ParseIntText(line, number) != 1 || number != 1)
        return false;
    while (ReadTextLine(file, line) >= 0)
        lines.append(line);
    return true;
}
