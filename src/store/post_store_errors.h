#pragma once
// The texts the user is shown when the post store fails, from the program's string table
// (resources/strings/ko.xml), each followed by what the failure itself said.

#include <QString>
#include <exception>

// Resource ids of the post store's error texts.
enum PostStoreErrorTextId : int {
    IDS_STORE_IN_USE = 52001,               // another copy of the program holds the database
    IDS_STORE_OPEN_FAILED = 52002,          // the database cannot be opened
    IDS_STORE_MAINTENANCE_FAILED = 52003,   // the start-up maintenance failed
    IDS_STORE_UPGRADE_FAILED = 52004,       // the schema could not be brought up to date
    IDS_STORE_CONVERSION_FAILED = 52005,    // the older XML store could not be converted
    IDS_STORE_SET_ASIDE_ASK = 52006,        // the question after a damaged database's text
    IDS_STORE_SET_ASIDE_FAILED = 52007,     // the damaged database could not be set aside
    IDS_STORE_WRITE_FAILED = 52008,         // posts could not be stored (a cause follows)
    IDS_STORE_NO_SPACE = 52009,             // cause: the disk is full
    IDS_STORE_READ_ONLY = 52010,            // cause: the folder or file cannot be written
    IDS_STORE_DAMAGED = 52011,              // cause: the database file is damaged
    IDS_STORE_DISK_ERROR = 52012,           // cause: the disk failed to read or write
    IDS_STORE_REFUSED = 52013,              // cause: the database refused the posts (its detail says why)
    IDS_STORE_TROUBLE_CHANNEL = 52014,      // before the name of the channel whose posts failed
    IDS_STORE_REFRESH_HELD = 52015,         // after an open failure: the channels are not refreshed
    IDS_STORE_TABLES_MENDED = 52016,        // damaged channel tables were set aside and made anew
    IDS_STORE_ROWS_KEPT = 52017,            // a mended table: %1 rows copied, %2 could not be read
    IDS_STORE_ROWS_KEPT_UNCOUNTED = 52018,  // a mended table: %1 rows copied (how many were lost is unknown)
    IDS_STORE_RECOVERY_TOOL_MISSING = 52019,  // the recovery tool is missing: the damaged copy stays
    IDS_STORE_RECOVERY_FAILED = 52020,  // the recovery failed: the damaged copy stays (a reason follows)
    IDS_STORE_RECOVERY_ERROR = 52021,   // reason: the recovery met an error
    IDS_STORE_RECOVERY_TOO_MUCH_OUTPUT = 52022,  // reason: the shell wrote more than %1 bytes
    IDS_STORE_RECOVERY_NO_SPACE = 52023,         // reason: the copy to recover could not be written
    IDS_STORE_COPIES_RECOVERED = 52024,  // copies set aside in an earlier run were read again (lines follow)
    IDS_STORE_ROWS_RECOVERED = 52025,    // a recovered copy: %1 rows added, %2 rows got their marks back
    IDS_STORE_RECOVERY_UNDER_WAY = 52026,  // a mended table: the recovery runs, its end is told later
    IDS_STORE_RECOVERY_STOPPED = 52027,    // the recovery stopped part-way: the copy stays (a reason follows)
    IDS_STORE_ROWS_LEFT = 52028,           // a recovery stopped part-way: %1 rows stay in the copy
    IDS_STORE_FILE_REBUILT = 52030,        // the file's free-page list was damaged: rebuilt, every post kept
    IDS_STORE_FILE_NOT_REBUILT = 52031,    // the same, but the rebuild failed: what the user can do
    IDS_STORE_COMPACTION_NO_ROOM = 52040,  // no room to compact the file: %1 MB needed, %2 free, %3 folder
};

// The text of the id, then the detail on a line of its own (when there is one).
QString PostStoreErrorText(int id, const QString& detail);
// What a caught exception says: the SQLite message for a database error.
QString ErrorDetailOf(const std::exception_ptr& error);
// Whether a caught exception says the database file itself is damaged (SQLite's "corrupt" and
// "not a database", in any extended form).
bool IsDamagedDatabaseError(const std::exception_ptr& error);
// The text id of the storage trouble a caught exception stands for (IDS_STORE_NO_SPACE, ...),
// or 0 when it is no trouble of the disk or the file (a statement's own error, say).
int StorageTroubleTextOf(const std::exception_ptr& error);
