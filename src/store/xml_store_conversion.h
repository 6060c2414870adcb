#pragma once
// CDBConverter: the post store's start-up job (schema check and upgrade, db_upgrade.h) and the
// one-time conversion of the older XML post store. Before the database existed, each channel's
// posts were kept in XML files in the post data folder: "~vexo_<key>_<n>.xml" (channel files)
// and "~gvexo_<key>_<n>.xml" (a channel's posts in a group copy). When the database file is new,
// every such file is read into post records, grouped by table key, and written into the table
// the database uses for that channel. The files are left in place. Worker thread only.

#include "core/ez_xml.h"
#include "store/post_list.h"
#include "store/sql_database.h"

#include <QString>
#include <cstdint>
#include <map>

class IPostStoreHost;

extern const QString kUpgradeBusyText;     // shown while the schema is brought up to date
extern const QString kConversionBusyText;  // shown while the older store is converted

class CDBConverter {
public:
    CDBConverter(CSqlDatabase& db, const QString& postDataFolder, IPostStoreHost* host = nullptr);
    virtual ~CDBConverter();
    CDBConverter(const CDBConverter&) = delete;
    CDBConverter& operator=(const CDBConverter&) = delete;

    // The start-up job: reads the schema version and brings an older database up to the current
    // one in one transaction; a new (missing or empty) database gets the current version recorded
    // and the older XML store converted, in one transaction. True only when a conversion ran to
    // its end. A failed upgrade leaves the file as it was and puts the text to show the user into
    // `failure` (the store must not serve then). A failed conversion is rolled back (the old files
    // stay), the version is recorded all the same and `notice` gets the text to show; the store
    // serves. Errors while the version is read are thrown.
    bool Run(QString* failure = nullptr, QString* notice = nullptr);

    // Store files larger than this are not read: no post list of the older store came near it,
    // and a stray file of that size would only fill the memory.
    static constexpr qint64 kMaxStoreFileSize = 64 * 1024 * 1024;

    // Reads every store file of the post data folder into the maps below.
    void ScanOldStore();
    // Reads one store file and appends its posts (last item first) to `posts`; for the first
    // file of a key (`notFirst` false) the key's channel type is recorded.
    void ReadOldStoreFile(const RSSPostListPtr& posts, const QString& path, const QString& key, bool notFirst,
                          bool group);
    // What ReadOldStoreFile does with a loaded document: the channel type (0 when absent) is
    // returned and the items are appended to `posts`, last item first.
    static int32_t ReadOldStoreDocument(CEzXml& document, const QString& key, RSSPostList& posts);
    // Writes every key's posts into its table, in one transaction. True.
    bool WriteConvertedPosts();
    // Writes one key's posts; false (nothing written) when the key has no recorded type or is
    // not a valid table key.
    bool WriteChannelTable(const QString& key, const RSSPostListPtr& posts, bool group);
    // Turns the item attributes "enclosure", "enclosure_type" and "enclosure_length" of an older
    // form into an "enclosure" child and empties them. False when setting or appending fails.
    static bool ConvertEnclosureAttributes(CEzXml& document);

    // One conversion's maps, keyed by table key (kept in key order).
    std::map<QString, RSSPostListPtr> channelPosts;
    std::map<QString, int32_t> channelTypes;
    std::map<QString, RSSPostListPtr> groupPosts;
    std::map<QString, int32_t> groupTypes;

private:
    void ShowBusy(const QString& text);
    void HideBusy();

    CSqlDatabase& db_;
    QString postDataFolder_;
    IPostStoreHost* host_;
};
