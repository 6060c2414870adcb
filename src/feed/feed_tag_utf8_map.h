#pragma once
// Element names in UTF-8 with their element ids, looked up by the two parts the XML library
// keeps a qualified name in (its prefix and its local name), without joining or converting them.
//
// A parse looks up every child element of every item, so a look-up is one pass over the name's
// bytes for a short hash of our own, then one comparison: Qt's seeded byte hash alone costs more
// than a whole look-up should on current processors. Copies share the table until one of them
// changes (as Qt's containers do), so a parse's private copy costs no more than a count.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <cstdint>

class FeedTagUtf8Map {
public:
    // Adds the qualified name ("dc:creator", "title") with its id, which is not 0; a name added
    // before takes the new id.
    void insert(QByteArrayView name, int id);
    // The id of the name made of `prefix` (null when it has none), ":" and `local`; 0 when the
    // map does not hold it.
    int value(const char* prefix, const char* local) const;
    qsizetype size() const { return count_; }

private:
    struct Slot {
        uint32_t hash = 0;
        int id = 0;  // 0: the slot is free
        qsizetype offset = 0;
        qsizetype length = 0;
    };
    // The slot holding the name with this hash and these bytes (prefix, ":", local), or the
    // free slot where it would go.
    qsizetype find(uint32_t hash, const char* prefix, qsizetype prefixLength, const char* local,
                   qsizetype localLength) const;
    void grow();

    QList<Slot> slots_;  // a power of two of them, at most half in use
    QByteArray names_;   // the names one after another; a slot points into them
    qsizetype count_ = 0;
};
