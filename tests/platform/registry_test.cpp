#include "platform/registry.h"
#include "support/child_process.h"
#include "support/kernel_lock_holder.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using platform::Registry;
using platform::RegistryRoot;
using platform::RegistryType;
using platform::RegistryValue;

namespace {
const QString kKey = "Software\\Halvik\\VEXO";
}

// Writes values "<prefix>0".."<prefix>N-1" into the user root. With a third argument "keep" it keeps
// what another process's lock holds back, says "kept <count>" once every write has returned, and
// waits for the kept writes before it ends; with "keep-and-end" it ends without waiting.
VEXO_TEST_CHILD(registry_writer)
{
    const QString prefix = args.value(0);
    const int count = args.value(1).toInt();
    const QString mode = args.value(2);
    if (mode.startsWith("keep"))
        Registry::SetLockedStoreWrites(platform::LockedStoreWrites::Keep);
    for (int i = 0; i < count; ++i) {
        if (!Registry::WriteValue(RegistryRoot::CurrentUser, kKey + "\\Shared", prefix + QString::number(i),
                                  RegistryValue::Text(QString::number(i))))
            return 1;
    }
    if (mode.startsWith("keep")) {
        printf("kept %d\n", Registry::KeptChanges());
        fflush(stdout);
    }
    if (mode == "keep" && !Registry::WaitForKeptChanges(std::chrono::seconds(60)))
        return 3;
    return 0;
}

// Answers "<key>|<name>" pairs of the user root as this process reads them: the value's text or
// "<missing>", one a line.
VEXO_TEST_CHILD(registry_user_reader)
{
    for (const QString& pair : args) {
        RegistryValue value;
        const QStringList parts = pair.split('|');
        const bool found =
            Registry::ReadValue(RegistryRoot::CurrentUser, parts.value(0), parts.value(1), value);
        printf("%s\n", found ? value.text.toUtf8().constData() : "<missing>");
    }
    return 0;
}

// Another program's writer: holds the store's lock (args[0]) and, on each line it reads, writes
// the value "<line>" = "theirs" below the program key of the store (args[1]) as that program
// writes, under its lock, then says "wrote".
VEXO_TEST_CHILD(registry_foreign_writer)
{
    const int fd = ::open(QFile::encodeName(args.value(0)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return 2;
    printf("held\n");
    fflush(stdout);
    char line[256];
    while (fgets(line, sizeof line, stdin) != nullptr) {
        const QString name = QString::fromUtf8(line).trimmed();
        QSettings store(args.value(1), QSettings::IniFormat);
        store.setValue("Software/Halvik/VEXO/" + name, "sz:theirs");
        store.sync();
        printf("wrote %s\n", name.toUtf8().constData());
        fflush(stdout);
    }
    return 0;
}

VEXO_TEST_CHILD(registry_reader)
{
    RegistryValue value;
    if (!Registry::ReadValue(RegistryRoot::LocalMachine, kKey + "\\Main", args.value(0), value))
        return 2;
    printf("%s", value.text.toUtf8().constData());
    return 0;
}

namespace {

class RegistryTest : public vexo::test::PrivateHomeTest {};

QString ReadText(RegistryRoot root, const QString& key, const QString& name)
{
    RegistryValue value;
    if (!Registry::ReadValue(root, key, name, value))
        return "<missing>";
    return value.text;
}

TEST_F(RegistryTest, ValuesOfEveryKindRoundTrip)
{
    const QString awkward[] = {"",
                               "1",
                               "보통의 한국어 텍스트",
                               "a, b, c",
                               "line\r\nbreak",
                               "=;#[section]",
                               "@Variant(foo)",
                               "\"quoted\" \\back\\slash",
                               "%25 percent %",
                               QString(4096, QChar(0xAC00))};
    int index = 0;
    for (const QString& text : awkward) {
        const QString name = "v" + QString::number(index++);
        ASSERT_TRUE(Registry::WriteValue(RegistryRoot::CurrentUser, kKey, name, RegistryValue::Text(text)));
        RegistryValue back;
        ASSERT_TRUE(Registry::ReadValue(RegistryRoot::CurrentUser, kKey, name, back));
        EXPECT_EQ(back.type, RegistryType::Text);
        EXPECT_EQ(back.text, text);
    }

    const RegistryValue others[] = {RegistryValue::ExpandText("%HOME%/VEXOU"), RegistryValue::Number(0),
                                    RegistryValue::Number(0xFFFFFFFF),
                                    RegistryValue::Binary(QByteArray("\x00\x01\xff", 3))};
    for (const RegistryValue& value : others) {
        ASSERT_TRUE(Registry::WriteValue(RegistryRoot::LocalMachine, "Other", "x", value));
        RegistryValue back;
        ASSERT_TRUE(Registry::ReadValue(RegistryRoot::LocalMachine, "Other", "x", back));
        EXPECT_EQ(back.type, value.type);
        EXPECT_EQ(back.Data(), value.Data());
    }
    // The roots are separate stores.
    EXPECT_EQ(ReadText(RegistryRoot::CurrentUser, "Other", "x"), "<missing>");
    EXPECT_TRUE(QFile::exists(Registry::StoreFile(RegistryRoot::CurrentUser)));
    EXPECT_TRUE(Registry::StoreFile(RegistryRoot::LocalMachine).endsWith("/vexo/machine.ini"));
}

TEST_F(RegistryTest, DataIsTheRegistryForm)
{
    EXPECT_EQ(RegistryValue::Text("ab").Data(), QByteArray("a\0b\0", 4));
    EXPECT_EQ(RegistryValue::Text("").Data(), QByteArray());
    EXPECT_EQ(RegistryValue::Number(0x01020304).Data(), QByteArray("\x04\x03\x02\x01", 4));
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirSpelling)
{
    ASSERT_TRUE(Registry::WriteValue(RegistryRoot::CurrentUser, "Software\\Halvik\\VEXO", "CloseButtonExit",
                                     RegistryValue::Text("1")));
    EXPECT_EQ(ReadText(RegistryRoot::CurrentUser, "SOFTWARE/halvik/vexo/", "closebuttonexit"), "1");
    ASSERT_TRUE(Registry::WriteValue(RegistryRoot::CurrentUser, "software\\HALVIK\\Vexo", "CLOSEBUTTONEXIT",
                                     RegistryValue::Text("0")));
    EXPECT_EQ(Registry::ValueNames(RegistryRoot::CurrentUser, kKey), QStringList{"CloseButtonExit"});
    EXPECT_EQ(Registry::SubKeyNames(RegistryRoot::CurrentUser, "software"), QStringList{"Halvik"});
    EXPECT_EQ(ReadText(RegistryRoot::CurrentUser, kKey, "CloseButtonExit"), "0");
}

TEST_F(RegistryTest, NamesMayHoldAnyCharacter)
{
    const QString names[] = {"VEXO1.0", "URL Protocol", "a/b", "a\\b", "@", "%41", "General", "키"};
    for (const QString& name : names)
        ASSERT_TRUE(
            Registry::WriteValue(RegistryRoot::CurrentUser, "Run", name, RegistryValue::Text(name + "!")));
    ASSERT_TRUE(Registry::WriteValue(RegistryRoot::CurrentUser, "Run", "", RegistryValue::Text("default")));
    for (const QString& name : names)
        EXPECT_EQ(ReadText(RegistryRoot::CurrentUser, "Run", name), name + "!") << name.toStdString();
    EXPECT_EQ(ReadText(RegistryRoot::CurrentUser, "Run", ""), "default");  // not the value named "@"
    EXPECT_EQ(Registry::ValueNames(RegistryRoot::CurrentUser, "Run").size(), 9);

    ASSERT_TRUE(Registry::CreateKey(RegistryRoot::CurrentUser, "userinfo\\@VEXO"));
    EXPECT_EQ(Registry::SubKeyNames(RegistryRoot::CurrentUser, "userinfo"), QStringList{"@VEXO"});
}

TEST_F(RegistryTest, KeysExistUntilDeleted)
{
    EXPECT_FALSE(Registry::KeyExists(RegistryRoot::CurrentUser, "a\\b\\c"));
    EXPECT_TRUE(Registry::KeyExists(RegistryRoot::CurrentUser, ""));  // the root
    ASSERT_TRUE(Registry::CreateKey(RegistryRoot::CurrentUser, "a\\b\\c"));
    EXPECT_TRUE(Registry::KeyExists(RegistryRoot::CurrentUser, "a\\b\\c"));  // empty, and still there
    EXPECT_TRUE(Registry::KeyExists(RegistryRoot::CurrentUser, "a\\b"));
    EXPECT_TRUE(Registry::ValueNames(RegistryRoot::CurrentUser, "a\\b\\c").isEmpty());

    ASSERT_TRUE(Registry::WriteValue(RegistryRoot::CurrentUser, "a\\b", "one", RegistryValue::Text("1")));
    ASSERT_TRUE(Registry::WriteValue(RegistryRoot::CurrentUser, "a\\b", "two", RegistryValue::Text("2")));
    EXPECT_TRUE(Registry::DeleteValue(RegistryRoot::CurrentUser, "a\\b", "ONE"));
    EXPECT_FALSE(Registry::DeleteValue(RegistryRoot::CurrentUser, "a\\b", "one"));
    EXPECT_EQ(Registry::ValueNames(RegistryRoot::CurrentUser, "a\\b"), QStringList{"two"});

    EXPECT_FALSE(Registry::DeleteKey(RegistryRoot::CurrentUser, "a\\b"));  // has a subkey
    EXPECT_TRUE(Registry::KeyExists(RegistryRoot::CurrentUser, "a\\b\\c"));
    EXPECT_TRUE(Registry::DeleteKey(RegistryRoot::CurrentUser, "a\\b\\c"));
    EXPECT_FALSE(Registry::KeyExists(RegistryRoot::CurrentUser, "a\\b\\c"));
    EXPECT_TRUE(
        Registry::KeyExists(RegistryRoot::CurrentUser, "a\\b"));  // the parent stays, empty of subkeys
    EXPECT_TRUE(Registry::DeleteKey(RegistryRoot::CurrentUser, "a\\b"));
    EXPECT_TRUE(Registry::KeyExists(RegistryRoot::CurrentUser, "a"));
    EXPECT_FALSE(Registry::DeleteKey(RegistryRoot::CurrentUser, "a\\b"));

    ASSERT_TRUE(Registry::WriteValue(RegistryRoot::CurrentUser, "x\\ddeexec\\Application", "",
                                     RegistryValue::Text("v")));
    EXPECT_TRUE(Registry::DeleteKeyTree(RegistryRoot::CurrentUser, "x\\ddeexec"));
    EXPECT_FALSE(Registry::KeyExists(RegistryRoot::CurrentUser, "x\\ddeexec"));
    EXPECT_TRUE(Registry::KeyExists(RegistryRoot::CurrentUser, "x"));
}

// Change logs are replayed in the order the registry lists their values: creation order, not names.
TEST_F(RegistryTest, ValuesAreListedInCreationOrder)
{
    const QString key = kKey + "\\SYNC\\hong\\log";
    const auto write = [&](const QString& name, const QString& text) {
        ASSERT_TRUE(Registry::WriteValue(RegistryRoot::CurrentUser, key, name, RegistryValue::Text(text)));
    };
    write("f0", "a");
    write("0b", "b");
    write("", "default");
    write("a/b", "c");
    EXPECT_EQ(Registry::ValueNames(RegistryRoot::CurrentUser, key), QStringList({"f0", "0b", "", "a/b"}));

    write("F0", "rewritten");  // same value in another case: keeps its place and spelling
    ASSERT_TRUE(Registry::DeleteValue(RegistryRoot::CurrentUser, key, "0b"));
    write("0b", "again");  // deleted and written again: now the newest
    EXPECT_EQ(Registry::ValueNames(RegistryRoot::CurrentUser, key), QStringList({"f0", "", "a/b", "0b"}));
    EXPECT_EQ(ReadText(RegistryRoot::CurrentUser, key, "f0"), "rewritten");

    // A value added to the file by hand is listed after the recorded ones.
    {
        QSettings file(Registry::StoreFile(RegistryRoot::CurrentUser), QSettings::IniFormat);
        file.setValue("Software/Halvik/VEXO/SYNC/hong/log/00", "sz:manual");
    }
    EXPECT_EQ(Registry::ValueNames(RegistryRoot::CurrentUser, key),
              QStringList({"f0", "", "a/b", "0b", "00"}));

    // The order lives and dies with its key.
    ASSERT_TRUE(Registry::DeleteKey(RegistryRoot::CurrentUser, key));
    write("z", "1");
    EXPECT_EQ(Registry::ValueNames(RegistryRoot::CurrentUser, key), QStringList{"z"});
}

TEST_F(RegistryTest, AStoreThatCannotBeWrittenChangesNothing)
{
    ASSERT_TRUE(QDir().mkpath(Registry::StoreFile(RegistryRoot::CurrentUser)));  // a folder in its place
    EXPECT_FALSE(Registry::WriteValue(RegistryRoot::CurrentUser, kKey, "x", RegistryValue::Text("1")));
    EXPECT_EQ(ReadText(RegistryRoot::CurrentUser, kKey, "x"), "<missing>");
    EXPECT_FALSE(Registry::KeyExists(RegistryRoot::CurrentUser, kKey));
}

// A writer killed while it held the store's lock leaves its lock files behind, empty when the kill
// came between making one and writing its owner into it. The next start's writes still land.
TEST_F(RegistryTest, LockFilesAKilledWriterLeftHoldNoWriteBack)
{
    const QString store = Registry::StoreFile(RegistryRoot::CurrentUser);
    ASSERT_TRUE(Registry::WriteValue(RegistryRoot::CurrentUser, kKey, "before", RegistryValue::Text("1")));
    for (const QString& leftover : {store + ".lck", store + ".lock"}) {
        QFile file(leftover);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << leftover.toStdString();
    }
    EXPECT_TRUE(Registry::WriteValue(RegistryRoot::CurrentUser, kKey, "after", RegistryValue::Text("2")));
    EXPECT_EQ(ReadText(RegistryRoot::CurrentUser, kKey, "before"), "1");
    EXPECT_EQ(ReadText(RegistryRoot::CurrentUser, kKey, "after"), "2");
}

// While another process holds the lock for its write, a write waits for it rather than going
// past it; a holder killed with the lock lets it go at once.
TEST_F(RegistryTest, AWriterKilledHoldingTheLockLetsTheNextWriteThrough)
{
    ASSERT_TRUE(Registry::WriteValue(RegistryRoot::CurrentUser, kKey, "first", RegistryValue::Text("1")));
    vexo::test::KernelLockHolder holder;
    ASSERT_TRUE(holder.Hold(Registry::StoreFile(RegistryRoot::CurrentUser) + ".lck"));
    std::atomic<bool> written{false};
    std::thread writer([&] {
        written = Registry::WriteValue(RegistryRoot::CurrentUser, kKey, "second", RegistryValue::Text("2"));
    });
    // The write waits behind the holder until the holder is killed.
    EXPECT_EQ(ReadText(RegistryRoot::CurrentUser, kKey, "second"), "<missing>");
    holder.Kill();
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(ReadText(RegistryRoot::CurrentUser, kKey, "second"), "2");
}

// Whether this process has `path` open: a write keeps the store's lock file open from before it
// waits for the lock until it has written.
bool OpenHere(const QString& path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (!target.isEmpty() && QFile::symLinkTarget(fds.filePath(fd)) == target)
            return true;
    }
    return false;
}

// While a write of this process waits for another process's writer, every kind of read answers
// from the store as it stands: the reads end while the write still waits, before the other writer
// lets go, and the write lands after it.
TEST_F(RegistryTest, ReadsAnswerWhileAWriteWaitsForAnotherProcess)
{
    ASSERT_TRUE(Registry::WriteValue(RegistryRoot::CurrentUser, kKey + "\\Other", "unrelated",
                                     RegistryValue::Text("1")));
    const QString lockFile = Registry::StoreFile(RegistryRoot::CurrentUser) + ".lck";
    vexo::test::KernelLockHolder holder;
    ASSERT_TRUE(holder.Hold(lockFile));
    std::atomic<bool> ended{false};
    std::atomic<bool> written{false};
    std::thread writer([&] {
        written = Registry::WriteValue(RegistryRoot::CurrentUser, kKey, "waiting", RegistryValue::Text("2"));
        ended = true;
    });
    const bool waiting = vexo::test::WaitUntil([&] { return OpenHere(lockFile) || ended; }, 30000) && !ended;

    const struct {
        const char* read;
        std::function<QString()> answer;
        QString expected;
    } cases[] = {
        {"an unrelated value",
         [] { return ReadText(RegistryRoot::CurrentUser, kKey + "\\Other", "unrelated"); }, "1"},
        {"the value being written", [] { return ReadText(RegistryRoot::CurrentUser, kKey, "waiting"); },
         "<missing>"},
        {"a key", [] { return Registry::KeyExists(RegistryRoot::CurrentUser, kKey) ? "yes" : "no"; }, "yes"},
        {"the subkeys", [] { return Registry::SubKeyNames(RegistryRoot::CurrentUser, kKey).join(','); },
         "Other"},
        {"the value names",
         [] { return Registry::ValueNames(RegistryRoot::CurrentUser, kKey + "\\Other").join(','); },
         "unrelated"},
    };
    if (waiting) {
        for (const auto& c : cases)
            EXPECT_EQ(c.answer(), c.expected) << c.read;
    }
    // Still waiting once every read answered: no read waited for the write.
    const bool stillWaiting = !ended && OpenHere(lockFile);
    holder.Kill();
    writer.join();
    ASSERT_TRUE(waiting) << "the write never waited for the lock";
    EXPECT_TRUE(stillWaiting);
    EXPECT_TRUE(written);
    EXPECT_EQ(ReadText(RegistryRoot::CurrentUser, kKey, "waiting"), "2");
}

TEST_F(RegistryTest, ThreadsWritingAtOnceLoseNothing)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 15; ++i)
                Registry::WriteValue(RegistryRoot::CurrentUser, kKey + "\\Shared",
                                     QString("t%1_%2").arg(t).arg(i),
                                     RegistryValue::Number(static_cast<uint32_t>(i)));
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(Registry::ValueNames(RegistryRoot::CurrentUser, kKey + "\\Shared").size(), 6 * 15);
}

TEST_F(RegistryTest, ProcessesSeeEachOthersWrites)
{
    // The reader has the store open before the other process writes into it.
    EXPECT_EQ(ReadText(RegistryRoot::CurrentUser, kKey + "\\Shared", "child0"), "<missing>");

    // Two other processes and this one write at the same time; every value arrives.
    auto first = vexo::test::StartChild("registry_writer", {"first", "25"});
    auto second = vexo::test::StartChild("registry_writer", {"second", "25"});
    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE(Registry::WriteValue(RegistryRoot::CurrentUser, kKey + "\\Shared",
                                         "parent" + QString::number(i), RegistryValue::Text("p")));
    ASSERT_TRUE(first->waitForFinished(60000));
    ASSERT_TRUE(second->waitForFinished(60000));
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_EQ(second->exitCode(), 0);
    const QStringList names = Registry::ValueNames(RegistryRoot::CurrentUser, kKey + "\\Shared");
    EXPECT_EQ(names.size(), 75);
    EXPECT_EQ(ReadText(RegistryRoot::CurrentUser, kKey + "\\Shared", "second24"), "24");
    // The creation order survives the interleaving: each writer's values stand in its own order.
    for (const QString prefix : {"first", "second", "parent"}) {
        QStringList expected;
        for (int i = 0; i < 25; ++i)
            expected << prefix + QString::number(i);
        EXPECT_EQ(names.filter(QRegularExpression("^" + prefix + "\\d+$")), expected) << prefix.toStdString();
    }

    // And a value written here is read there.
    ASSERT_TRUE(Registry::WriteValue(RegistryRoot::LocalMachine, kKey + "\\Main", "MainPath",
                                     RegistryValue::Text("/opt/vexo/")));
    const auto reader = vexo::test::RunChild("registry_reader", {"mainpath"});
    ASSERT_TRUE(reader.finished);
    EXPECT_EQ(reader.exitCode, 0);
    EXPECT_EQ(QString::fromUtf8(reader.standardOutput), "/opt/vexo/");
}

// A process that keeps the writes another process's lock holds back, for as long as it lives;
// whatever is kept still is written before it goes (the lock holder, declared after it, is gone
// by then), so nothing reaches the next test's store.
class KeepingWrites {
public:
    KeepingWrites()
    {
        Registry::SetLockedStoreWrites(platform::LockedStoreWrites::Keep);
        // The lock holders make the store's lock file, in the store's folder.
        QDir().mkpath(QFileInfo(Registry::StoreFile(RegistryRoot::CurrentUser)).path());
    }
    ~KeepingWrites()
    {
        Registry::WaitForKeptChanges(std::chrono::seconds(60));
        Registry::SetLockedStoreWrites(platform::LockedStoreWrites::Wait);
    }
};

QString StoreText()
{
    QFile file(Registry::StoreFile(RegistryRoot::CurrentUser));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// What another process reads for "<key>|<name>" pairs.
QStringList ReadElsewhere(const QStringList& pairs)
{
    const auto reader = vexo::test::RunChild("registry_user_reader", pairs, 120000);
    if (!reader.finished || reader.exitCode != 0)
        return {"<reader failed>"};
    return QString::fromUtf8(reader.standardOutput).split('\n', Qt::SkipEmptyParts);
}

// While another process holds the store's lock, every kind of write returns at once, before the
// holder lets go, and this process reads its effect at once; the store on disk is untouched until
// the holder lets go, and then holds every change, in the order made, for any process to read. A
// write that changes nothing is refused as it is when the lock is free, and kept nowhere.
TEST_F(RegistryTest, WritesBehindAnotherProcessAreKeptAndWrittenOnceTheLockIsFree)
{
    const QString sub = kKey + "\\Sub";
    ASSERT_TRUE(Registry::WriteValue(RegistryRoot::CurrentUser, kKey, "old", RegistryValue::Text("1")));
    ASSERT_TRUE(Registry::WriteValue(RegistryRoot::CurrentUser, kKey, "gone", RegistryValue::Text("1")));
    ASSERT_TRUE(Registry::WriteValue(RegistryRoot::CurrentUser, kKey + "\\Doomed\\Inner", "x",
                                     RegistryValue::Text("1")));
    const QString before = StoreText();

    KeepingWrites keeping;
    vexo::test::KernelLockHolder holder;
    ASSERT_TRUE(holder.Hold(Registry::StoreFile(RegistryRoot::CurrentUser) + ".lck"));

    const struct {
        const char* write;
        std::function<bool()> call;
        bool result;
    } writes[] = {
        {"a new value",
         [] {
             return Registry::WriteValue(RegistryRoot::CurrentUser, kKey, "new", RegistryValue::Text("n"));
         },
         true},
        {"a value written again",
         [] {
             return Registry::WriteValue(RegistryRoot::CurrentUser, kKey, "old", RegistryValue::Text("2"));
         },
         true},
        {"the same value once more",
         [] {
             return Registry::WriteValue(RegistryRoot::CurrentUser, kKey, "old", RegistryValue::Text("3"));
         },
         true},
        {"a value deleted", [] { return Registry::DeleteValue(RegistryRoot::CurrentUser, kKey, "gone"); },
         true},
        {"a missing value deleted",
         [] { return Registry::DeleteValue(RegistryRoot::CurrentUser, kKey, "never"); }, false},
        {"a key with subkeys deleted",
         [] { return Registry::DeleteKey(RegistryRoot::CurrentUser, kKey + "\\Doomed"); }, false},
        {"a key made", [sub] { return Registry::CreateKey(RegistryRoot::CurrentUser, sub); }, true},
        {"a tree deleted",
         [] { return Registry::DeleteKeyTree(RegistryRoot::CurrentUser, kKey + "\\Doomed"); }, true},
    };
    for (const auto& w : writes)
        EXPECT_EQ(w.call(), w.result) << w.write;
    EXPECT_EQ(Registry::KeptChanges(), 6);

    // This process reads what it wrote, while the holder still holds the lock.
    EXPECT_EQ(ReadText(RegistryRoot::CurrentUser, kKey, "new"), "n");
    EXPECT_EQ(ReadText(RegistryRoot::CurrentUser, kKey, "old"), "3");
    EXPECT_EQ(ReadText(RegistryRoot::CurrentUser, kKey, "gone"), "<missing>");
    EXPECT_TRUE(Registry::KeyExists(RegistryRoot::CurrentUser, sub));
    EXPECT_FALSE(Registry::KeyExists(RegistryRoot::CurrentUser, kKey + "\\Doomed"));
    EXPECT_EQ(Registry::SubKeyNames(RegistryRoot::CurrentUser, kKey).join(','), "Sub");
    EXPECT_EQ(Registry::ValueNames(RegistryRoot::CurrentUser, kKey).join(','), "old,new");
    // Nothing of it is on disk, and another process reads the store as it was.
    EXPECT_EQ(StoreText(), before);
    EXPECT_EQ(ReadElsewhere({kKey + "|new", kKey + "|old"}), QStringList({"<missing>", "1"}));

    holder.Kill();
    ASSERT_TRUE(Registry::WaitForKeptChanges(std::chrono::seconds(60)));
    EXPECT_EQ(Registry::KeptChanges(), 0);
    EXPECT_EQ(ReadElsewhere({kKey + "|new", kKey + "|old", kKey + "|gone", kKey + "\\Doomed\\Inner|x"}),
              QStringList({"n", "3", "<missing>", "<missing>"}));
    EXPECT_TRUE(Registry::KeyExists(RegistryRoot::CurrentUser, sub));
    EXPECT_EQ(Registry::ValueNames(RegistryRoot::CurrentUser, kKey).join(','), "old,new");
    // The copies the reads worked on are gone.
    const QDir folder = QFileInfo(Registry::StoreFile(RegistryRoot::CurrentUser)).dir();
    EXPECT_EQ(folder.entryList({"*.view-*"}, QDir::Files | QDir::Hidden).join(','), "");
}

// A write while changes are kept goes after them: once the lock is free, the later value stands.
TEST_F(RegistryTest, AWriteAfterKeptChangesLandsAfterThem)
{
    KeepingWrites keeping;
    vexo::test::KernelLockHolder holder;
    ASSERT_TRUE(holder.Hold(Registry::StoreFile(RegistryRoot::CurrentUser) + ".lck"));
    ASSERT_TRUE(Registry::WriteValue(RegistryRoot::CurrentUser, kKey, "value", RegistryValue::Text("kept")));
    ASSERT_EQ(Registry::KeptChanges(), 1);
    holder.Kill();
    ASSERT_TRUE(Registry::WriteValue(RegistryRoot::CurrentUser, kKey, "value", RegistryValue::Text("later")));
    ASSERT_TRUE(Registry::WaitForKeptChanges(std::chrono::seconds(60)));
    EXPECT_EQ(ReadElsewhere({kKey + "|value"}), QStringList({"later"}));
}

// Another program writes the store under its lock while this process keeps a change: the kept
// change is written into the store as that program left it, so its value stays; and this process
// reads that program's value beside its own kept one before the lock is free.
TEST_F(RegistryTest, KeptChangesMergeWithWhatAnotherProgramWroteMeanwhile)
{
    ASSERT_TRUE(Registry::WriteValue(RegistryRoot::CurrentUser, kKey, "ours", RegistryValue::Text("old")));
    ASSERT_TRUE(Registry::WriteValue(RegistryRoot::CurrentUser, kKey, "theirs", RegistryValue::Text("old")));
    KeepingWrites keeping;
    const QString store = Registry::StoreFile(RegistryRoot::CurrentUser);
    auto other = vexo::test::StartChild("registry_foreign_writer", {store + ".lck", store});
    QByteArray said;
    const auto saidSo = [&](const char* what) {
        return vexo::test::WaitUntil(
                   [&] {
                       said += other->readAllStandardOutput();
                       return said.contains(what) || other->state() == QProcess::NotRunning;
                   },
                   120000) &&
               said.contains(what);
    };
    ASSERT_TRUE(saidSo("held"));

    ASSERT_TRUE(Registry::WriteValue(RegistryRoot::CurrentUser, kKey, "ours", RegistryValue::Text("new")));
    ASSERT_EQ(Registry::KeptChanges(), 1);
    other->write("theirs\n");
    ASSERT_TRUE(saidSo("wrote theirs"));
    EXPECT_EQ(ReadText(RegistryRoot::CurrentUser, kKey, "theirs"), "theirs");
    EXPECT_EQ(ReadText(RegistryRoot::CurrentUser, kKey, "ours"), "new");

    other->closeWriteChannel();  // it ends, and the kernel lets its lock go
    ASSERT_TRUE(other->waitForFinished(120000));
    ASSERT_TRUE(Registry::WaitForKeptChanges(std::chrono::seconds(60)));
    EXPECT_EQ(ReadElsewhere({kKey + "|ours", kKey + "|theirs"}), QStringList({"new", "theirs"}));
}

// Two processes keep their writes behind a third's lock (as the program and the updater may):
// once it lets go, both land and neither loses the other's. A process that ends with writes
// still kept ends in order (its writing thread stops with it).
TEST_F(RegistryTest, ProcessesKeepingWritesBehindTheSameLockLoseNothing)
{
    KeepingWrites keeping;
    vexo::test::KernelLockHolder holder;
    ASSERT_TRUE(holder.Hold(Registry::StoreFile(RegistryRoot::CurrentUser) + ".lck"));

    const auto ending = vexo::test::RunChild("registry_writer", {"ended", "3", "keep-and-end"}, 120000);
    ASSERT_TRUE(ending.finished);
    EXPECT_FALSE(ending.crashed);
    EXPECT_EQ(ending.exitCode, 0);
    EXPECT_EQ(QString::fromUtf8(ending.standardOutput).trimmed(), "kept 3");

    auto child = vexo::test::StartChild("registry_writer", {"child", "25", "keep"});
    QByteArray said;
    ASSERT_TRUE(vexo::test::WaitUntil(
        [&] {
            said += child->readAllStandardOutput();
            return said.contains("kept") || child->state() == QProcess::NotRunning;
        },
        120000));
    EXPECT_EQ(QString::fromUtf8(said).trimmed(), "kept 25");
    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE(Registry::WriteValue(RegistryRoot::CurrentUser, kKey + "\\Shared",
                                         "parent" + QString::number(i), RegistryValue::Text("p")));
    EXPECT_EQ(Registry::KeptChanges(), 25);

    holder.Kill();
    ASSERT_TRUE(child->waitForFinished(120000));
    EXPECT_EQ(child->exitCode(), 0);
    ASSERT_TRUE(Registry::WaitForKeptChanges(std::chrono::seconds(60)));
    const QStringList names = Registry::ValueNames(RegistryRoot::CurrentUser, kKey + "\\Shared");
    EXPECT_EQ(names.filter(QRegularExpression("^child\\d+$")).size(), 25);
    EXPECT_EQ(names.filter(QRegularExpression("^parent\\d+$")).size(), 25);
}

}  // namespace
