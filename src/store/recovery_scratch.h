#pragma once
// The scratch database of a recovery: it takes the SQL the sqlite3 shell writes as it comes,
// statement by statement, so the SQL is never held whole. That SQL spells out what the damaged
// pages held, so it is run under an authorizer that allows only what a recovery writes (tables,
// their rows, a transaction, the few settings it copies, the two functions that spell line ends in
// a text): whatever it holds, it reaches no other file.

#include <QByteArray>
#include <QString>
#include <cstdint>

struct sqlite3;

// Opens (or makes) the scratch database at `path`; null when it cannot be opened.
sqlite3* OpenRecoveryScratch(const QString& path);
// Whether an SQLite result code means the disk refused what was written.
bool IsRecoveryDiskTrouble(int code);

class RecoveryScratchDatabase {
public:
    explicit RecoveryScratchDatabase(const QString& path);
    ~RecoveryScratchDatabase();
    RecoveryScratchDatabase(const RecoveryScratchDatabase&) = delete;
    RecoveryScratchDatabase& operator=(const RecoveryScratchDatabase&) = delete;

    bool IsOpen() const { return db_ != nullptr; }
    bool DiskRefused() const { return diskRefused_; }

    // The next bytes of the shell's output. A statement that fails is passed over, as the shell
    // itself would; false once the disk refused one (the run ends).
    bool Take(const char* bytes, int64_t size);
    // After the shell's end: what is left, and the transaction a cut-short SQL left open (what it
    // wrote is kept).
    bool Finish();

private:
    bool Run(const QByteArray& statement);

    sqlite3* db_ = nullptr;
    QByteArray pending_;
    qsizetype start_ = 0;    // where the statement under way begins
    qsizetype scanned_ = 0;  // how far lines were looked at
    bool diskRefused_ = false;
};
