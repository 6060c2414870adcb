// The SQL the sqlite3 shell writes when it recovers a damaged table spells out what the damaged
// pages held, and reaches the recovery's scratch database (RecoveryScratchDatabase) in pieces of
// any size. Whatever it holds, it may make no file but the scratch database, no schema but
// tables of the shell's forms (the merge opens it), and no work out of proportion to its length
// (a statement it runs is of the shell's forms: no query, no recursion), and a statement cut at a
// piece's edge runs the same as a whole one.
#include "store/recovery_scratch.h"

#include <sqlite3.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    static QTemporaryDir folder;
    // A file named by a relative path lands beside the scratch database, where it is seen.
    static const bool inFolder = folder.isValid() && QDir::setCurrent(folder.path());
    if (!inFolder)
        std::abort();
    const QString scratchPath = folder.filePath(QStringLiteral("scratch.db3"));
    QFile::remove(scratchPath);
    {
        RecoveryScratchDatabase scratch(scratchPath);
        if (!scratch.IsOpen())
            std::abort();
        // The first byte sets the size of the pieces the output comes in, as a pipe hands it over.
        const size_t piece = 1 + data[0] % 64;
        const char* text = reinterpret_cast<const char*>(data + 1);
        const size_t length = size - 1;
        for (size_t at = 0; at < length; at += piece) {
            const size_t take = length - at < piece ? length - at : piece;
            if (!scratch.Take(text + at, static_cast<int64_t>(take)))
                break;
        }
        scratch.Finish();
    }
    const QStringList made =
        QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (made != QStringList{QStringLiteral("scratch.db3")})
        std::abort();  // the SQL made a file of its own beside the scratch database
    sqlite3* merged = OpenRecoveryScratch(scratchPath);
    if (merged == nullptr)
        std::abort();  // the SQL planted in the schema what the shell's statements never make
    sqlite3_close(merged);
    return 0;
}
