#include "store/table_recovery.h"

#include "platform/child_program.h"
#include "platform/paths.h"
#include "store/post_schema.h"
#include "store/quiet_statement.h"
#include "store/recovery_copy_free_list.h"
#include "store/recovery_folder.h"
#include "store/recovery_page_shape.h"
#include "store/recovery_scratch.h"

#include <sqlite3.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <algorithm>

namespace {

// Where the file's header keeps the bytes reserved at the end of each page.
constexpr int kReservedBytesAt = 20;

// Where a row's guid lies among its columns (the same in both table layouts).
constexpr int kGuidColumn = static_cast<int>(PostColumn::guid);
// The columns of the two table layouts.
constexpr int kChannelTableColumns = 19;
constexpr int kSearchTableColumns = 30;

QString ColumnList(const QString& prefix, int columns)
{
    QStringList names;
    for (int i = 0; i < columns; ++i)
        names << prefix + QString::number(i);
    return names.join(QStringLiteral(", "));
}

int StopWhenAsked(void* stop)
{
    return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

// What the shell runs with: the C library's allocator keeps the memory it frees. For each page
// it cannot place, SQLite opens and closes a temporary b-tree whose page cache (some 87 KB for
// 4-KB pages) lands at the top of the heap; handed back to the system at each close and faulted
// in anew at the next open, it cost the shell several times the work of the recovery itself.
QStringList RecoveryShellEnvironment()
{
    QString tunables = qEnvironmentVariable("GLIBC_TUNABLES");
    if (!tunables.isEmpty())
        tunables += u':';
    tunables += QStringLiteral("glibc.malloc.trim_threshold=33554432:glibc.malloc.mmap_threshold=4194304");
    return {QStringLiteral("GLIBC_TUNABLES=") + tunables};
}

// Where the file's header keeps the counter of the writes made to it.
constexpr int kChangeCounterAt = 24;

// The file's counter of writes, read through SQLite's own handle of it; none when it cannot be read.
std::optional<uint32_t> ChangeCounter(sqlite3* handle)
{
    sqlite3_file* file = nullptr;
    unsigned char bytes[4];
    if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr ||
        file->pMethods->xRead(file, bytes, 4, kChangeCounterAt) != SQLITE_OK)
        return std::nullopt;
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// The shell as named, or found on the PATH; empty when it is nowhere.
QString RecoveryShellPath(const RecoveryTools& tools)
{
    return tools.shell.contains(u'/') ? tools.shell : QStandardPaths::findExecutable(tools.shell);
}

}  // namespace

int RemoveLeftRecoveryFolders()
{
    const QString temp = platform::TempFolder();
    return temp.isEmpty() ? 0 : RecoveryFolder::RemoveLeft(temp);
}

RecoveryTools DefaultRecoveryTools()
{
    RecoveryTools tools;
    tools.shell = QStringLiteral("sqlite3");
    tools.pageReader = platform::ProgramFolder() + QStringLiteral("libVexoPageReader.so");
    return tools;
}

bool RecoveryToolsPresent(const RecoveryTools& tools)
{
    const QString shell = RecoveryShellPath(tools);
    // The shell reads the library's path from a quoted argument of its own.
    return !shell.isEmpty() && QFileInfo(shell).isExecutable() && QFileInfo(tools.pageReader).isFile() &&
           !tools.pageReader.contains(u'"');
}

QString RecoveryToolsStamp(const RecoveryTools& tools)
{
    QStringList parts;
    for (const QString& path : {RecoveryShellPath(tools), tools.pageReader}) {
        const QFileInfo file(path);
        parts << file.absoluteFilePath() << QString::number(file.size())
              << QString::number(file.lastModified().toMSecsSinceEpoch());
    }
    return parts.join(u'|');
}

QString SetAsideCopy::ChannelTable() const
{
    return ChannelTableName(channelType, tableKey);
}

int SetAsideCopy::Columns() const
{
    return channelType == kSearchChannelType ? kSearchTableColumns : kChannelTableColumns;
}

QString SetAsideCopy::Definition() const
{
    return DefinitionAs(name);
}

QString SetAsideCopy::DefinitionAs(const QString& tableName) const
{
    const QString table = ChannelTable();
    QString definition = ChannelTableDefinition(channelType, tableKey);
    if (table.isEmpty() || definition.isEmpty())
        return QString();
    const QString head = QStringLiteral("create table ");
    return definition.replace(0, head.size() + table.size(), head + tableName);
}

std::vector<std::pair<int64_t, QString>> IndexedRowsOf(CSqlDatabase& db, const QString& table, bool* whole)
{
    std::vector<std::pair<int64_t, QString>> rows;
    if (whole != nullptr)
        *whole = false;
    if (db.Handle() == nullptr)
        return rows;
    // The index of the guid key alone answers this: the table's own pages are not read.
    QuietStatement index(db.Handle(), QStringLiteral("select rowid, guid from %1 indexed by %2;")
                                          .arg(SqlQuoteIdentifier(table),
                                               SqlQuoteIdentifier(QStringLiteral("sqlite_autoindex_") +
                                                                  table + QStringLiteral("_1"))));
    int code = SQLITE_ROW;
    while ((code = index.Step()) == SQLITE_ROW)
        rows.emplace_back(index.Int64(0), index.Text(1));
    if (whole != nullptr)
        *whole = code == SQLITE_DONE;
    return rows;
}

TableRecovery::TableRecovery(std::vector<SetAsideCopy> copies, RecoveryTools tools)
    : copies_(std::move(copies)), tools_(std::move(tools))
{
}

TableRecovery::~TableRecovery() = default;

QString TableRecovery::CopyPath() const
{
    return folder_->FilePath(QStringLiteral("copy.db3"));
}

QString TableRecovery::ScratchPath() const
{
    return folder_ ? folder_->FilePath(QStringLiteral("scratch.db3")) : QString();
}

void TableRecovery::SortBtrees(sqlite3* handle)
{
    // The copies' b-trees (tables and indexes), and those of every other table and index.
    QSet<QString> names;
    for (const SetAsideCopy& copy : copies_)
        names.insert(copy.name);
    QuietStatement trees(handle,
                         QStringLiteral("select name, type, tbl_name, rootpage from main.sqlite_master "
                                        "where rootpage > 0;"));
    while (trees.Step() == SQLITE_ROW) {
        Btree tree{trees.Text(0), trees.Text(1), trees.Text(2), trees.Int64(3)};
        if (names.contains(tree.table))
            recovered_.push_back(tree);
        else
            others_ << tree.name;
    }
}

void TableRecovery::LeaveOutPagesOf(sqlite3* handle, const QString& btree, const std::atomic<bool>* stop)
{
    // The pages of a b-tree that reads sound stay out of the copy; one that fails to read keeps its
    // pages in (what of them the recovery finds, it finds as pages it cannot place).
    if (stop != nullptr)
        sqlite3_progress_handler(handle, 1000, StopWhenAsked, const_cast<std::atomic<bool>*>(stop));
    std::vector<int64_t> found;
    int code = SQLITE_ROW;
    {
        QuietStatement pages(handle, QStringLiteral("select pageno from dbstat('main') where name = ?1;"));
        pages.BindText(1, btree);
        while ((code = pages.Step()) == SQLITE_ROW)
            found.push_back(pages.Int64(0));
    }
    sqlite3_progress_handler(handle, 0, nullptr, nullptr);
    if (code != SQLITE_DONE) {
        othersListed_ = false;
        return;
    }
    for (int64_t page : found) {
        if (page > 1 && page <= pageCount_)
            leftOut_[static_cast<size_t>(page)] = true;
    }
}

RecoveryEnd TableRecovery::OpenCopy()
{
    // The pages left out are holes: they take no room on the disk.
    copy_ = std::make_unique<QFile>(CopyPath());
    if (!copy_->open(QIODevice::WriteOnly) || !copy_->resize(fileBytes_))
        return RecoveryEnd::NoSpace;
    return RecoveryEnd::Done;
}

RecoveryEnd TableRecovery::CopyPages(sqlite3* handle, int64_t pages, const std::atomic<bool>* stop)
{
    // Every page not left out, read through SQLite's own handle of the file (opening the file anew
    // and closing it would drop the locks SQLite holds on it).
    sqlite3_file* source = nullptr;
    if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_FILE_POINTER, &source) != SQLITE_OK ||
        source == nullptr || source->pMethods == nullptr)
        return RecoveryEnd::Failed;
    QByteArray page(static_cast<qsizetype>(pageSize_), '\0');
    for (int64_t copied = 0; nextPage_ <= pageCount_ && copied < pages; ++nextPage_) {
        const int64_t number = nextPage_;
        if (leftOut_[static_cast<size_t>(number)])
            continue;
        if ((number & 255) == 0 && stop != nullptr && stop->load())
            return RecoveryEnd::Stopped;
        ++copied;
        // A page the disk will not give is left a hole: the recovery passes over it; so is one of
        // garbage that only looks like a b-tree page.
        if (source->pMethods->xRead(source, page.data(), static_cast<int>(pageSize_),
                                    (number - 1) * pageSize_) != SQLITE_OK)
            continue;
        auto* bytes = reinterpret_cast<unsigned char*>(page.data());
        if (number == 1) {
            usable_ = pageSize_ - bytes[kReservedBytesAt];
        } else if (mostFields_ > 0) {
            if (!PageFitsRecovery(bytes, pageSize_, 0, usable_, mostFields_))
                continue;
            LeaveOutOversizedCells(bytes, pageSize_, 0, usable_, largestRow_);
            LeaveOutBrokenChains(bytes, pageSize_, 0, usable_, [&](uint32_t overflow, uint32_t& next) {
                // A row's overflow pages lie in the file and in no b-tree that reads sound.
                unsigned char named[4];
                if (overflow < 2 || overflow > pageCount_ || leftOut_[overflow] ||
                    source->pMethods->xRead(source, named, 4, (int64_t(overflow) - 1) * pageSize_) !=
                        SQLITE_OK)
                    return false;
                next =
                    uint32_t(named[0]) << 24 | uint32_t(named[1]) << 16 | uint32_t(named[2]) << 8 | named[3];
                return true;
            });
        }
        if (!copy_->seek((number - 1) * pageSize_) || copy_->write(page) != page.size())
            return RecoveryEnd::NoSpace;
        copiedBytes_ += pageSize_;
    }
    return RecoveryEnd::Done;
}

RecoveryEnd TableRecovery::WriteCopySchema() const
{
    // The copy's schema: the copies' tables alone, in the program's own words.
    sqlite3* copy = nullptr;
    if (sqlite3_open_v2(CopyPath().toUtf8().constData(), &copy, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(copy);
        return RecoveryEnd::Failed;
    }
    // The texts taken out are overwritten, not left in the page for the recovery to find. The copy
    // lives as long as the recovery: nothing of it need reach the disk (a sync would wait for
    // every page copied).
    bool written = sqlite3_exec(copy,
                                "pragma writable_schema=ON; pragma secure_delete=ON; "
                                "pragma journal_mode=MEMORY; pragma synchronous=OFF; BEGIN; "
                                "delete from sqlite_master;",
                                nullptr, nullptr, nullptr) == SQLITE_OK;
    {
        QuietStatement add(copy, QStringLiteral("insert into sqlite_master(type, name, tbl_name, rootpage, "
                                                "sql) values(?1, ?2, ?3, ?4, ?5);"));
        for (const Btree& tree : recovered_) {
            QString sql;
            if (tree.type == QLatin1String("table")) {
                for (const SetAsideCopy& item : copies_) {
                    if (item.name == tree.name)
                        sql = item.Definition();
                }
                if (sql.endsWith(u';'))
                    sql.chop(1);
                if (sql.isEmpty())
                    continue;
            } else if (tree.name != QStringLiteral("sqlite_autoindex_") + tree.table + QStringLiteral("_1")) {
                continue;  // the program makes no other index on a channel table
            }
            add.BindText(1, tree.type);
            add.BindText(2, tree.name);
            add.BindText(3, tree.table);
            add.BindInt64(4, tree.root);
            if (sql.isEmpty())
                sqlite3_bind_null(add.Get(), 5);
            else
                add.BindText(5, sql);
            written = written && add.Step() == SQLITE_DONE;
            add.Reset();
        }
    }
    written = written && sqlite3_exec(copy, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    const bool full = !written && IsRecoveryDiskTrouble(sqlite3_extended_errcode(copy));
    sqlite3_close(copy);
    if (!written)
        return full ? RecoveryEnd::NoSpace : RecoveryEnd::Failed;
    return RecoveryEnd::Done;
}

RecoveryEnd TableRecovery::Start(sqlite3* handle)
{
    if (!RecoveryToolsPresent(tools_))
        return RecoveryEnd::ToolMissing;
    shell_ = RecoveryShellPath(tools_);
    const QString temp = platform::TempFolder();
    if (temp.isEmpty())
        return RecoveryEnd::NoSpace;
    RemoveLeftRecoveryFolders();
    folder_ = std::make_unique<RecoveryFolder>(temp);
    if (!folder_->IsValid())
        return RecoveryEnd::NoSpace;
    auto pragma = [&](const char* sql) {
        QuietStatement value(handle, QString::fromLatin1(sql));
        return value.Step() == SQLITE_ROW ? value.Int64(0) : 0;
    };
    pageSize_ = pragma("pragma main.page_size;");
    pageCount_ = pragma("pragma main.page_count;");
    if (pageSize_ < 512 || pageCount_ < 1)
        return RecoveryEnd::Failed;
    fileBytes_ = pageSize_ * pageCount_;
    // No row of the file is longer than the file, nor than SQLite lets a row be.
    largestRow_ = std::min<int64_t>(fileBytes_, sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, -1));
    usable_ = pageSize_;
    for (const SetAsideCopy& copy : copies_)
        mostFields_ = std::max(mostFields_, copy.Columns());
    leftOut_.assign(static_cast<size_t>(pageCount_) + 1, false);
    SortBtrees(handle);
    startCounter_ = ChangeCounter(handle);
    return RecoveryEnd::Done;
}

RecoveryEnd TableRecovery::EndCopy(sqlite3* handle)
{
    const std::optional<uint32_t> counter = ChangeCounter(handle);
    unwritten_ = startCounter_ && counter && *startCounter_ == *counter;
    const bool flushed = copy_->flush();
    copy_.reset();
    if (!flushed)
        return RecoveryEnd::NoSpace;
    const RecoveryEnd end = WriteCopySchema();
    if (end != RecoveryEnd::Done)
        return end;
    // The pages left out are free pages to the shell: it looks for lost rows in none of them.
    if (!ListPagesAsFree(CopyPath(), leftOut_))
        return RecoveryEnd::NoSpace;
    leftOut_ = {};
    QFile::setPermissions(CopyPath(), QFile::ReadOwner);
    // The SQL quotes every value and names the columns of each row: a few times the pages' size
    // at most.
    outputLimit_ = tools_.outputLimit > 0 ? tools_.outputLimit : 8 * copiedBytes_ + (int64_t(1) << 20);
    return RecoveryEnd::Done;
}

std::optional<RecoveryEnd> TableRecovery::PrepareStep(CSqlDatabase& db, const std::atomic<bool>* stop,
                                                      int64_t pages)
{
    sqlite3* handle = db.Handle();
    const char* file = handle != nullptr ? sqlite3_db_filename(handle, "main") : nullptr;
    if (file == nullptr || *file == '\0' || !sqlite3_get_autocommit(handle))
        return RecoveryEnd::Failed;
    if (stop != nullptr && stop->load())
        return RecoveryEnd::Stopped;
    RecoveryEnd end = RecoveryEnd::Done;
    switch (stage_) {
        case Stage::Start:
            end = Start(handle);
            stage_ = Stage::LeaveOut;
            break;
        case Stage::LeaveOut:
            if (nextOther_ < static_cast<size_t>(others_.size())) {
                LeaveOutPagesOf(handle, others_[static_cast<qsizetype>(nextOther_++)], stop);
                break;
            }
            end = OpenCopy();
            stage_ = Stage::Copy;
            break;
        case Stage::Copy:
            end = CopyPages(handle, std::max<int64_t>(1, pages), stop);
            if (end == RecoveryEnd::Done && nextPage_ > pageCount_)
                stage_ = Stage::Schema;
            break;
        case Stage::Schema:
            return EndCopy(handle);
    }
    if (stop != nullptr && stop->load())
        return RecoveryEnd::Stopped;
    if (end != RecoveryEnd::Done)
        return end;
    return std::nullopt;
}

RecoveryEnd TableRecovery::Run(const std::atomic<bool>* stop)
{
    if (!folder_ || shell_.isEmpty() || outputLimit_ <= 0)
        return RecoveryEnd::Failed;
    RecoveryScratchDatabase scratch(ScratchPath());
    if (!scratch.IsOpen())
        return RecoveryEnd::NoSpace;
    outputBytes_ = 0;
    const platform::ChildProgramEnd end = platform::RunChildProgram(
        shell_,
        {QStringLiteral("-batch"), QStringLiteral("-init"), QStringLiteral("/dev/null"),
         QStringLiteral("-cmd"), QStringLiteral(".load \"%1\"").arg(tools_.pageReader), CopyPath(),
         // Pages on the free list hold rows deleted long ago: none of them comes back.
         QStringLiteral(".recover --ignore-freelist")},
        folder_->Path(), outputLimit_,
        [&](const char* bytes, int64_t size) {
            outputBytes_ += size;
            return scratch.Take(bytes, size);
        },
        stop, RecoveryShellEnvironment());
    QFile::remove(CopyPath());
    RecoveryEnd ended = RecoveryEnd::Done;
    switch (end) {
        case platform::ChildProgramEnd::Finished:
            break;
        case platform::ChildProgramEnd::NotFound:
            return RecoveryEnd::ToolMissing;
        case platform::ChildProgramEnd::Refused:
            return RecoveryEnd::NoSpace;
        case platform::ChildProgramEnd::Stopped:
            return RecoveryEnd::Stopped;
        case platform::ChildProgramEnd::TooMuchOutput:
            ended = RecoveryEnd::TooMuchOutput;
            break;
        default:
            ended = RecoveryEnd::Failed;
            break;
    }
    // A shell that stopped part-way (out of memory at a row it cannot read, say) has written the
    // rows of the pages before: those are kept too.
    if (!scratch.Finish())
        return scratch.DiskRefused() ? RecoveryEnd::NoSpace : RecoveryEnd::Failed;
    partialRows_ = ended != RecoveryEnd::Done && outputBytes_ > 0;
    return ended;
}

QString TableRecovery::ToolsStamp() const
{
    return RecoveryToolsStamp(tools_);
}

bool TableRecovery::UnplacedAreCopys(bool everyRow) const
{
    return othersListed_ && (!everyRow || unwritten_);
}

RecoveredRowReader::RecoveredRowReader(const TableRecovery& recovery, const SetAsideCopy& copy,
                                       std::vector<std::pair<int64_t, QString>> indexed, bool listedWhole,
                                       std::optional<std::vector<std::pair<int64_t, QString>>> othersListed)
    : copy_(copy),
      indexed_(std::move(indexed)),
      othersKnown_(othersListed.has_value()),
      othersListed_(othersListed.value_or(std::vector<std::pair<int64_t, QString>>())),
      pairsAreCopys_(!listedWhole && othersKnown_ && recovery.UnplacedAreCopys(false)),
      rowsAreCopys_(!listedWhole && othersKnown_ && recovery.UnplacedAreCopys(true))
{
    const QString scratch = recovery.ScratchPath();
    if (!scratch.isEmpty() && QFileInfo::exists(scratch))
        handle_ = OpenRecoveryScratch(scratch);
    if (handle_ == nullptr) {
        part_ = Part::Ended;
        return;
    }
    // The rows the recovery found under the table's name.
    if (HasTable(copy_.name))
        sqlite3_prepare_v2(
            handle_,
            QStringLiteral("select * from %1;").arg(SqlQuoteIdentifier(copy_.name)).toUtf8().constData(), -1,
            &rows_, nullptr);
    if (rows_ == nullptr || sqlite3_column_count(rows_) != copy_.Columns())
        Next();
}

RecoveredRowReader::~RecoveredRowReader()
{
    sqlite3_finalize(rows_);
    sqlite3_close(handle_);
}

bool RecoveredRowReader::HasTable(const QString& name) const
{
    QuietStatement found(
        handle_,
        QStringLiteral("select 1 from sqlite_master where type='table' and name='%1';").arg(SqlQuote(name)));
    return found.Step() == SQLITE_ROW;
}

namespace {

const QString kLostRows = QStringLiteral("lost_and_found");

// The entries of index pages the recovery could not place: the rowid each names, then its guid.
// (The scratch database runs no function: a text is what sorts from '' up to the first blob, a
// number what sorts below ''.)
const char* const kUnplacedIndexEntries =
    "select c1, c0 from lost_and_found where nfield = 2 and id is null and c1 < '' and c0 >= '' and "
    "c0 < x''";

}  // namespace

bool RecoveredRowReader::ListPlaceless()
{
    if (sqlite3_exec(handle_,
                     "drop table if exists temp.listed; drop table if exists temp.others; "
                     "create temp table listed(id integer, guid text, primary key(id, guid)); "
                     "create temp table others(id integer, guid text, primary key(id, guid));",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    sqlite3_exec(handle_, "BEGIN;", nullptr, nullptr, nullptr);
    for (const auto& [table, rows] : {std::pair{"listed", &indexed_}, std::pair{"others", &othersListed_}}) {
        QuietStatement list(
            handle_,
            QStringLiteral("insert or ignore into temp.%1 values(?1, ?2);").arg(QString::fromLatin1(table)));
        for (const auto& [rowid, guid] : *rows) {
            list.BindInt64(1, rowid);
            list.BindText(2, guid);
            list.Step();
            list.Reset();
        }
    }
    // The index itself could not be read whole: what of its pages the recovery found but could not
    // place lists the rows those held, where nothing but the copy's index can have left them (the
    // other copies' indexes read whole, and what they list is theirs).
    if (pairsAreCopys_)
        sqlite3_exec(
            handle_,
            (QByteArray("insert or ignore into temp.listed select c1, c0 from (") + kUnplacedIndexEntries +
             ") e where not exists (select 1 from temp.others o where o.id = e.c1 and o.guid = e.c0);")
                .constData(),
            nullptr, nullptr, nullptr);
    const bool listed = sqlite3_exec(handle_, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!listed)
        sqlite3_exec(handle_, "ROLLBACK;", nullptr, nullptr, nullptr);
    indexed_.clear();
    othersListed_.clear();
    othersMade_ = listed;
    return listed;
}

void RecoveredRowReader::Next()
{
    sqlite3_finalize(rows_);
    rows_ = nullptr;
    const int columns = copy_.Columns();
    const QString cells = ColumnList(kLostRows + QStringLiteral(".c"), columns);
    QString sql;
    if (part_ == Part::Named) {
        // Rows of pages the recovery could not place: those the table's index lists, by rowid and
        // guid. A row found in several pages is given once (Read passes over the guids given: the
        // index lists each guid once); the rows come as the scan finds them, so the first slice
        // does not wait for a sort of them all.
        part_ = Part::Placeless;
        if (HasTable(kLostRows) && ListPlaceless())
            sql = QStringLiteral(
                      "select %1 from %2 join temp.listed on %2.id = listed.id and %2.c%3 = "
                      "listed.guid where %2.nfield = %4;")
                      .arg(cells, kLostRows)
                      .arg(kGuidColumn)
                      .arg(columns);
    } else if (part_ == Part::Placeless) {
        // The index could not say which rows the copy held, and nothing but the copies can have
        // left rows of its layout among the pages the recovery could not place: every one the
        // other copies' indexes do not list is the copy's.
        part_ = Part::Unlisted;
        if (rowsAreCopys_ && othersMade_)
            sql = QStringLiteral("select %1 from %2 where %3;")
                      .arg(cells, kLostRows, UnplacedRowsOfTheLayout(true));
    } else {
        part_ = Part::Ended;
        return;
    }
    if (sql.isEmpty() ||
        sqlite3_prepare_v2(handle_, sql.toUtf8().constData(), -1, &rows_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(rows_);
        rows_ = nullptr;
        Next();
    }
}

QString RecoveredRowReader::UnplacedRowsOfTheLayout(bool notTheOthers) const
{
    QString where = QStringLiteral("%1.nfield = %2 and %1.c%3 >= '' and %1.c%3 < x''")
                        .arg(kLostRows)
                        .arg(copy_.Columns())
                        .arg(kGuidColumn);
    if (notTheOthers)
        where += QStringLiteral(
                     " and not exists (select 1 from temp.others o where o.id = %1.id and o.guid = "
                     "%1.c%2)")
                     .arg(kLostRows)
                     .arg(kGuidColumn);
    return where;
}

std::vector<QString> RecoveredRowReader::GuidsMaybeTheCopys() const
{
    QSet<QString> guids;
    if (handle_ == nullptr)
        return {};
    const auto collect = [&](const QString& sql) {
        QuietStatement rows(handle_, sql);
        while (rows.Step() == SQLITE_ROW)
            guids.insert(rows.Text(0));
    };
    if (HasTable(copy_.name))
        collect(QStringLiteral("select guid from %1 where guid >= '' and guid < x'';")
                    .arg(SqlQuoteIdentifier(copy_.name)));
    if (HasTable(kLostRows)) {
        // Those another copy's index lists are that copy's; where another copy could not say
        // which rows it held, every row counts.
        collect(QStringLiteral("select c%1 from %2 where %3;")
                    .arg(kGuidColumn)
                    .arg(kLostRows, UnplacedRowsOfTheLayout(othersKnown_ && othersMade_)));
        collect(QStringLiteral("select guid from temp.listed;"));
    }
    return {guids.begin(), guids.end()};
}

bool RecoveredRowReader::Read(int rows, const std::function<void(sqlite3_stmt*)>& row)
{
    for (int given = 0; given < rows && part_ != Part::Ended;) {
        if (sqlite3_step(rows_) == SQLITE_ROW) {
            if (part_ != Part::Named) {
                const auto* guid = static_cast<const char*>(sqlite3_column_blob(rows_, kGuidColumn));
                const QByteArray key(guid, sqlite3_column_bytes(rows_, kGuidColumn));
                if (placelessGiven_.contains(key))
                    continue;
                placelessGiven_.insert(key);
            }
            row(rows_);
            ++given;
        } else {
            Next();
        }
    }
    return part_ != Part::Ended;
}
