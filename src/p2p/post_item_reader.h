#pragma once
// Reading a post that a peer served (its item text, an element "item" with the post's fields as
// attributes) back into a post record, and two small helpers of the node connections.

#include "core/rss_post.h"

#include <QString>
#include <memory>

// Fills the subject, publication date, url, author, category and description of `post` from
// the item text; every other field keeps its value. False, with the post untouched, when the
// text is not XML, its document element is not "item", or it carries a document type
// declaration (peer text never needs one, and entities are refused outright). The text ends at
// its first NUL character.
bool ParsePostItemXml(const QString& itemText, RSSPost& post);

// Removes the part before the first separator, and the separator, from `text` and returns that
// part; without a separator the whole text is returned and `text` becomes empty.
QString SplitFirstToken(QString& text, QChar separator);

// One queued packet of a node connection's send queues: its queue number (0..5), its length and
// an owned copy of its bytes (none until the queue stores one).
struct SizedBuffer {
    int queue = 0;
    int length = 0;
    std::unique_ptr<char[]> bytes;

    void Init(int queueNumber, int byteLength);
    // Stores a copy of the bytes (`length` of them).
    void Store(const char* source);
    void Free();
};
