#pragma once
// The post bodies filtered lately, as the pages take them. A body's filtered markup depends on
// nothing but the body, the home page its links are resolved against and the filter's flags (the
// filter's rules are fixed in the program), so a page shown again, or a post opened again, takes
// its bodies from here instead of reading them with the HTML parser once more. The cache holds at
// most its budget of bytes (the bodies, their bases and their filtered markup); the bodies used
// least lately go first.
//
// Any thread: the pages filter their bodies on helper threads.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <list>
#include <mutex>
#include <unordered_map>

class CFilteredBodyCache {
public:
    static constexpr qsizetype kDefaultBudget = 4 * 1024 * 1024;

    explicit CFilteredBodyCache(qsizetype budgetBytes = kDefaultBudget);
    CFilteredBodyCache(const CFilteredBodyCache&) = delete;
    CFilteredBodyCache& operator=(const CFilteredBodyCache&) = delete;

    // The cache the pages use.
    static CFilteredBodyCache& Pages();

    // FilteredHtmlUtf8 of the body: kept from before when it was filtered lately, else filtered
    // now and kept.
    QByteArray Filtered(const QString& body, const QString& baseUrl, uint32_t flags);
    // Only what is kept: false when the body was not filtered lately with that base and flags.
    bool Find(const QString& body, const QString& baseUrl, uint32_t flags, QByteArray& filtered);
    void Clear();
    // The bytes counted against the budget.
    qsizetype Bytes() const;

private:
    struct Key {
        QString body;
        QString base;
        uint32_t flags = 0;
        size_t hash = 0;
        bool operator==(const Key& other) const
        {
            return hash == other.hash && flags == other.flags && body == other.body && base == other.base;
        }
    };
    struct KeyHash {
        size_t operator()(const Key& key) const { return key.hash; }
    };
    struct Entry {
        Key key;
        QByteArray filtered;
        qsizetype bytes = 0;
    };
    using Order = std::list<Entry>;  // most lately used first

    static Key MakeKey(const QString& body, const QString& baseUrl, uint32_t flags);
    bool FindLocked(const Key& key, QByteArray& filtered);
    void Keep(Key key, const QByteArray& filtered);

    const qsizetype budget_;
    mutable std::mutex mutex_;
    Order order_;
    std::unordered_map<Key, Order::iterator, KeyHash> index_;
    qsizetype bytes_ = 0;
};
