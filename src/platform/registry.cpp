#include "platform/registry.h"

#include "platform/hex_digit.h"
#include "platform/paths.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QtEndian>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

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

// Two locks per root. The writers of this process take turns under `writers`, which a write holds
// while it waits for a writer in another process to finish. `view` guards this process's view of
// the store (the settings class shares one copy of a file among all its objects of the process,
// changes not yet on disk included) and is held only for work on that view: a read, or a write's
// change once the store's lock across processes is its own. So a read never waits behind a writer
// of another process, and never sees a change of this process half made.
struct RootLocks {
    std::mutex writers;
    std::mutex view;
};

RootLocks& LocksOf(RegistryRoot root)
{
    static RootLocks user;
    static RootLocks machine;
    return root == RegistryRoot::CurrentUser ? user : machine;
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

// Runs `work` on a fresh view of the store (QSettings re-reads a file that changed on disk).
template <class Result>
Result Read(RegistryRoot root, const std::function<Result(QSettings&)>& work)
{
    std::lock_guard<std::mutex> guard(LocksOf(root).view);
    QSettings settings(Registry::StoreFile(root), QSettings::IniFormat);
    settings.sync();
    return work(settings);
}

// The lock that orders writers of one store across processes (the program, the updater, the
// marker). It is the kernel's lock on a file beside the store, so a writer that is killed lets go
// of it at once: a lock file's content or age never decides, and a start after a crash neither
// waits for a stale lock nor loses its writes to one.
class StoreWriteLock {
public:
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

    // Waits at most `timeout` for a writer in another process to finish its write.
    bool Take(std::chrono::milliseconds timeout)
    {
        if (fd_ < 0)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0)
                return true;
            if (errno != EWOULDBLOCK && errno != EINTR)
                return false;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

private:
    int fd_;
};

// Runs a change under the store's lock and writes it through before returning. `work` returns
// false when it changed nothing that should be written.
bool Write(RegistryRoot root, const std::function<bool(QSettings&)>& work)
{
    RootLocks& locks = LocksOf(root);
    std::lock_guard<std::mutex> turn(locks.writers);
    const QString file = Registry::StoreFile(root);
    if (!EnsureFolder(ConfigFolder()))
        return false;
    StoreWriteLock lock(file + QStringLiteral(".lck"));
    if (!lock.Take(std::chrono::seconds(10)))
        return false;
    std::lock_guard<std::mutex> view(locks.view);
    // Every writer of the store holds the lock above, so a lock file the settings class keeps
    // beside the store can only be one a killed writer left; it would hold this write up until it
    // counts as stale.
    QFile::remove(file + QStringLiteral(".lock"));
    QSettings settings(file, QSettings::IniFormat);
    settings.sync();
    // A store that cannot be written is left alone, so nothing is held in memory that is not on disk.
    if (!settings.isWritable() || settings.status() != QSettings::NoError)
        return false;
    if (!work(settings))
        return false;
    settings.sync();
    return settings.status() == QSettings::NoError;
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
    return Write(root, [&](QSettings& settings) {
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
    return Write(root, [&](QSettings& settings) {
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
    return Write(root, [&](QSettings& settings) {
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
    return Write(root, [&](QSettings& settings) {
        const auto group = FindKey(settings, keyPath);
        if (!group || group->isEmpty() || !ChildGroups(settings, *group).isEmpty())
            return false;
        settings.remove(*group);
        return true;
    });
}

bool Registry::DeleteKeyTree(RegistryRoot root, const QString& keyPath)
{
    return Write(root, [&](QSettings& settings) {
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

}  // namespace platform
