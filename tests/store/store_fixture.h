#pragma once
// A post database in the test's private home, the worker's channel map and filter list, a fixed
// clock, a recording counter sink and a statement trace.

#include "platform/clock.h"
#include "platform/paths.h"
#include "store/counter_sink.h"
#include "store/post_operations.h"
#include "store/post_schema.h"
#include "store/sql_database.h"
#include "support/private_home.h"

#include <sqlite3.h>
#include <QString>
#include <QStringList>
#include <ostream>
#include <tuple>
#include <vector>

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace vexo::test {

class FixedClock : public platform::ClockOverride {
public:
    int64_t now = 1141700000;  // March 2006
    uint32_t tickCount() override { return 1000; }
    int64_t unixTime() override { return now; }
};

struct CounterMessage {
    bool sent;  // false: posted
    uint32_t message;
    int32_t channelId;
    int32_t count;
    bool operator==(const CounterMessage&) const = default;
};

class RecordingSink : public IPostCounterSink {
public:
    void SendCounter(uint32_t message, int32_t channelId, int32_t count) override
    {
        messages.push_back({true, message, channelId, count});
    }
    void PostCounter(uint32_t message, int32_t channelId, int32_t count) override
    {
        messages.push_back({false, message, channelId, count});
    }
    std::vector<CounterMessage> messages;
};

// Records every statement text that reaches SQLite on a connection.
class StatementTrace {
public:
    explicit StatementTrace(sqlite3* db) : db_(db)
    {
        sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &Callback, this);
    }
    ~StatementTrace() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
    StatementTrace(const StatementTrace&) = delete;
    StatementTrace& operator=(const StatementTrace&) = delete;

    QStringList statements;
    // Statements that change something (not select).
    QStringList Writes() const
    {
        QStringList writes;
        for (const QString& s : statements) {
            if (!s.trimmed().startsWith(QStringLiteral("select"), Qt::CaseInsensitive))
                writes << s;
        }
        return writes;
    }

private:
    // A statement with bound values is recorded with the values in place, as SQLite shows it.
    static int Callback(unsigned, void* context, void* statement, void* text)
    {
        auto* stmt = static_cast<sqlite3_stmt*>(statement);
        QString recorded = QString::fromUtf8(static_cast<const char*>(text));
        // What SQLite runs inside a statement (a table-valued pragma's own query) is shown as a
        // comment: only the program's own statements are recorded.
        if (recorded.startsWith(QStringLiteral("--")))
            return 0;
        if (stmt != nullptr && sqlite3_bind_parameter_count(stmt) > 0) {
            if (char* expanded = sqlite3_expanded_sql(stmt)) {
                recorded = QString::fromUtf8(expanded);
                sqlite3_free(expanded);
            }
        }
        static_cast<StatementTrace*>(context)->statements << recorded;
        return 0;
    }
    sqlite3* db_;
};

class StoreTest : public PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        platform::SetClockOverride(&clock);
        postDataFolder = PostDataFolderOf(platform::DefaultUserDataFolder());
        ASSERT_TRUE(platform::EnsureFolder(postDataFolder));
        db.Open(PostDatabasePath(postDataFolder));
        ops.SetCounterSink(&sink);
    }
    void TearDown() override
    {
        db.Close();
        platform::SetClockOverride(nullptr);
        PrivateHomeTest::TearDown();
    }

    // A channel entry as the channel creation makes it: texts are the caller's (url, title,
    // third, keyword).
    ChannelEntry& AddChannel(int32_t id, int32_t type, const QString& key, int32_t flags = 0)
    {
        EXPECT_TRUE(
            ops.CreateChannel(id, type, flags, key,
                              {QStringLiteral("text0"), QStringLiteral("http://feed/%1").arg(id),
                               QStringLiteral("third%1").arg(id), QStringLiteral("keyword%1").arg(id)},
                              0, 0));
        return *channels.Find(id);
    }

    static RSSPost MakePost(int32_t channelId, const QString& guid,
                            const QString& subject = QStringLiteral("title"))
    {
        RSSPost post;
        post.channelId = channelId;
        post.guid = guid;
        post.subject = subject;
        post.url = QStringLiteral("http://example.com/") + guid;
        post.pubdate = platform::DateTime(2006, 3, 1, 13, 5, 9);
        return post;
    }

    // One column of the row with the guid, as text.
    QString Column(const QString& table, const QString& column, const QString& guid)
    {
        CSqlQuery q = db.ExecuteQuery(QStringLiteral("select ") + column + QStringLiteral(" from ") + table +
                                      QStringLiteral(" where guid='") + SqlQuote(guid) + QStringLiteral("'"));
        return q.AtEnd() ? QStringLiteral("<no row>") : q.GetText(0, QStringLiteral("<null>"));
    }

    FixedClock clock;
    QString postDataFolder;
    CSqlDatabase db;
    ChannelMap channels;
    KeywordFilterList filters;
    RecordingSink sink;
    CPostOperations ops{db, channels, filters};
};

}  // namespace vexo::test
