/*
 * Maps the element names of feeds and server lists to ids, holding each set twice: as a QString
 * hash and as a UTF-8 map derived from it. Callers obtain a set through CopyMap, which builds the
 * shared table if none is held and copies the set out. Two mutexes guard this: g_holderLock covers
 * the pointer to the table and m_lock its contents, and where both are needed the holder's is
 * taken first.
 */
#include "feed/feed_tag_table.h"

#include <mutex>

namespace {

// The hash yields its entries in no fixed order, which does not matter: a lookup in the UTF-8 map
// gives the same id whatever the insertion order.
FeedTagUtf8Map Utf8MapOf(const FeedTagMap& map)
{
    FeedTagUtf8Map utf8;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        utf8.insert(it.key().toUtf8(), it.value());
    return utf8;
}

std::mutex g_holderLock;
CRefPtr<CFeedTagTable>& Holder()
{
    static CRefPtr<CFeedTagTable> holder;
    return holder;
}

}  // namespace

CFeedTagTable::CFeedTagTable()
{
    Load();
}

CFeedTagTable* CFeedTagTable::HeldTable()
{
    // No lock is taken here, because std::mutex is not recursive and the callers already hold
    // g_holderLock.
    CRefPtr<CFeedTagTable>& holder = Holder();
    if (holder.IsNull())
        holder = CRefPtr<CFeedTagTable>(new CFeedTagTable());
    return holder.Get();
}

CFeedTagTable* CFeedTagTable::Instance()
{
    std::lock_guard<std::mutex> lock(g_holderLock);
    return HeldTable();
}

// Pointers to members let one body serve both key types: each CopyMap passes its own three maps.
template <typename Map>
bool CFeedTagTable::CopyKind(int kind, Map& map, Map CFeedTagTable::*roots, Map CFeedTagTable::*feed,
                             Map CFeedTagTable::*server)
{
    std::lock_guard<std::mutex> holderLock(g_holderLock);
    const CFeedTagTable* table = HeldTable();
    // Same order as a first build, where the constructor's Load takes m_lock under the holder's
    // lock; the reverse order could deadlock.
    std::lock_guard<std::mutex> lock(table->m_lock);
    switch (kind) {
        case FEEDTAG_FEED:
            map = table->*feed;
            break;
        case FEEDTAG_SERVER:
            map = table->*server;
            break;
        default:
            map = table->*roots;
            break;
    }
    return true;
}

bool CFeedTagTable::CopyMap(int kind, FeedTagMap& map)
{
    return CopyKind(kind, map, &CFeedTagTable::m_roots, &CFeedTagTable::m_feed, &CFeedTagTable::m_server);
}

bool CFeedTagTable::CopyMap(int kind, FeedTagUtf8Map& map)
{
    return CopyKind(kind, map, &CFeedTagTable::m_rootsUtf8, &CFeedTagTable::m_feedUtf8,
                    &CFeedTagTable::m_serverUtf8);
}

void CFeedTagTable::Release()
{
    std::lock_guard<std::mutex> lock(g_holderLock);
    Holder().Release();
}

void CFeedTagTable::Load()
{
    // Keeps CopyKind on another thread from copying a half-filled set if Load runs on a table
    // already in use.
    std::lock_guard<std::mutex> lock(m_lock);
    m_roots = {
        {QStringLiteral("rss"), FEEDROOT_RSS},
        {QStringLiteral("rdf:RDF"), FEEDROOT_RDF},
        {QStringLiteral("feed"), FEEDROOT_ATOM},
    };
    // Spellings that share an id are handled alike by the parser: "pubDate", "dc:date" and
    // "published" all give FEEDTAG_PUBDATE. "summary" has its own id because ReadItem takes it as
    // a description in RSS and RDF but ignores it in Atom.
    m_feed = {
        {QStringLiteral("title"), FEEDTAG_TITLE},
        {QStringLiteral("description"), FEEDTAG_DESCRIPTION},
        {QStringLiteral("itunes:summary"), FEEDTAG_DESCRIPTION},
        {QStringLiteral("content"), FEEDTAG_DESCRIPTION},
        {QStringLiteral("summary"), FEEDTAG_SUMMARY},
        {QStringLiteral("content:encoded"), FEEDTAG_ENCODED},
        {QStringLiteral("pubDate"), FEEDTAG_PUBDATE},
        {QStringLiteral("dc:date"), FEEDTAG_PUBDATE},
        {QStringLiteral("published"), FEEDTAG_PUBDATE},
        {QStringLiteral("issued"), FEEDTAG_PUBDATE},
        {QStringLiteral("created"), FEEDTAG_PUBDATE},
        {QStringLiteral("modified"), FEEDTAG_UPDATED},
        {QStringLiteral("updated"), FEEDTAG_UPDATED},
        {QStringLiteral("guid"), FEEDTAG_GUID},
        {QStringLiteral("url"), FEEDTAG_URL},
        {QStringLiteral("link"), FEEDTAG_LINK},
        {QStringLiteral("author"), FEEDTAG_AUTHOR},
        {QStringLiteral("dc:creator"), FEEDTAG_AUTHOR},
        {QStringLiteral("itunes:author"), FEEDTAG_AUTHOR},
        {QStringLiteral("category"), FEEDTAG_CATEGORY},
        {QStringLiteral("dc:subject"), FEEDTAG_CATEGORY},
        {QStringLiteral("enclosure"), FEEDTAG_ENCLOSURE},
        {QStringLiteral("media:content"), FEEDTAG_ENCLOSURE},
        {QStringLiteral("image"), FEEDTAG_IMAGE},
        {QStringLiteral("itunes:image"), FEEDTAG_ITUNES_IMAGE},
        {QStringLiteral("lastBuildDate"), FEEDTAG_LASTBUILDDATE},
        {QStringLiteral("item"), FEEDTAG_ITEM},
        {QStringLiteral("entry"), FEEDTAG_ITEM},
    };
    m_server = {
        {QStringLiteral("weburl"), FEEDTAG_URL},      {QStringLiteral("title"), FEEDTAG_TITLE},
        {QStringLiteral("mtime"), FEEDTAG_PUBDATE},   {QStringLiteral("summary"), FEEDTAG_SERVER_SUMMARY},
        {QStringLiteral("nimage"), FEEDTAG_NIMAGE},   {QStringLiteral("nvideo"), FEEDTAG_NVIDEO},
        {QStringLiteral("nmedia"), FEEDTAG_NMEDIA},   {QStringLiteral("images"), FEEDTAG_IMAGES},
        {QStringLiteral("channel"), FEEDTAG_CHANNEL},
    };
    // Derived last, from the finished hashes, so a name added above reaches both forms.
    m_rootsUtf8 = Utf8MapOf(m_roots);
    m_feedUtf8 = Utf8MapOf(m_feed);
    m_serverUtf8 = Utf8MapOf(m_server);
}
