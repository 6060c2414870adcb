#include "platform/registry.h"

#include "platform/hex_digit.h"
#include "platform/paths.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryFile>
#include <QtEndian>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform {

namespace {

// A key exists in the file only while it holds an entry, so every created key gets this marker.
// Escaped names never contain "%%", so it cannot clash with a value. The marker also holds the
// order in which the key's values were created (their escaped names joined by '/', which escaped
// names never contain): the registry lists values in that order and callers replay logs by it,
// while the INI file keeps its entries sorted.
const QString kKeyMarker = QStringLiteral("%%");
const QChar kOrderSeparator = QLatin1Char('/');
const QString kDefaultValueName = QStringLiteral("@");

const QString kTextPrefix = QStringLiteral("sz:");
const QString kExpandPrefix = QStringLiteral("expand_sz:");
const QString kNumberPrefix = QStringLiteral("dword:");
const QString kBinaryPrefix = QStringLiteral("hex:");

// A change to the store: false when it changed nothing that should be written. It is run on a
// fresh view of the store, so a change that waits to be written applies to what is on disk when
// it is written, never to a copy of the store taken earlier.
using Change = std::function<bool(QSettings&)>;

// Two locks per root. The writers of this process take turns under `writers`, which a write holds
// while it tries (or, waiting, waits) for the store's lock across processes. `view` guards this
// process's view of the store (the settings class shares one copy of a file among all its objects
// of the process, changes not yet on disk included) and the changes kept for later; it is held
// only for work on that view: a read, or a write's change once the store's lock is its own. So a
// read never waits behind a writer of another process, and never sees a change of this process
// half made. The kept changes are changed under both locks and read under either.
struct RootState {
    std::mutex writers;
    std::mutex view;
    std::vector<Change> kept;
};

class KeptChangeWriter;

struct Stores {
    RootState user;
    RootState machine;
    std::atomic<LockedStoreWrites> lockedWrites{LockedStoreWrites::Wait};
    std::atomic<int> keptCount{0};
    // Last, so its thread ends before the states it works on go.
    std::unique_ptr<KeptChangeWriter> writer;

    Stores();
    ~Stores();
};

Stores& TheStores()
{
    static Stores stores;
    return stores;
}

RootState& LocksOf(RegistryRoot root)
{
    Stores& stores = TheStores();
    return root == RegistryRoot::CurrentUser ? stores.user : stores.machine;
}

// Names may hold any character; the ones QSettings gives a meaning are escaped.
QString EscapeName(const QString& name)
{
    if (name.isEmpty())
        return kDefaultValueName;
    QString escaped;
    escaped.reserve(name.size());
    for (const QChar c : name) {
        switch (c.unicode()) {
            case '%':
                escaped += QStringLiteral("%25");
                break;
            case '/':
                escaped += QStringLiteral("%2F");
                break;
            case '\\':
                escaped += QStringLiteral("%5C");
                break;
            case '@':
                escaped += QStringLiteral("%40");
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

QString UnescapeName(const QString& escaped)
{
    if (escaped == kDefaultValueName)
        return QString();
    QString name;
    name.reserve(escaped.size());
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == QLatin1Char('%') && i + 2 < escaped.size()) {
            const int high = HexDigitOf(escaped[i + 1].unicode());
            const int low = HexDigitOf(escaped[i + 2].unicode());
            if (high >= 0 && low >= 0) {
                name += QChar(static_cast<char16_t>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        name += escaped[i];
    }
    return name;
}

QStringList SplitKeyPath(const QString& keyPath)
{
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    return keyPath.split(separators, Qt::SkipEmptyParts);
}

QString Join(const QString& group, const QString& name)
{
    return group.isEmpty() ? name : group + QLatin1Char('/') + name;
}

// The subgroups or the entries (`list`: QSettings::childGroups or childKeys) of a group.
QStringList Children(QSettings& settings, const QString& group, QStringList (QSettings::*list)() const)
{
    settings.beginGroup(group);
    const QStringList children = (settings.*list)();
    settings.endGroup();
    return children;
}

QStringList ChildGroups(QSettings& settings, const QString& group)
{
    return Children(settings, group, &QSettings::childGroups);
}

QStringList ChildKeys(QSettings& settings, const QString& group)
{
    return Children(settings, group, &QSettings::childKeys);
}

// The stored spelling of `name` among `stored` (escaped names), matched without case.
std::optional<QString> FindStored(const QStringList& stored, const QString& name)
{
    for (const QString& candidate : stored) {
        if (candidate != kKeyMarker && UnescapeName(candidate).compare(name, Qt::CaseInsensitive) == 0)
            return candidate;
    }
    return std::nullopt;
}

// The stored spelling of a value name among a key's entries; the empty name is the default value.
std::optional<QString> FindValue(const QStringList& keys, const QString& valueName)
{
    if (!valueName.isEmpty())
        return FindStored(keys, valueName);
    return keys.contains(kDefaultValueName) ? std::optional<QString>(kDefaultValueName) : std::nullopt;
}

// A stored entry as text. A hand-edited list ("a, b") reads back as a list: take it as the text it was.
QString StoredText(const QVariant& stored)
{
    return stored.typeId() == QMetaType::QStringList ? stored.toStringList().join(QStringLiteral(", "))
                                                     : stored.toString();
}

// The escaped names of a key's values in the order they were created, as the marker records it.
QStringList CreationOrder(QSettings& settings, const QString& group)
{
    return StoredText(settings.value(Join(group, kKeyMarker))).split(kOrderSeparator, Qt::SkipEmptyParts);
}

void SetCreationOrder(QSettings& settings, const QString& group, const QStringList& order)
{
    settings.setValue(Join(group, kKeyMarker), order.join(kOrderSeparator));
}

// The group of an existing key; nullopt when it does not exist. The empty path is the root.
std::optional<QString> FindKey(QSettings& settings, const QString& keyPath)
{
    QString group;
    for (const QString& level : SplitKeyPath(keyPath)) {
        const auto stored = FindStored(ChildGroups(settings, group), level);
        if (!stored)
            return std::nullopt;
        group = Join(group, *stored);
    }
    return group;
}

// The group of a key, created with the keys above it when missing.
QString CreateKeyIn(QSettings& settings, const QString& keyPath)
{
    QString group;
    for (const QString& level : SplitKeyPath(keyPath)) {
        const auto stored = FindStored(ChildGroups(settings, group), level);
        group = Join(group, stored ? *stored : EscapeName(level));
        const QString marker = Join(group, kKeyMarker);
        if (!settings.contains(marker))
            settings.setValue(marker, QString());
    }
    return group;
}

QString Encode(const RegistryValue& value)
{
    switch (value.type) {
        case RegistryType::Text:
            return kTextPrefix + value.text;
        case RegistryType::ExpandText:
            return kExpandPrefix + value.text;
        case RegistryType::Number:
            return kNumberPrefix + QStringLiteral("%1").arg(value.number, 8, 16, QLatin1Char('0'));
        case RegistryType::Binary:
            return kBinaryPrefix + QString::fromLatin1(value.bytes.toHex());
    }
    return QString();
}

RegistryValue Decode(const QVariant& stored)
{
    const QString text = StoredText(stored);
    if (text.startsWith(kTextPrefix))
        return RegistryValue::Text(text.mid(kTextPrefix.size()));
    if (text.startsWith(kExpandPrefix))
        return RegistryValue::ExpandText(text.mid(kExpandPrefix.size()));
    if (text.startsWith(kNumberPrefix))
        return RegistryValue::Number(text.mid(kNumberPrefix.size()).toUInt(nullptr, 16));
    if (text.startsWith(kBinaryPrefix))
        return RegistryValue::Binary(QByteArray::fromHex(text.mid(kBinaryPrefix.size()).toLatin1()));
    return RegistryValue::Text(text);
}

// Runs `work` on a copy of the store that nothing else reads, with the changes this process keeps
// for later applied to it: applied to the store's own view, a change would be written with the
// next write of any object of the process, whether the lock across processes is its own or not.
// Nothing when the copy cannot be made. The caller holds the root's `view` lock (or its `writers`
// lock, which keeps the kept changes as they are).
template <class Result>
std::optional<Result> OnCopy(const RootState& state, const QString& file,
                             const std::function<Result(QSettings&)>& work)
{
    QTemporaryFile copy(file + QStringLiteral(".view-XXXXXX"));
    if (!copy.open())
        return std::nullopt;
    QFile store(file);
    if (store.open(QIODevice::ReadOnly) && copy.write(store.readAll()) != store.size())
        return std::nullopt;
    copy.close();
    QSettings settings(copy.fileName(), QSettings::IniFormat);
    for (const Change& change : state.kept)
        change(settings);
    return work(settings);
}

// Runs `work` on a fresh view of the store (QSettings re-reads a file that changed on disk), as
// this process sees it: with the changes it keeps for later, unless no copy can be made for them.
// `work` changes nothing.
template <class Result>
Result OnView(const RootState& state, const QString& file, const std::function<Result(QSettings&)>& work)
{
    if (!state.kept.empty()) {
        if (std::optional<Result> result = OnCopy<Result>(state, file, work))
            return *result;
    }
    QSettings settings(file, QSettings::IniFormat);
    settings.sync();
    return work(settings);
}

template <class Result>
Result Read(RegistryRoot root, const std::function<Result(QSettings&)>& work)
{
    RootState& state = LocksOf(root);
    std::lock_guard<std::mutex> guard(state.view);
    return OnView<Result>(state, Registry::StoreFile(root), work);
}

// The lock that orders writers of one store across processes (the program, the updater, the
// marker). It is the kernel's lock on a file beside the store, so a writer that is killed lets go
// of it at once: a lock file's content or age never decides, and a start after a crash neither
// waits for a stale lock nor loses its writes to one.
class StoreWriteLock {
public:
    enum class Outcome { Taken, Held, Failed };

    explicit StoreWriteLock(const QString& path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
    }
    ~StoreWriteLock()
    {
        if (fd_ >= 0)
            ::close(fd_);  // closing lets go of the lock
    }
    StoreWriteLock(const StoreWriteLock&) = delete;
    StoreWriteLock& operator=(const StoreWriteLock&) = delete;

    // Takes the lock when no other process holds it; never waits.
    Outcome TryTake()
    {
        if (fd_ < 0)
            return Outcome::Failed;
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0)
                return Outcome::Taken;
            if (errno == EWOULDBLOCK)
                return Outcome::Held;
            if (errno != EINTR)
                return Outcome::Failed;
        }
    }

    // Waits at most `timeout` for a writer in another process to finish its write.
    Outcome Take(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const Outcome outcome = TryTake();
            if (outcome != Outcome::Held || std::chrono::steady_clock::now() >= deadline)
                return outcome;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

private:
    int fd_;
};

// Writes the kept changes of a root and then `change` (when given) into the store, whose lock
// across processes the caller holds, with both of the root's locks. The kept changes are gone
// once on disk. False when `change` changed nothing or the store could not be written.
bool WriteThrough(RootState& state, const QString& file, const Change& change)
{
    // Every writer of the store holds the lock across processes, so a lock file the settings class
    // keeps beside the store can only be one a killed writer left; it would hold this write up
    // until it counts as stale.
    QFile::remove(file + QStringLiteral(".lock"));
    QSettings settings(file, QSettings::IniFormat);
    settings.sync();
    // A store that cannot be written is left alone, so nothing is held in memory that is not on disk.
    if (!settings.isWritable() || settings.status() != QSettings::NoError)
        return false;
    for (const Change& kept : state.kept)
        kept(settings);
    const bool changed = change ? change(settings) : false;
    if (!changed && state.kept.empty())
        return false;
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return false;
    TheStores().keptCount -= static_cast<int>(state.kept.size());
    state.kept.clear();
    return changed;
}

// The thread that writes kept changes: it tries the store's lock now and then while any change is
// kept, and ends when none is left.
class KeptChangeWriter {
public:
    ~KeptChangeWriter()
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    // A change was kept: the thread runs until it is written.
    void Wake()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        woken_ = true;
        if (running_ || stop_)
            return;
        if (thread_.joinable())
            thread_.join();  // it has ended, or is just ending without taking any lock
        running_ = true;
        thread_ = std::thread([this] { Run(); });
    }

    // A write of the process may write the kept changes too, and tells nobody: the wait looks
    // again at least every 20 ms.
    bool WaitUntilWritten(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::unique_lock<std::mutex> guard(mutex_);
        for (;;) {
            if (TheStores().keptCount.load() == 0)
                return true;
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return false;
            written_.wait_for(guard, std::min<std::chrono::steady_clock::duration>(
                                         deadline - now, std::chrono::milliseconds(20)));
        }
    }

private:
    // One try for a root: true when nothing of it is kept any more.
    static bool TryRoot(RegistryRoot root)
    {
        RootState& state = LocksOf(root);
        std::lock_guard<std::mutex> turn(state.writers);
        if (state.kept.empty())
            return true;
        const QString file = Registry::StoreFile(root);
        StoreWriteLock lock(file + QStringLiteral(".lck"));
        if (lock.TryTake() != StoreWriteLock::Outcome::Taken)
            return false;
        std::lock_guard<std::mutex> view(state.view);
        WriteThrough(state, file, Change());
        return state.kept.empty();
    }

    void Run()
    {
        for (;;) {
            std::unique_lock<std::mutex> guard(mutex_);
            woken_ = false;
            guard.unlock();
            const bool userDone = TryRoot(RegistryRoot::CurrentUser);
            const bool machineDone = TryRoot(RegistryRoot::LocalMachine);
            guard.lock();
            written_.notify_all();
            // A change kept after the tries above woke the thread: it tries again.
            if (stop_ || (userDone && machineDone && !woken_)) {
                running_ = false;
                return;
            }
            if (!woken_)
                wake_.wait_for(guard, std::chrono::milliseconds(20), [this] { return stop_; });
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    std::thread thread_;
    bool running_ = false;
    bool woken_ = false;
    bool stop_ = false;
};

Stores::Stores() : writer(std::make_unique<KeptChangeWriter>()) {}

Stores::~Stores() = default;

// Runs a change under the store's lock and writes it through before returning; while another
// process holds the lock, waits for it or keeps the change, as the process chose.
bool Write(RegistryRoot root, const Change& change)
{
    Stores& stores = TheStores();
    RootState& state = LocksOf(root);
    {
        std::lock_guard<std::mutex> turn(state.writers);
        const QString file = Registry::StoreFile(root);
        if (!EnsureFolder(ConfigFolder()))
            return false;
        StoreWriteLock lock(file + QStringLiteral(".lck"));
        const bool keep = stores.lockedWrites.load() == LockedStoreWrites::Keep;
        const StoreWriteLock::Outcome outcome = keep ? lock.TryTake() : lock.Take(std::chrono::seconds(10));
        if (outcome == StoreWriteLock::Outcome::Taken) {
            std::lock_guard<std::mutex> view(state.view);
            return WriteThrough(state, file, change);
        }
        if (outcome == StoreWriteLock::Outcome::Failed || !keep)
            return false;
        // Kept only when it changes something, as a write through would.
        std::lock_guard<std::mutex> view(state.view);
        if (!OnCopy<bool>(state, file, change).value_or(false))
            return false;
        state.kept.push_back(change);
        ++stores.keptCount;
    }
    stores.writer->Wake();
    return true;
}

}  // namespace

RegistryValue RegistryValue::Text(const QString& text)
{
    return {RegistryType::Text, text, 0, {}};
}

RegistryValue RegistryValue::ExpandText(const QString& text)
{
    return {RegistryType::ExpandText, text, 0, {}};
}

RegistryValue RegistryValue::Number(uint32_t number)
{
    return {RegistryType::Number, {}, number, {}};
}

RegistryValue RegistryValue::Binary(const QByteArray& bytes)
{
    return {RegistryType::Binary, {}, 0, bytes};
}

QByteArray RegistryValue::Data() const
{
    switch (type) {
        case RegistryType::Text:
        case RegistryType::ExpandText: {
            QByteArray data(text.size() * 2, Qt::Uninitialized);
            qToLittleEndian<char16_t>(text.utf16(), text.size(), data.data());
            return data;
        }
        case RegistryType::Number: {
            QByteArray data(4, Qt::Uninitialized);
            qToLittleEndian<uint32_t>(number, data.data());
            return data;
        }
        case RegistryType::Binary:
            return bytes;
    }
    return QByteArray();
}

QString Registry::StoreFile(RegistryRoot root)
{
    return ConfigFolder() +
           (root == RegistryRoot::CurrentUser ? QStringLiteral("user.ini") : QStringLiteral("machine.ini"));
}

bool Registry::KeyExists(RegistryRoot root, const QString& keyPath)
{
    return Read<bool>(root, [&](QSettings& settings) { return FindKey(settings, keyPath).has_value(); });
}

bool Registry::CreateKey(RegistryRoot root, const QString& keyPath)
{
    return Write(root, [=](QSettings& settings) {
        CreateKeyIn(settings, keyPath);
        return true;
    });
}

bool Registry::ReadValue(RegistryRoot root, const QString& keyPath, const QString& valueName,
                         RegistryValue& value)
{
    return Read<bool>(root, [&](QSettings& settings) {
        const auto group = FindKey(settings, keyPath);
        if (!group)
            return false;
        const auto name = FindValue(ChildKeys(settings, *group), valueName);
        if (!name)
            return false;
        value = Decode(settings.value(Join(*group, *name)));
        return true;
    });
}

bool Registry::WriteValue(RegistryRoot root, const QString& keyPath, const QString& valueName,
                          const RegistryValue& value)
{
    return Write(root, [=](QSettings& settings) {
        const QString group = CreateKeyIn(settings, keyPath);
        const auto existing = FindValue(ChildKeys(settings, group), valueName);
        const QString name = existing ? *existing : EscapeName(valueName);
        // A new value goes to the end of the creation order; a rewritten one keeps its place.
        if (!existing) {
            QStringList order = CreationOrder(settings, group);
            order.removeAll(name);
            SetCreationOrder(settings, group, order << name);
        }
        settings.setValue(Join(group, name), Encode(value));
        return true;
    });
}

bool Registry::DeleteValue(RegistryRoot root, const QString& keyPath, const QString& valueName)
{
    return Write(root, [=](QSettings& settings) {
        const auto group = FindKey(settings, keyPath);
        if (!group)
            return false;
        const auto name = FindValue(ChildKeys(settings, *group), valueName);
        if (!name)
            return false;
        QStringList order = CreationOrder(settings, *group);
        if (order.removeAll(*name) > 0)
            SetCreationOrder(settings, *group, order);
        settings.remove(Join(*group, *name));
        return true;
    });
}

bool Registry::DeleteKey(RegistryRoot root, const QString& keyPath)
{
    return Write(root, [=](QSettings& settings) {
        const auto group = FindKey(settings, keyPath);
        if (!group || group->isEmpty() || !ChildGroups(settings, *group).isEmpty())
            return false;
        settings.remove(*group);
        return true;
    });
}

bool Registry::DeleteKeyTree(RegistryRoot root, const QString& keyPath)
{
    return Write(root, [=](QSettings& settings) {
        const auto group = FindKey(settings, keyPath);
        if (!group || group->isEmpty())
            return false;
        settings.remove(*group);
        return true;
    });
}

QStringList Registry::SubKeyNames(RegistryRoot root, const QString& keyPath)
{
    return Read<QStringList>(root, [&](QSettings& settings) {
        QStringList names;
        if (const auto group = FindKey(settings, keyPath)) {
            for (const QString& child : ChildGroups(settings, *group))
                names << UnescapeName(child);
        }
        return names;
    });
}

QStringList Registry::ValueNames(RegistryRoot root, const QString& keyPath)
{
    return Read<QStringList>(root, [&](QSettings& settings) {
        const auto group = FindKey(settings, keyPath);
        if (!group)
            return QStringList();
        const QStringList stored = ChildKeys(settings, *group);
        QSet<QString> unlisted(stored.cbegin(), stored.cend());
        unlisted.remove(kKeyMarker);
        // Creation order first; values the order does not know (a hand-edited store) follow sorted.
        QStringList names;
        for (const QString& name : CreationOrder(settings, *group)) {
            if (unlisted.remove(name))
                names << UnescapeName(name);
        }
        for (const QString& name : stored) {
            if (unlisted.contains(name))
                names << UnescapeName(name);
        }
        return names;
    });
}

void Registry::SetLockedStoreWrites(LockedStoreWrites how)
{
    TheStores().lockedWrites = how;
}

int Registry::KeptChanges()
{
    return TheStores().keptCount.load();
}

bool Registry::WaitForKeptChanges(std::chrono::milliseconds timeout)
{
    return TheStores().writer->WaitUntilWritten(timeout);
}

}  // namespace platform
