#pragma once
// Upkeep of the posts' file as a whole, rather than of one channel's table.
//
// A compaction owed: a mend takes a damaged b-tree out of the schema, or drops a set-aside copy,
// and the pages it held stay unused in the file (SQLite's check calls them "never used") until
// the file is compacted (VACUUM). The debt is recorded in the file itself ("Table_Compact"), before
// the mend that makes it, so a run that ends first, by a kill too, leaves it to the next start; a
// kill during the compaction rolls the compaction back whole, and the record with it stays. The
// record goes only once the compaction was done (or cannot be done until the file changes).
//
// A damaged list of free pages: every write that needs a new page fails as a damaged file,
// whichever channel it is for, while every table reads whole. SQLite's check of the file then
// names nothing but that list (and the pages it lost track of); rebuilding the file (the same
// compaction) makes the list anew from the tables, every row kept.
//
// Worker thread only; outside a transaction unless said otherwise. Nothing throws unless said
// otherwise.

#include "store/sql_database.h"

#include <QString>

// Records that the file is owed a compaction, in the transaction under way or, when none is, in
// one of its own. Throws when the record cannot be written.
void OweCompaction(CSqlDatabase& db);
// Whether the file records a compaction owed.
bool CompactionOwed(CSqlDatabase& db);
// The compaction owed was done (or cannot be done until the file changes): its record goes.
void DropCompactionRecord(CSqlDatabase& db);
// Whether the user was told that the disk lacks the room the compaction owed needs: once for it,
// not at every start while the room is not there.
bool CompactionRoomTold(CSqlDatabase& db);
// The user was told so; the mark goes with the record of the compaction owed.
void RecordCompactionRoomTold(CSqlDatabase& db);

enum class CompactionEnd {
    Done,
    // A b-tree of the file is damaged: compacting fails the same way until a mend changes the file
    // (which owes a compaction anew), so the record goes.
    Damaged,
    // The disk, a lock, an interruption: worth another try, so the record stays.
    Failed,
    // The disk lacks the room the compaction needs: the record stays, and the compaction waits
    // until the disk has it.
    NoRoom,
};
// Whether SQLite's code and message say it met a damaged page of a b-tree. A schema SQLite cannot
// read back (one edited behind its back) is no damage of a b-tree: it says so as a malformed
// schema, with the same code.
bool IsBtreeDamage(int code, const QString& message);
// Compacts the posts' file and drops the record of a compaction owed unless the compaction is
// worth another try. `detail` gets what SQLite said when it failed.
CompactionEnd CompactOwed(CSqlDatabase& db, QString* detail = nullptr);

// Whether SQLite's check of the posts' file (quick_check) finds its list of free pages damaged and
// nothing else but pages that list lost track of. False when the file is sound, or damaged
// elsewhere (a table, an index), or the check cannot run.
bool OnlyFreePageListDamaged(CSqlDatabase& db);
