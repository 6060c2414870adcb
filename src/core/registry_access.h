#pragma once
// The program's registry functions: every subsystem reads and writes its configuration through
// these. Each call opens the store, works and closes it; nothing is cached. Failures are silent:
// writers return nothing, readers turn every failure into a missing value.
//
// Roots: `currentUser` set means HKEY_CURRENT_USER, clear HKEY_LOCAL_MACHINE. Key paths: with
// `programKey` set the subkey lies below the program key "Software\Halvik\VEXO" (an empty subkey
// is the program key itself); with it clear the subkey is the whole path below the root.
//
// A value is read as the registry returns it into an 8,192-byte buffer: text values of up to
// 4,096 characters read whole, longer data counts as missing (never cut); the value's type is not
// checked.

#include "platform/registry.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

extern const QString kProgramKey;  // "Software\Halvik\VEXO"
// The installer's key below the program key ("Main", under HKEY_LOCAL_MACHINE): edition values,
// the language table's path.
extern const QString kMainKey;

// The texts in which every flag is stored.
extern const QString kFlagTrue;   // "1"
extern const QString kFlagFalse;  // "0"

constexpr int kRegistryReadLimit = 8192;  // bytes of value data

void RegWriteString(const QString& subkey, const QString& valueName, const QString& text, bool currentUser,
                    bool programKey);
// The path is never put below the program key: callers pass the whole path.
void RegWriteDword(const QString& keyPath, const QString& valueName, uint32_t number, bool currentUser);
// 1 when the key exists, else 0.
int RegKeyExists(const QString& subkey, bool currentUser, bool programKey);
// The value's text up to its first NUL; "" when missing or longer than the read limit.
QString RegReadString(const QString& subkey, const QString& valueName, bool currentUser, bool programKey);
// True when found; `text` is emptied first and set only when the value was read.
bool RegReadStringEx(const QString& subkey, const QString& valueName, QString& text, bool currentUser,
                     bool programKey);
// True when found; `data` then holds the value's raw data (at most the read limit).
bool RegReadRaw(const QString& keyPath, const QString& valueName, QByteArray& data, bool currentUser);
// The value's data as a little-endian 32-bit number; 0 when missing or longer than 4 bytes.
uint32_t RegReadDword(platform::RegistryRoot root, const QString& keyPath, const QString& valueName);
// Deletes a key that has no subkeys (a key with subkeys stays).
void RegDeleteSubKey(const QString& subkey, bool currentUser, bool programKey);
void RegDeleteValue(const QString& subkey, const QString& valueName, bool currentUser, bool programKey);

// "1" for a non-zero flag, else "0".
QString BoolToText(int flag);
// True exactly for the text "1" ("", "0", "true", " 1", "01" and "1 " are all false).
bool TextToBool(const QString& text);
bool TextToBool(const char* text);
