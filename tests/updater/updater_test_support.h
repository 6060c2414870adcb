#pragma once
// Fixtures of the updater's tests: a throwaway release key, archives built on the spot, a launcher
// that only records, and prompts that record instead of showing anything.

#include "support/http_test_server.h"
#include "support/kernel_lock_holder.h"
#include "updater/file_operations.h"
#include "updater/updater_environment.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>

class QProcess;

namespace updater_test {

// One key pair for the whole test program (generated with the signing tool's code).
const QByteArray& TestPrivateKey();
UpdateSignatureVerifier TestVerifier();
QByteArray SignWithTestKey(const QByteArray& data);

struct ZipEntry {
    QByteArray name;
    QByteArray data;
    QDateTime time;         // local time; invalid: 2020-05-06 07:08:10
    uint32_t unixMode = 0;  // 0: none recorded
    bool stored = false;    // kept without compression
};
// A ZIP archive of the entries (deflated), as bytes.
QByteArray MakeZip(const QList<ZipEntry>& entries);

// The archive with entry number `index` (0-based) declaring `size` unpacked bytes in its headers,
// whatever its data holds.
QByteArray DeclareEntrySize(const QByteArray& zip, int index, uint32_t size);

// Changes one byte of the first entry's data (store it uncompressed) so that its CRC-32 no longer matches.
QByteArray CorruptFirstEntryData(const QByteArray& zip);

struct LaunchRecord {
    QString program;
    QStringList arguments;
    QString folder;
};

class RecordingLauncher : public ProgramLauncher {
public:
    bool Launch(const QString& program, const QStringList& arguments, const QString& folder,
                QString& errorText) override;
    QList<LaunchRecord> launches;
    bool fail = false;
};

class RecordingPrompts : public UpdaterPrompts {
public:
    void ShowMessage(const QString& text, MessageIcon icon, const QString& title) override;
    void ShowNotice(const QString& address) override { notices.append(address); }
    void OpenHomePage(const QString& address) override { homePages.append(address); }
    struct Message {
        QString text;
        MessageIcon icon;
        QString title;
    };
    QList<Message> messages;
    QStringList notices;
    QStringList homePages;
};

QByteArray ReadAll(const QString& path);
bool WriteAll(const QString& path, const QByteArray& bytes);

// "<version> <name> <size> <sha256>": a list entry that binds `bytes` to the name.
QByteArray BoundEntry(const QByteArray& version, const QByteArray& name, const QByteArray& bytes);

// A signed update list made with the signing tool's code: `source` holds the entry lines after
// "[VEXO1.0]" (names of files without size and digest); `files` maps each listed file's name
// ('/'-separated) to its bytes; `extraLines` go after the built lines as they are.
QByteArray BuildSignedList(const QByteArray& source, const QString& release,
                           const QList<QPair<QString, QByteArray>>& files, const QByteArray& extraLines = {});

// An answer that never comes: the connection is taken and nothing is ever sent.
vexo::test::HttpReply SilentReply();
// `body` followed by 1000 more bytes, sent at two bytes a second (more than eight minutes).
vexo::test::HttpReply TrickleReply(const QByteArray& body);

// The paths of part files and staging folders (".vexou-part*") left anywhere below the folder.
QStringList LeftoverParts(const QString& folder);

// What a lock file holds after the run that made it was killed, with nobody holding it any more.
enum class LeftLock {
    Empty,  // killed between making the file and writing into it
    // Killed in another PID namespace: the file names a process id, its program and this
    // machine, and they are those of a live process here (another one than this test's).
    LiveIdOfAnotherNamespace,
};
bool WriteLeftLock(const QString& path, LeftLock kind);

// A hook in front of the update run's file steps for as long as the object lives.
class ScopedFileStepHook {
public:
    explicit ScopedFileStepHook(FileStepHook hook) { SetFileStepHook(std::move(hook)); }
    ~ScopedFileStepHook() { SetFileStepHook({}); }
    ScopedFileStepHook(const ScopedFileStepHook&) = delete;
    ScopedFileStepHook& operator=(const ScopedFileStepHook&) = delete;
};

}  // namespace updater_test
