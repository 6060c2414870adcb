#include "store/post_file_upkeep.h"

#include "store/channel_table_upkeep.h"
#include "store/quiet_statement.h"

#include <sqlite3.h>
#include <QRegularExpression>
#include <QStringList>

namespace {

const QString kCompactTable = QStringLiteral("Table_Compact");

// One line of SQLite's check that concerns only which pages are free or in use. A page the
// damaged list hands out again is met twice: once in the list, once in the tree that took it.
bool IsPageListLine(const QString& line, bool& freeList)
{
    static const QRegularExpression pageOnly(
        QStringLiteral("(^Page \\d+( is never used|: never used)$)|(2nd reference to page \\d+$)"));
    if (line.contains(QLatin1String("freelist"), Qt::CaseInsensitive)) {
        freeList = true;
        return true;
    }
    return line.startsWith(QLatin1String("*** in database")) || pageOnly.match(line).hasMatch();
}

}  // namespace

void OweCompaction(CSqlDatabase& db)
{
    const auto record = [&db] {
        db.ExecuteDml(QStringLiteral("create table if not exists %1(owed int);").arg(kCompactTable));
        db.ExecuteDml(QStringLiteral("insert into %1 select 1 where not exists (select * from %1);")
                          .arg(kCompactTable));
    };
    if (db.InTransaction()) {
        record();
        return;
    }
    db.Begin();
    try {
        record();
        db.Commit();
    } catch (...) {
        db.Rollback();
        throw;
    }
}

void DropCompactionRecord(CSqlDatabase& db)
{
    QuietStatement drop(db.Handle(), QStringLiteral("delete from %1;").arg(kCompactTable));
    drop.Step();
}

// The record's mark for a compaction owed whose want of room the user was told of.
constexpr int kRoomTold = 2;

bool CompactionRoomTold(CSqlDatabase& db)
{
    QuietStatement told(
        db.Handle(),
        QStringLiteral("select count(*) from %1 where owed=%2;").arg(kCompactTable).arg(kRoomTold));
    return told.Step() == SQLITE_ROW && told.Int64(0) > 0;
}

void RecordCompactionRoomTold(CSqlDatabase& db)
{
    // Outside a transaction: one of its own. A mark not written tells the user again at a later
    // start, nothing worse.
    QuietStatement mark(db.Handle(),
                        QStringLiteral("update %1 set owed=%2;").arg(kCompactTable).arg(kRoomTold));
    mark.Step();
}

bool CompactionOwed(CSqlDatabase& db)
{
    QuietStatement owed(db.Handle(), QStringLiteral("select count(*) from %1;").arg(kCompactTable));
    return owed.Step() == SQLITE_ROW && owed.Int64(0) > 0;
}

bool IsBtreeDamage(int code, const QString& message)
{
    const int primary = code & 0xFF;
    return (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) &&
           !message.startsWith(QLatin1String("malformed database schema"));
}

CompactionEnd CompactOwed(CSqlDatabase& db, QString* detail)
{
    if (CompactPostsFile(db)) {
        DropCompactionRecord(db);
        return CompactionEnd::Done;
    }
    // The connection still holds what the failed VACUUM said.
    const int code = db.Handle() != nullptr ? sqlite3_extended_errcode(db.Handle()) : SQLITE_MISUSE;
    const QString message =
        db.Handle() != nullptr ? QString::fromUtf8(sqlite3_errmsg(db.Handle())) : QString();
    if (detail != nullptr)
        *detail = message;
    if (!IsBtreeDamage(code, message))
        return CompactionEnd::Failed;
    DropCompactionRecord(db);
    return CompactionEnd::Damaged;
}

bool OnlyFreePageListDamaged(CSqlDatabase& db)
{
    if (db.Handle() == nullptr)
        return false;
    // Each row may hold several lines (one per finding).
    QuietStatement check(db.Handle(), QStringLiteral("pragma main.quick_check;"));
    bool freeList = false;
    int code = SQLITE_ROW;
    while ((code = check.Step()) == SQLITE_ROW) {
        const QString text = check.Text(0);
        if (text == QLatin1String("ok"))
            return false;
        for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
            if (!IsPageListLine(line, freeList))
                return false;
        }
    }
    return code == SQLITE_DONE && freeList;
}
