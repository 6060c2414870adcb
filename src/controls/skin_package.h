#pragma once
// Skin packages (".vkz" ZIP archives): the skin name a package path gives, and the unpacking of a
// package into its own skin folder, which rewrites only the items that changed and deletes the
// files the package no longer holds.

#include <QString>
#include <QStringList>
#include <cstdint>

// The skin name of a package path: the text between the last '/' or '\' and the last '.'.
// Empty when that text is empty, "." or "..", holds a control character, or when the last '.'
// does not stand after the last separator; such a package must be refused before anything in a
// skin folder is touched.
QString SkinNameOfPackage(const QString& packagePath);

// Caps that keep a hostile package (a ZIP bomb) from filling the disk or memory.
struct SkinPackageLimits {
    int maxEntries = 256;
    uint64_t maxEntryBytes = 16u << 20;
    uint64_t maxTotalBytes = 64u << 20;
};

struct SkinUnpackReport {
    QStringList extracted;  // file names written
    QStringList deleted;    // stale file names removed
    QStringList refused;    // item names that give no safe file name
};

enum class SkinUnpackResult {
    Unpacked,    // the folder holds the package's files
    CannotOpen,  // not a readable archive: nothing was touched
    Refused,     // the package breaks a cap; stale files were not deleted
};

// Unpacks the package into `skinFolder` (an existing folder, text ending with '/'). Each item is
// written under its file name (ZipEntryFileName); an item whose file exists with the item's
// modification time (to the second) is not extracted again. A file of the folder that matches an
// item's name in another letter case counts as that item's file. Files of the folder that no item
// names are deleted afterwards; sub-folders stay. An item that cannot be extracted leaves the old
// file in place.
SkinUnpackResult UnpackSkinPackage(const QString& packagePath, const QString& skinFolder,
                                   QString* error = nullptr, SkinUnpackReport* report = nullptr,
                                   const SkinPackageLimits& limits = {});
