#pragma once
// CFeedTagTable: the element names the feed parsers recognise, mapped to small element ids. One
// table per process, built on first use; each parse takes a private copy of the map it needs and
// looks names up in that copy without any lock.
//
// Names are compared exactly as a document spells them, prefix included and case-sensitively;
// id 0 means the name is not recognised.

#include "core/ref_ptr.h"
#include "feed/feed_tag_utf8_map.h"
#include "platform/xml_document.h"

#include <QHash>
#include <QString>
#include <mutex>

using FeedTagMap = QHash<QString, int>;

// Map kinds for CopyMap.
enum FeedTagMapKind : int {
    FEEDTAG_ROOTS = 0,   // "rss", "rdf:RDF", "feed"
    FEEDTAG_FEED = 1,    // RSS, RDF and Atom channel and item elements
    FEEDTAG_SERVER = 2,  // the search service's post lists
};

// Root ids.
enum : int {
    FEEDROOT_RSS = 1,
    FEEDROOT_RDF = 2,
    FEEDROOT_ATOM = 3,
};

// Element ids of the feed and server maps.
enum FeedTagId : int {
    FEEDTAG_NONE = 0,
    FEEDTAG_TITLE = 4,
    FEEDTAG_DESCRIPTION = 5,
    FEEDTAG_SUMMARY = 6,
    FEEDTAG_ENCODED = 7,
    FEEDTAG_PUBDATE = 8,
    FEEDTAG_UPDATED = 9,
    FEEDTAG_GUID = 10,
    FEEDTAG_URL = 11,
    FEEDTAG_LINK = 12,
    FEEDTAG_AUTHOR = 13,
    FEEDTAG_CATEGORY = 14,
    FEEDTAG_ENCLOSURE = 15,
    FEEDTAG_IMAGE = 18,
    FEEDTAG_ITUNES_IMAGE = 19,
    FEEDTAG_LASTBUILDDATE = 20,
    FEEDTAG_ITEM = 21,
    FEEDTAG_IMAGES = 22,
    FEEDTAG_CHANNEL = 23,
    FEEDTAG_SERVER_SUMMARY = 24,
    FEEDTAG_NIMAGE = 25,
    FEEDTAG_NVIDEO = 26,
    FEEDTAG_NMEDIA = 27,
};

class CFeedTagTable {
public:
    virtual ~CFeedTagTable() = default;
    CFeedTagTable(const CFeedTagTable&) = delete;
    CFeedTagTable& operator=(const CFeedTagTable&) = delete;

    // The single table, built on first use (safe when several threads ask at once).
    static CFeedTagTable* Instance();
    // Copies the map of the kind (1 feed, 2 server, any other the roots) into `map`; true.
    static bool CopyMap(int kind, FeedTagMap& map);
    static bool CopyMap(int kind, FeedTagUtf8Map& map);
    // The id of the name in a caller's copy; 0 when it is not there.
    static int FindId(const FeedTagMap& map, const QString& name) { return map.value(name, 0); }
    // The id of a node's qualified name (as XmlNode::utf8Name gives it) in a caller's copy.
    static int FindId(const FeedTagUtf8Map& map, const platform::XmlNode::Utf8Name& name)
    {
        return map.value(name.prefix, name.local);
    }
    // Drops the process's table; the next Instance builds a new one.
    static void Release();

    void Load();

private:
    CFeedTagTable();
    // The table, made on first use; the caller holds the holder's lock.
    static CFeedTagTable* HeldTable();
    // Copies the map of `kind` among the three of one key type, under the holder's lock (so a
    // concurrent Release cannot free the table mid-copy) and the table's own.
    template <typename Map>
    static bool CopyKind(int kind, Map& map, Map CFeedTagTable::*roots, Map CFeedTagTable::*feed,
                         Map CFeedTagTable::*server);

    FeedTagMap m_roots;
    FeedTagMap m_feed;
    FeedTagMap m_server;
    FeedTagUtf8Map m_rootsUtf8;
    FeedTagUtf8Map m_feedUtf8;
    FeedTagUtf8Map m_serverUtf8;
    mutable std::mutex m_lock;
};
