#pragma once
// The scratch database of a recovery: it takes the SQL the sqlite3 shell writes as it comes,
// statement by statement, so the SQL is never held whole. That SQL spells out what the damaged pages held, so
// it takes only the statement forms the shell writes (recovery_sql_forms.h) and passes over any other; what
// it runs, it runs under an authorizer that allows only what those forms need (tables, their rows, a
// transaction, the few settings the shell copies, the two functions that spell line ends in a text). The
// merge reads it under the same authorizer, once its schema is seen to hold only tables of those forms:
// whatever the SQL held, it reaches no other file and does work only in proportion to its length.

#include <QByteArray>
#include <QString>
#include <cstdint>

struct sqlite3;

// Opens (or makes) the scratch database at `path` under the authorizer; null when it cannot be
// opened, or when its schema holds anything but tables of the shell's forms.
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
    // Statements passed over for their form.
    int64_t Refused() const { return refused_; }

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
    qsizetype scanned_ = 0;  // how far the pending bytes were looked at
    char quote_ = 0;         // the quote of the text the bytes looked at end in, or 0
    int64_t refused_ = 0;
    bool diskRefused_ = false;
};
