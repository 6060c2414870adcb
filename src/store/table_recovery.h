#pragma once
// Recovers the rows of set-aside channel tables whose b-tree cannot be walked (a damaged root or
// interior page), from what their leaf pages still hold. The recovery is SQLite's own: the sqlite3
// shell's ".recover" runs as a program of its own on a copy of the database file, with the page
// reader beside the program (libVexoPageReader.so) loaded into it, and prints SQL that rebuilds
// what it found. Tables damaged together share one recovery.
//
// The copy, in a private temporary folder, holds only what the recovery needs, so its work follows
// the damaged tables and not the file: the pages of every b-tree that reads sound are left out (the
// copy is a sparse file with holes there), and its schema is written anew to name only the tables
// to recover, with the definitions the program itself writes. The shell runs the schema's texts in
// a database of its own, outside any restriction of ours: the damaged file's own texts, whatever
// they hold (an ATTACH of a file elsewhere, say), never reach it. The shell's SQL comes through a
// pipe, counted against a limit that follows the pages copied (no byte past it is taken), and runs
// statement by statement into a scratch database in the same folder, under an authorizer that
// keeps it from any other file. No clock limits it: it ends by itself, at the output limit, when
// the disk refuses what it writes, or when it is stopped (the program ends, the database is
// released). The folder goes with the recovery, and one a dead recovery left goes at the next
// start (RemoveLeftRecoveryFolders). Nothing throws.

#include "store/sql_database.h"

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class RecoveryFolder;

struct RecoveryTools {
    QString shell;       // the sqlite3 shell: a path, or a name looked up on PATH
    QString pageReader;  // the page reader library the shell loads
    // What the shell's SQL may come to; 0: eight times the pages copied, and 1 MiB more.
    int64_t outputLimit = 0;
};

// Removes what recoveries that are dead left in the temporary folder (recovery_folder.h): a kill
// after a recovery's last commit leaves its folder of hundreds of megabytes. Returns the folders
// that went.
int RemoveLeftRecoveryFolders();

// The shell on PATH and the page reader beside the program.
RecoveryTools DefaultRecoveryTools();
// Whether both tools are there.
bool RecoveryToolsPresent(const RecoveryTools& tools);
// What tells these tools from others (their files, sizes and times): a recovery that stopped
// part-way with them is not run again with the same ones.
QString RecoveryToolsStamp(const RecoveryTools& tools);

enum class RecoveryEnd {
    Done,
    ToolMissing,    // no shell or no page reader: nothing was tried
    Failed,         // the shell failed, or the file could not be read (PartialRows: what it gave)
    TooMuchOutput,  // the shell's SQL passed its limit (PartialRows: what it gave up to it)
    NoSpace,        // the copy or the scratch database could not be written
    Stopped,        // the program is closing, or the database is released
};

// A channel table set aside under "damaged_<table>_<seconds>" whose rows are to be recovered.
struct SetAsideCopy {
    QString name;
    int32_t channelType = 0;
    QString tableKey;

    QString ChannelTable() const;  // the channel's table (empty for an invalid key)
    int Columns() const;           // 19, or 30 for a keyword-search table
    // The channel table's definition under the copy's name, or under another.
    QString Definition() const;
    QString DefinitionAs(const QString& tableName) const;
};

// The rowids and guids the table's index lists, read from the index alone (its table may be
// damaged); passes over what of the index cannot be read. `whole`, when given, tells whether the
// index read to its end.
std::vector<std::pair<int64_t, QString>> IndexedRowsOf(CSqlDatabase& db, const QString& table,
                                                       bool* whole = nullptr);

class TableRecovery {
public:
    TableRecovery(std::vector<SetAsideCopy> copies, RecoveryTools tools);
    ~TableRecovery();
    TableRecovery(const TableRecovery&) = delete;
    TableRecovery& operator=(const TableRecovery&) = delete;

    // The pages copied in one step of PrepareStep: a small part of a second's work.
    static constexpr int64_t kCopyStepPages = 4096;

    // On the database's own thread, with no transaction open, one step at a time between the
    // store's requests: makes the copy of the database file of `db`. Each step does a slice of
    // the work (the pages of one other b-tree looked up, or up to `pages` pages copied); nothing
    // while work is left, Done once the recovery can run. Between steps the store may write: the
    // damaged tables' pages are never written while they wait here, and a page another table
    // takes meanwhile costs the recovery a page to search, no row.
    std::optional<RecoveryEnd> PrepareStep(CSqlDatabase& db, const std::atomic<bool>* stop,
                                           int64_t pages = kCopyStepPages);
    // Any thread, once PrepareStep gave Done: runs the shell over the copy and its SQL into the scratch
    // database. A shell that fails or passes its limit after it wrote rows leaves them in the scratch
    // database all the same (PartialRows).
    RecoveryEnd Run(const std::atomic<bool>* stop);
    // After Run gave Failed or TooMuchOutput: the shell wrote rows before it stopped, and
    // RecoveredRowReader gives them.
    bool PartialRows() const { return partialRows_; }
    QString ToolsStamp() const;
    // Whether the rows among the pages the recovery could not place can be none but the copies':
    // every b-tree of the file but theirs listed its pages (so none of its pages was searched).
    // With `everyRow`, the file was not written either while its pages were copied (a page another
    // table took meanwhile would be among them); without, a row of those pages is taken for a
    // copy's only where an entry of an index page found there names it (its rowid and guid).
    bool UnplacedAreCopys(bool everyRow) const;
    // The scratch database the shell's SQL ran into (RecoveredRowReader reads it).
    QString ScratchPath() const;

    const std::vector<SetAsideCopy>& Copies() const { return copies_; }
    int64_t FileBytes() const { return fileBytes_; }      // the database file's size
    int64_t CopiedBytes() const { return copiedBytes_; }  // the pages written into the copy
    int64_t OutputLimit() const { return outputLimit_; }
    int64_t OutputBytes() const { return outputBytes_; }  // what the shell wrote

private:
    // A b-tree of the file: a table or an index.
    struct Btree {
        QString name;
        QString type;
        QString table;
        int64_t root = 0;
    };

    QString CopyPath() const;
    // The steps of PrepareStep: the copies' b-trees told from every other one (`others_`); the
    // pages of the others that read sound, to be left out of the copy; the copy of every other
    // page; and its schema, naming the copies' tables alone.
    enum class Stage { Start, LeaveOut, Copy, Schema };
    RecoveryEnd Start(sqlite3* handle);
    void SortBtrees(sqlite3* handle);
    void LeaveOutPagesOf(sqlite3* handle, const QString& btree, const std::atomic<bool>* stop);
    RecoveryEnd OpenCopy();
    RecoveryEnd CopyPages(sqlite3* handle, int64_t pages, const std::atomic<bool>* stop);
    RecoveryEnd WriteCopySchema() const;
    RecoveryEnd EndCopy(sqlite3* handle);

    std::vector<SetAsideCopy> copies_;
    RecoveryTools tools_;
    QString shell_;
    std::unique_ptr<RecoveryFolder> folder_;
    Stage stage_ = Stage::Start;
    std::vector<Btree> recovered_;
    QStringList others_;
    size_t nextOther_ = 0;
    std::vector<bool> leftOut_;  // by page number
    std::unique_ptr<QFile> copy_;
    int64_t pageSize_ = 0;
    int64_t pageCount_ = 0;
    int64_t usable_ = 0;      // the page size less the bytes reserved at each page's end
    int mostFields_ = 0;      // the most fields a row of the copies' tables has
    int64_t largestRow_ = 0;  // the most bytes a row of the file can hold
    int64_t nextPage_ = 1;
    int64_t fileBytes_ = 0;
    int64_t copiedBytes_ = 0;
    int64_t outputLimit_ = 0;
    int64_t outputBytes_ = 0;
    bool partialRows_ = false;
    bool othersListed_ = true;              // every other b-tree listed its pages
    std::optional<uint32_t> startCounter_;  // the file's counter of writes when the copy began
    bool unwritten_ = false;                // the file was not written while the copy was made
};

// The rows a recovery found for one of its copies, a slice at a time: the scratch database stays
// open between slices, and nothing but this reader touches it, so the store's requests may run in
// between. Each row is a statement whose columns 0.. are the row's: first those found under the
// copy's name, then those of pages the recovery could not place whose rowid and guid `indexed`
// (IndexedRowsOf the copy) lists. When the index could not be read whole (`listedWhole` false),
// the entries of its pages found among those the recovery could not place list rows too, and
// every row of the copy's layout there that no other copy's index lists is given, as far as
// nothing else can have left them (TableRecovery::UnplacedAreCopys): `othersListed` holds what
// the indexes of the recovery's other copies list, none when one of them could not be read whole
// (nothing then tells whose such a row is). Nothing throws; a scratch database that cannot be
// read gives no row. Lives no longer than its recovery.
class RecoveredRowReader {
public:
    RecoveredRowReader(const TableRecovery& recovery, const SetAsideCopy& copy,
                       std::vector<std::pair<int64_t, QString>> indexed, bool listedWhole = true,
                       std::optional<std::vector<std::pair<int64_t, QString>>> othersListed = std::nullopt);
    ~RecoveredRowReader();
    RecoveredRowReader(const RecoveredRowReader&) = delete;
    RecoveredRowReader& operator=(const RecoveredRowReader&) = delete;

    // Gives up to `rows` more rows; false once every row was given.
    bool Read(int rows, const std::function<void(sqlite3_stmt*)>& row);
    // The guids of the rows the recovery found that may be the copy's, given or not: those under
    // its name, those listed, and every one of its layout among the pages it could not place.
    // What a copy whose index could not be read whole is known to hold.
    std::vector<QString> GuidsMaybeTheCopys() const;

private:
    enum class Part { Named, Placeless, Unlisted, Ended };
    // Moves on to the next part that has rows to give.
    void Next();
    // Lists the rows of pages the recovery could not place that are the copy's (temp.listed),
    // and those the other copies' indexes list (temp.others).
    bool ListPlaceless();
    // The condition on "lost_and_found" of its rows of the copy's layout (`notTheOthers`: but
    // those the other copies' indexes list).
    QString UnplacedRowsOfTheLayout(bool notTheOthers) const;
    bool HasTable(const QString& name) const;

    sqlite3* handle_ = nullptr;
    sqlite3_stmt* rows_ = nullptr;
    Part part_ = Part::Named;
    SetAsideCopy copy_;
    std::vector<std::pair<int64_t, QString>> indexed_;
    const bool othersKnown_;
    std::vector<std::pair<int64_t, QString>> othersListed_;
    const bool pairsAreCopys_;
    const bool rowsAreCopys_;
    bool othersMade_ = false;          // temp.others holds what the other copies' indexes list
    QSet<QByteArray> placelessGiven_;  // the guids of the rows of pages it could not place given
};
