#pragma once
// Recovers the rows of a damaged channel table whose b-tree cannot be walked (a damaged root or
// interior page), from what its leaf pages still hold. The recovery is SQLite's own: the sqlite3
// shell's ".recover" runs as a program of its own on a copy of the database file, with the page
// reader beside the program (libVexoPageReader.so) loaded into it, and prints SQL that rebuilds
// what it found. That SQL is run into a scratch database of its own, in a private temporary
// folder; the table's rows are read from there: those it found under the table's name, and those
// of pages it could not place whose rowid and guid the table's index still lists. The copy, the
// SQL and the scratch database are deleted at the end. Worker thread only; nothing throws.

#include "platform/child_program.h"
#include "store/sql_database.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

struct sqlite3_stmt;

struct RecoveryTools {
    QString shell;       // the sqlite3 shell: a path, or a name looked up on PATH
    QString pageReader;  // the page reader library the shell loads
    platform::ChildProgramLimits limits;
};

// The shell on PATH, the page reader beside the program, and limits that the database file of `db`
// cannot reach unless something is wrong.
RecoveryTools DefaultRecoveryTools(CSqlDatabase& db);

enum class RecoveryEnd {
    Done,
    ToolMissing,  // no shell or no page reader: nothing was tried
    Failed,       // the shell failed, ran too long, wrote too much, or its SQL could not be run
    Stopped,      // the program is closing
};

// The rowids and guids the table's index lists, read from the index alone (its table may be
// damaged); passes over what of the index cannot be read.
std::vector<std::pair<int64_t, QString>> IndexedRowsOf(CSqlDatabase& db, const QString& table);

// Recovers the rows of `table` from the database file of `db` (with no transaction open), each of
// `columns` columns. `indexed`: what IndexedRowsOf gave for the table, before it was damaged
// further or renamed. `row` gets each recovered row as a statement whose columns 0.. are the row's.
RecoveryEnd RecoverTableRows(CSqlDatabase& db, const QString& table, int columns,
                             const std::vector<std::pair<int64_t, QString>>& indexed,
                             const RecoveryTools& tools, const std::atomic<bool>* stop,
                             const std::function<void(sqlite3_stmt*)>& row);
