// The longest single step the post store's thread takes, between two requests, while it mends and
// recovers a large damaged channel and pays for it afterwards, on a store of about 300 MB (the
// store code the program runs, driven as its worker drives it):
//  - one channel of 50,000 posts of about 6 KB, every third read and every fifth scrapped, its
//    root damaged: the mend, the recovery's copy and merge steps (the shell runs beside them);
//  - a refetch of 600 of the old posts stored halfway through the merge: how many of their marks
//    are lost ("--without-picture" stores them as the worker did before its picture of the
//    channel took each slice in);
//  - the compaction owed: SQLite's VACUUM of the whole file (on a copy of it) against the steps
//    of the stepwise compaction;
//  - a holding table of 60,000 rows a kill left: one DROP TABLE as SQLite is built (secure_delete
//    on in Debian's build) against the steps that drop it a slice at a time.
// Prints each figure in milliseconds. Needs the sqlite3 shell on PATH and the page reader beside
// the program, as the recovery does.

#include "platform/event.h"
#include "store/channel_map.h"
#include "store/channel_table_upkeep.h"
#include "store/keyword_filter_list.h"
#include "store/post_file_compaction.h"
#include "store/post_file_upkeep.h"
#include "store/post_operations.h"
#include "store/post_schema.h"
#include "store/set_aside_recovery.h"
#include "store/sql_database.h"
#include "support/damaged_btree.h"

#include <sqlite3.h>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

constexpr int kPosts = 50000;
constexpr int kRefetched = 600;
constexpr int kHoldingRows = 60000;

// The old posts the feed carries again: the oldest and the newest, half each (the merge has taken
// in some of them and not others when they come).
int Refetched(int n)
{
    return n < kRefetched / 2 ? n : kPosts - kRefetched + n;
}

double Milliseconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

QString GuidOf(int i)
{
    return QString::asprintf("%032x", static_cast<unsigned>(i) * 2654435761u);
}

void Fill(CSqlDatabase& db, const QString& table, int rows, int bodyChars)
{
    const QString body = QString(bodyChars, u'b');
    db.Begin();
    CSqlCachedStatement insert = db.CachedStatement(
        QStringLiteral("insert into %1(type, read, readon, pubdate, subject, guid, scrap, filter, encoded) "
                       "values(0, ?, 0, ?, ?, ?, ?, 0, ?);")
            .arg(table));
    for (int i = 0; i < rows; ++i) {
        insert.BindInt64(1, i % 3 == 0 ? 1 : 0);
        insert.BindInt64(2, 1500000000 + i);
        insert.BindText(3, QStringLiteral("post %1").arg(i));
        insert.BindText(4, GuidOf(i));
        insert.BindInt64(5, i % 5 == 0 ? 1 : 0);
        insert.BindText(6, body);
        insert.Execute();
    }
    db.Commit();
}

struct Longest {
    double most = 0;
    double total = 0;
    int steps = 0;
    int longest = 0;  // which step
    void Add(double ms)
    {
        if (ms > most) {
            most = ms;
            longest = steps + 1;
        }
        total += ms;
        ++steps;
    }
    void Print(const char* what) const
    {
        std::printf("%-44s %6d steps, longest %8.1f ms (step %d), in all %9.1f ms\n", what, steps, most,
                    longest, total);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool withoutPicture = argc > 1 && std::strcmp(argv[1], "--without-picture") == 0;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("vexo.db3"));
    const QString key = QStringLiteral("big");
    const QString table = ChannelTableName(0, key);
    CSqlDatabase db;
    db.Open(path);
    if (!CreateChannelTables(db, 0, key))
        return 1;
    Fill(db, table, kPosts, 3000);  // UTF-16: about 6 KB a post
    std::printf("store: %lld bytes, %d posts in one channel\n",
                static_cast<long long>(QFileInfo(path).size()), kPosts);
    db.Close();
    if (!vexo::test::DamageBtree(path, table))
        return 1;
    db.Open(path);

    // The worker's picture of the channel, loaded before the damage is met.
    ChannelMap channels;
    KeywordFilterList filters;
    CPostOperations ops(db, channels, filters);
    ops.CreateChannel(1, 0, 0, key, {QStringLiteral("url"), QStringLiteral("Big")}, 0, 0);
    ChannelEntry& entry = *channels.Find(1);

    MendedTable mended;
    OweCompaction(db);
    const double mend = Milliseconds([&] { mended = SetAsideChannelTable(db, 0, key, 100); });
    db.Begin();
    ops.RecountChannel(entry);
    db.Commit();
    std::printf("%-44s longest %8.1f ms (%d kept)\n", "the mend", mend, mended.kept);

    platform::Event ended;
    std::atomic<bool> stopping{false};
    SetAsideRecoveries recoveries(db, ended, stopping);
    recoveries.Owe();
    Longest copy;
    Longest merge;
    std::vector<SetAsideRecoveries::Outcome> outcomes;
    int merged = 0;
    bool refetched = false;
    bool shellEnded = false;
    while (outcomes.empty() && recoveries.HasWork()) {
        if (recoveries.Running()) {
            ended.Wait(3600000);
            shellEnded = true;
        }
        double ms = Milliseconds([&] { outcomes = recoveries.Step(); });
        if (!withoutPicture) {
            ms += Milliseconds([&] {
                for (const MergedRows& rows : recoveries.TakeMergedRows())
                    ops.TakeInMergedRows(rows);
            });
        }
        if (shellEnded) {
            merge.Add(ms);
            ++merged;
        } else {
            copy.Add(ms);
        }
        // The channel's feed fetched again between two merge slices: 600 of the old posts.
        if (merged == 13 && !refetched) {
            refetched = true;
            db.Begin();
            for (int n = 0; n < kRefetched; ++n) {
                const int i = Refetched(n);
                RSSPost post;
                post.channelId = 1;
                post.guid = GuidOf(i);
                post.subject = QStringLiteral("post %1").arg(i);
                ops.AddOnePost(post, false);
            }
            db.Commit();
        }
    }
    copy.Print("the recovery's copy");
    merge.Print("the recovery's merge");
    int lost = 0;
    int marked = 0;
    for (int n = 0; n < kRefetched; ++n) {
        const int i = Refetched(n);
        const bool read = i % 3 == 0;
        const bool scrap = i % 5 == 0;
        if (!read && !scrap)
            continue;
        ++marked;
        const QString guid = GuidOf(i);
        const int storedRead =
            db.ExecuteScalar(QStringLiteral("select read from %1 where guid='%2';").arg(table, guid));
        const int storedScrap =
            db.ExecuteScalar(QStringLiteral("select scrap from %1 where guid='%2';").arg(table, guid));
        if (storedRead != (read ? 1 : 0) || storedScrap != (scrap ? 1 : 0))
            ++lost;
    }
    std::printf(
        "refetch of %d old posts during the merge%s: %d of %d marked posts lost their marks; told "
        "%d added, %d given their marks back; %lld posts in the channel\n",
        kRefetched, withoutPicture ? " (without the picture)" : "", lost, marked,
        outcomes.empty() ? -1 : outcomes[0].added, outcomes.empty() ? -1 : outcomes[0].marked,
        static_cast<long long>(db.ExecuteScalar(QStringLiteral("select count(*) from %1;").arg(table))));

    // A holding table a kill left, twice: one dropped at once, one a slice at a time.
    for (const char* name : {"merging_damaged_a_1", "merging_damaged_b_1"}) {
        db.ExecuteDml(SetAsideCopy{QString(), 0, key}.DefinitionAs(QString::fromLatin1(name)));
        Fill(db, QString::fromLatin1(name), kHoldingRows, 1000);
    }
    std::printf("store with the holding tables: %lld bytes; secure_delete %d\n",
                static_cast<long long>(QFileInfo(path).size()),
                db.ExecuteScalar(QStringLiteral("pragma secure_delete;")));
    const double dropAtOnce =
        Milliseconds([&] { db.ExecuteDml(QStringLiteral("drop table merging_damaged_a_1;")); });
    std::printf("%-44s longest %8.1f ms\n", "a holding table dropped at once", dropAtOnce);
    Longest dropInSteps;
    for (bool done = false; !done;)
        dropInSteps.Add(Milliseconds([&] { done = RecoveredRowsMerge::DropLeftHoldingTables(db); }));
    dropInSteps.Print("a holding table dropped a slice at a time");

    // The compaction owed: SQLite's own on a copy of the file, then the steps on the file.
    db.Close();
    const QString copyPath = folder.filePath(QStringLiteral("copy.db3"));
    QFile::copy(path, copyPath);
    std::printf("store before the compaction: %lld bytes\n", static_cast<long long>(QFileInfo(path).size()));
    {
        CSqlDatabase other;
        other.Open(copyPath);
        const double vacuum = Milliseconds([&] { CompactPostsFile(other); });
        std::printf("%-44s longest %8.1f ms, to %lld bytes\n", "the compaction as one VACUUM", vacuum,
                    static_cast<long long>(QFileInfo(copyPath).size()));
    }
    QFile::remove(copyPath);
    db.Open(path);
    StepwiseCompaction compaction(db, path, {});
    Longest steps;
    std::optional<CompactionEnd> end;
    while (!end)
        steps.Add(Milliseconds([&] { end = compaction.Step(); }));
    steps.Print("the compaction a step at a time");
    std::printf("compaction %s, to %lld bytes\n", *end == CompactionEnd::Done ? "done" : "not done",
                static_cast<long long>(QFileInfo(path).size()));
    return 0;
}
