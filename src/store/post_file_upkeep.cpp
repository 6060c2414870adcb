#include "store/post_file_upkeep.h"

#include "store/channel_table_upkeep.h"
#include "store/quiet_statement.h"

#include <sqlite3.h>

namespace {

const QString kCompactTable = QStringLiteral("Table_Compact");

void DropCompactionRecord(CSqlDatabase& db)
{
    QuietStatement drop(db.Handle(), QStringLiteral("delete from %1;").arg(kCompactTable));
    drop.Step();
}

}  // namespace

void OweCompaction(CSqlDatabase& db)
{
    db.Begin();
    try {
        db.ExecuteDml(QStringLiteral("create table if not exists %1(owed int);").arg(kCompactTable));
        db.ExecuteDml(QStringLiteral("insert into %1 select 1 where not exists (select * from %1);")
                          .arg(kCompactTable));
        db.Commit();
    } catch (...) {
        db.Rollback();
        throw;
    }
}

bool CompactionOwed(CSqlDatabase& db)
{
    QuietStatement owed(db.Handle(), QStringLiteral("select count(*) from %1;").arg(kCompactTable));
    return owed.Step() == SQLITE_ROW && owed.Int64(0) > 0;
}

CompactionEnd CompactOwed(CSqlDatabase& db, QString* detail)
{
    if (CompactPostsFile(db)) {
        DropCompactionRecord(db);
        return CompactionEnd::Done;
    }
    // The connection still holds what the failed VACUUM said.
    const int code = db.Handle() != nullptr ? sqlite3_extended_errcode(db.Handle()) : SQLITE_MISUSE;
    if (detail != nullptr && db.Handle() != nullptr)
        *detail = QString::fromUtf8(sqlite3_errmsg(db.Handle()));
    if ((code & 0xFF) != SQLITE_CORRUPT && (code & 0xFF) != SQLITE_NOTADB)
        return CompactionEnd::Failed;
    DropCompactionRecord(db);
    return CompactionEnd::Damaged;
}
