#pragma once
// The post and enclosure records that carry feed content through the program: built by the feed
// parsers, stored by the post store, shown by the views and sent to peers.

#include "platform/date_time.h"

#include <QList>
#include <QString>
#include <cstdint>

struct RSSEnclosure {
    RSSEnclosure(QString url, QString type, int64_t length);

    QString channelGuid;  // filled when the post store reads a stored post's enclosures
    QString postGuid;
    int64_t length = 0;  // bytes, as the feed gives it and later the server (files may pass 4 GiB)
    int32_t state = 0;   // download state, kept by the enclosure download manager
    int32_t hasUrl = 0;  // 1 when the url is not empty
    QString url;
    QString type;       // MIME type
    QString localPath;  // the downloaded file, once known
};

struct RSSPost {
    RSSPost() = default;
    // The feed parser's constructor; `unused` is accepted for its callers and not kept.
    RSSPost(int32_t number, int32_t channelId, QString url, QString guid, QString oguid, QString author,
            QString category, QString subject, QString desc, QList<RSSEnclosure> enclosures,
            platform::DateTime pubdate, QString encoded, QString text1, QString text2,
            const QString& unused = {});

    int32_t number = 0;  // number in the post store's per-channel map; 0 until it gives one
    int32_t channelId = 0;
    int32_t channelType = -1;
    int32_t postsrc = 0;
    int32_t read = 0;
    int32_t readon = 0;
    int32_t scrap = 0;
    int32_t filter = 0;
    int32_t channelFlags = 0;
    int32_t searchFlag = 0;
    int32_t spare = 0;
    QString channelText1;
    QString channelText2;
    QString url;
    QString guid;   // the post key: 32 lower-case hexadecimal digits
    QString oguid;  // the feed's own guid of the item
    QString author;
    QString category;
    QString subject;
    QString desc;
    QString images;
    QString chinfo;
    int32_t tembra_seq = 0;
    QList<RSSEnclosure> enclosures;
    platform::DateTime pubdate;  // 0.0, valid
    int16_t sv_read = 0;
    int16_t sv_readon = 0;
    int16_t sv_scrap = 0;
    int16_t sv_filter = 0;
    int16_t sv_hit = 0;
    int16_t sv_rel = 1;
    QString encoded;
    QString text1;
    QString text2;
    QString nr_summary;
};
