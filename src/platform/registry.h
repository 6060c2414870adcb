#pragma once
// The registry: hierarchical keys holding named values (text, expandable text, 32-bit number,
// bytes) under two roots, stored with QSettings in INI files of the config folder: "user.ini" for
// the current user's root, "machine.ini" for the machine's.
//
// Key paths are the program's registry texts ("Software\Halvik\VEXO\Main"): '\' or '/' separate the
// levels, and empty levels are ignored. Key and value names are matched without regard to case,
// as the registry does, and keep the spelling they were created with. The empty value name is the
// key's default value.
//
// Every call opens the store, works and closes it again: a read sees what another thread or
// process (the updater) wrote before it. Writes are serialised between threads by a mutex and
// between processes by a lock file next to the store, and a write changes only what it names, so
// the values other processes wrote in the meantime stay. A read never waits for that lock.
//
// While the lock is free a write is on disk when the call returns. While another process holds it,
// what happens depends on the process's choice (SetLockedStoreWrites): by default the write waits
// up to 10 s for it and fails after that, the store unchanged, while reads answer from the store
// as it was last written. A program with a window chooses to keep the change instead: the write
// returns at once, every read of this process sees the change, and a thread of this module writes
// it (with every change kept before it, in order) as soon as the lock is free.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>

namespace platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

enum class RegistryType { Text, ExpandText, Number, Binary };

// What a write does while another process holds the store's lock.
enum class LockedStoreWrites {
    Wait,  // waits up to 10 s for the lock, then fails and changes nothing
    Keep   // keeps the change and returns; it is written once the lock is free
};

struct RegistryValue {
    RegistryType type = RegistryType::Text;
    QString text;         // Text and ExpandText
    uint32_t number = 0;  // Number
    QByteArray bytes;     // Binary

    static RegistryValue Text(const QString& text);
    static RegistryValue ExpandText(const QString& text);
    static RegistryValue Number(uint32_t number);
    static RegistryValue Binary(const QByteArray& bytes);

    // The value's data as the registry holds it: a text as its UTF-16LE code units without a
    // terminating NUL, a number as 4 little-endian bytes, bytes as they are.
    QByteArray Data() const;
};

class Registry {
public:
    // The INI file that holds a root.
    static QString StoreFile(RegistryRoot root);

    static bool KeyExists(RegistryRoot root, const QString& keyPath);
    // Creates the key and the keys above it; true when it exists afterwards.
    static bool CreateKey(RegistryRoot root, const QString& keyPath);

    // False when the key or the value does not exist (or the store cannot be read).
    static bool ReadValue(RegistryRoot root, const QString& keyPath, const QString& valueName,
                          RegistryValue& value);
    // Creates the key when missing. False when the store cannot be written.
    static bool WriteValue(RegistryRoot root, const QString& keyPath, const QString& valueName,
                           const RegistryValue& value);

    // False when the value did not exist or the store cannot be written.
    static bool DeleteValue(RegistryRoot root, const QString& keyPath, const QString& valueName);
    // Deletes a key with its values; refused (false) while it has subkeys, as the registry does.
    static bool DeleteKey(RegistryRoot root, const QString& keyPath);
    // Deletes a key with everything below it.
    static bool DeleteKeyTree(RegistryRoot root, const QString& keyPath);

    // Subkey names sorted by name, as the registry lists them.
    static QStringList SubKeyNames(RegistryRoot root, const QString& keyPath);
    // Value names in the order the values were created, as the registry lists them: rewriting a
    // value keeps its place, deleting and writing it again moves it to the end.
    static QStringList ValueNames(RegistryRoot root, const QString& keyPath);

    // The choice for this process; Wait until a program chooses otherwise.
    static void SetLockedStoreWrites(LockedStoreWrites how);
    // Changes kept because another process held the lock, and not yet on disk.
    static int KeptChanges();
    // Waits until every kept change is on disk or `timeout` has passed; true when none is left.
    static bool WaitForKeptChanges(std::chrono::milliseconds timeout);
};

}  // namespace platform
