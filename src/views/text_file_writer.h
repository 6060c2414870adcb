#pragma once
// The one routine through which the program writes a text of its own to a file (page files,
// saved posts, search pages): UTF-16LE or UTF-8 with a byte-order mark, or the ANSI code page.
// Every write and the close are checked: a file that could not be written whole is removed,
// never left behind half written.

#include <QByteArray>
#include <QString>

constexpr int kTextFileUtf16 = -1;
constexpr int kTextFileUtf8 = 65001;

// 1 when the file was created and written whole, 0 otherwise (an empty text writes nothing).
// `codePage` -1 writes UTF-16LE with the mark FF FE, 65001 UTF-8 with EF BB BF (a text that
// begins with U+FEFF carries its own mark once), any other value the ANSI code page without a
// mark. `temporary` marks a page file the program deletes itself; Linux has no file attribute
// for it, so it changes nothing in how the file is written.
int WriteTextFile(const QString& path, const QString& text, int codePage, int temporary);

// Replaces the file's content by the bytes; true when all of them were written and the file
// closed cleanly. On failure a regular file created or truncated here is removed.
bool WriteWholeFile(const QString& path, const QByteArray& bytes);
