// The table "sqlite_dbpage" (pgno, data, and the hidden schema argument), read only: each page of
// an open database file, as the bytes the file holds, read through the file's own SQLite file
// handle. SQLite's recovery code (the sqlite3 shell's ".recover") reads the damaged file's pages
// through this table; the system's SQLite library is built without its own. Nothing here looks
// inside a page: what the pages hold is read by SQLite's recovery code. The recovery reads a copy
// nobody writes, page by page, each page with a query of its own: a file's page size and page
// count are read once per connection, not at every query.
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include <cstring>
#include <new>
#include <string>

namespace {

enum Column { kPageNumber = 0, kData = 1, kSchema = 2 };

// Bits of the plan's number: which arguments xFilter gets, in this order.
constexpr int kSchemaGiven = 1;
constexpr int kPageGiven = 2;

struct PageTable {
    sqlite3_vtab base;  // first: SQLite hands this pointer back
    sqlite3* db;
    // The schema whose file was measured, its page size and its number of pages.
    std::string measured;
    sqlite3_int64 pageSize;
    sqlite3_int64 pages;
};

struct PageCursor {
    sqlite3_vtab_cursor base;  // first: SQLite hands this pointer back
    sqlite3_file* file = nullptr;
    sqlite3_int64 pageSize = 0;
    sqlite3_int64 page = 1;
    sqlite3_int64 last = 0;
    std::string schema;
};

PageCursor* CursorOf(sqlite3_vtab_cursor* base)
{
    return reinterpret_cast<PageCursor*>(base);
}

int Connect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** table, char**)
{
    const int rc = sqlite3_declare_vtab(db, "CREATE TABLE x(pgno INTEGER, data BLOB, schema HIDDEN)");
    if (rc != SQLITE_OK)
        return rc;
    auto* made = new (std::nothrow) PageTable();
    if (made == nullptr)
        return SQLITE_NOMEM;
    made->db = db;
    *table = &made->base;
    return SQLITE_OK;
}

int Disconnect(sqlite3_vtab* table)
{
    delete reinterpret_cast<PageTable*>(table);
    return SQLITE_OK;
}

int BestIndex(sqlite3_vtab*, sqlite3_index_info* info)
{
    int schema = -1;
    int page = -1;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& constraint = info->aConstraint[i];
        if (constraint.op != SQLITE_INDEX_CONSTRAINT_EQ)
            continue;
        if (constraint.iColumn == kSchema) {
            // A plan that cannot give the schema is no plan: SQLite looks for another.
            if (!constraint.usable)
                return SQLITE_CONSTRAINT;
            schema = i;
        } else if (constraint.iColumn == kPageNumber && constraint.usable) {
            page = i;
        }
    }
    int argument = 1;
    info->idxNum = 0;
    if (schema >= 0) {
        info->aConstraintUsage[schema].argvIndex = argument++;
        info->aConstraintUsage[schema].omit = 1;
        info->idxNum |= kSchemaGiven;
    }
    if (page >= 0) {
        info->aConstraintUsage[page].argvIndex = argument++;
        info->aConstraintUsage[page].omit = 1;
        info->idxNum |= kPageGiven;
        info->estimatedCost = 1.0;
        info->estimatedRows = 1;
        info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
    } else {
        info->estimatedCost = 1e6;
    }
    return SQLITE_OK;
}

int Open(sqlite3_vtab*, sqlite3_vtab_cursor** cursor)
{
    auto* made = new (std::nothrow) PageCursor();
    if (made == nullptr)
        return SQLITE_NOMEM;
    *cursor = &made->base;
    return SQLITE_OK;
}

int Close(sqlite3_vtab_cursor* cursor)
{
    delete CursorOf(cursor);
    return SQLITE_OK;
}

int Filter(sqlite3_vtab_cursor* base, int plan, const char*, int argc, sqlite3_value** argv)
{
    PageCursor* cursor = CursorOf(base);
    PageTable* table = reinterpret_cast<PageTable*>(base->pVtab);
    sqlite3* db = table->db;
    int argument = 0;
    cursor->schema = "main";
    if ((plan & kSchemaGiven) != 0 && argument < argc) {
        const unsigned char* text = sqlite3_value_text(argv[argument++]);
        if (text != nullptr)
            cursor->schema = reinterpret_cast<const char*>(text);
    }
    // No rows unless the file can be read.
    cursor->page = 1;
    cursor->last = 0;
    cursor->file = nullptr;
    if (sqlite3_file_control(db, cursor->schema.c_str(), SQLITE_FCNTL_FILE_POINTER, &cursor->file) !=
            SQLITE_OK ||
        cursor->file == nullptr || cursor->file->pMethods == nullptr)
        return SQLITE_OK;
    if (table->measured != cursor->schema || table->pageSize == 0) {
        // The page size is the file header's (bytes 16 and 17, big-endian; 1 stands for 65536).
        unsigned char header[100];
        sqlite3_int64 size = 0;
        if (cursor->file->pMethods->xFileSize(cursor->file, &size) != SQLITE_OK ||
            size < static_cast<sqlite3_int64>(sizeof(header)) ||
            cursor->file->pMethods->xRead(cursor->file, header, sizeof(header), 0) != SQLITE_OK)
            return SQLITE_OK;
        sqlite3_int64 pageSize = (header[16] << 8) | header[17];
        if (pageSize == 1)
            pageSize = 65536;
        if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
            return SQLITE_OK;
        table->measured = cursor->schema;
        table->pageSize = pageSize;
        table->pages = size / pageSize;
    }
    cursor->pageSize = table->pageSize;
    cursor->last = table->pages;
    if ((plan & kPageGiven) != 0 && argument < argc) {
        const sqlite3_int64 wanted = sqlite3_value_int64(argv[argument]);
        if (wanted < 1 || wanted > cursor->last) {
            cursor->last = 0;
            return SQLITE_OK;
        }
        cursor->page = wanted;
        cursor->last = wanted;
    }
    return SQLITE_OK;
}

int Next(sqlite3_vtab_cursor* cursor)
{
    ++CursorOf(cursor)->page;
    return SQLITE_OK;
}

int Eof(sqlite3_vtab_cursor* cursor)
{
    return CursorOf(cursor)->page > CursorOf(cursor)->last;
}

int ColumnValue(sqlite3_vtab_cursor* base, sqlite3_context* context, int column)
{
    PageCursor* cursor = CursorOf(base);
    if (column == kPageNumber) {
        sqlite3_result_int64(context, cursor->page);
    } else if (column == kData) {
        void* bytes = sqlite3_malloc64(static_cast<sqlite3_uint64>(cursor->pageSize));
        if (bytes == nullptr) {
            sqlite3_result_error_nomem(context);
            return SQLITE_OK;
        }
        // A page the disk will not give reads as zeros: the recovery passes over it.
        if (cursor->file->pMethods->xRead(cursor->file, bytes, static_cast<int>(cursor->pageSize),
                                          (cursor->page - 1) * cursor->pageSize) != SQLITE_OK)
            std::memset(bytes, 0, static_cast<size_t>(cursor->pageSize));
        sqlite3_result_blob(context, bytes, static_cast<int>(cursor->pageSize), sqlite3_free);
    } else {
        sqlite3_result_text(context, cursor->schema.c_str(), -1, SQLITE_TRANSIENT);
    }
    return SQLITE_OK;
}

int RowId(sqlite3_vtab_cursor* cursor, sqlite_int64* rowid)
{
    *rowid = CursorOf(cursor)->page;
    return SQLITE_OK;
}

sqlite3_module MakeModule()
{
    sqlite3_module module;
    std::memset(&module, 0, sizeof(module));
    module.xConnect = Connect;  // no xCreate: the table needs no CREATE VIRTUAL TABLE
    module.xBestIndex = BestIndex;
    module.xDisconnect = Disconnect;
    module.xOpen = Open;
    module.xClose = Close;
    module.xFilter = Filter;
    module.xNext = Next;
    module.xEof = Eof;
    module.xColumn = ColumnValue;
    module.xRowid = RowId;
    return module;
}

const sqlite3_module kModule = MakeModule();

}  // namespace

extern "C" __attribute__((visibility("default"))) int sqlite3_extension_init(sqlite3* db, char**,
                                                                             const sqlite3_api_routines* api)
{
    SQLITE_EXTENSION_INIT2(api);
    return sqlite3_create_module(db, "sqlite_dbpage", &kModule, nullptr);
}
