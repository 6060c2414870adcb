#pragma once
// Code page conversions. Text inside the program is QString (UTF-16); bytes in a code page appear
// only at file, network and hashing edges. The "ANSI code page" is CP949, the product's Korean
// code page. Conversions go through glibc iconv.

#include <QByteArray>
#include <QString>

namespace platform {

constexpr unsigned kCodePageAnsi = 0;  // the current ANSI code page
constexpr unsigned kCodePageUtf8 = 65001;
constexpr unsigned kCodePageDefaultAnsi = 949;

unsigned AnsiCodePage();

// The iconv name of a Windows code page number ("CP949", "UTF-8", ...); kCodePageAnsi resolves
// to the current ANSI code page.
QByteArray IconvNameOfCodePage(unsigned codePage);

// Bytes in a code page to text. Undecodable bytes become U+FFFD, one per byte.
QString MultiByteToText(const QByteArray& bytes, unsigned codePage = kCodePageAnsi);

// Text to bytes in a code page. Characters the code page lacks become '?'.
QByteArray TextToMultiByte(const QString& text, unsigned codePage = kCodePageAnsi);

// Bytes in a character set named as iconv or the web names it ("euc-kr", "utf-16le",
// "iso-8859-1"...). Returns false (and leaves `text` alone) when the name is unknown to iconv.
bool DecodeCharset(const QByteArray& bytes, const QByteArray& charset, QString& text);

// True when iconv knows the character set.
bool IsKnownCharset(const QByteArray& charset);

}  // namespace platform
