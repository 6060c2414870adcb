#pragma once
// Values and rules of the settings object that stand on their own: version numbers, the chat id,
// the updater's path, the number pair of old post file names, the edition tables, and the
// narrow interfaces through which the settings reach the windows and the post store.

#include "core/guid_text.h"

#include <QString>
#include <compare>
#include <cstdint>
#include <vector>

// Four unsigned parts in the order they are written; ordered part by part from the first.
struct VersionNumber {
    uint32_t parts[4] = {0, 0, 0, 0};

    auto operator<=>(const VersionNumber&) const = default;
    bool operator==(const VersionNumber&) const = default;
};

// A text of at most 1,023 characters cut at every "." and ","; exactly four pieces give the
// four parts (each by the text-to-integer rule) and true. Anything else leaves `version` alone
// and gives false. "1, 0, 2, 15" gives 1.0.2.15.
bool ParseVersionNumber(const QString& text, VersionNumber& version);

// The chat id alphabet: digits, upper-case and lower-case letters, 62 characters.
extern const char kChatIdAlphabet[63];

// The chat id of a GUID into `buffer` (room for `limit` characters and a NUL): the GUID taken as
// four 32-bit words (Data1; Data2 low and Data3 high; bytes 0-3 and 4-7 of Data4, each
// little-endian), each written as its base-62 digits, least significant first, until `limit`
// characters are written. A word of 0 gives no digit.
void MakeChatId(const Guid& guid, char* buffer, int limit);

// The updater beside the program: the program's file name without its extension (the text
// from its last "." that is not the name's first character), followed by "U". "/opt/vexo/VEXO"
// gives "/opt/vexo/VEXOU"; dots in folder names are left alone.
QString UpdaterPathOf(const QString& programPath);

// Two numbers joined by "_": the text before the first "_" and the text after it, each by the
// text-to-integer rule. False when there is no "_".
bool ParseNumberPair(const QString& text, int& first, int& second);

// The built-in edition tables. Their rows are configuration: an edition code with its home page,
// a partner edition code (a GUID text without braces) with its skin package's file name.
struct EditionRow {
    QString code;
    QString value;
};
const std::vector<EditionRow>& EditionHomePages();
const std::vector<EditionRow>& PartnerEditionSkins();
// The row value whose code equals `code` without regard to case; "" when none does.
QString LookUpEdition(const std::vector<EditionRow>& table, const QString& code);

// What the settings ask of the user, shown by the main window's subsystem.
class SettingsPrompts {
public:
    virtual ~SettingsPrompts() = default;
    // The program's message box with Yes and No and the question icon (Yes is the default
    // button); true for Yes.
    virtual bool AskYesNo(const QString& text, const QString& title) = 0;
    // The folder picker opened at `initialFolder`; true with the chosen folder when the user
    // chose one, false when cancelled.
    virtual bool PickFolder(const QString& initialFolder, const QString& title, const QString& description,
                            QString& folder) = 0;
    // The HTML pop-up dialog with the local page; true only when the user accepts it.
    virtual bool AcceptPage(const QString& title, const QString& pagePath) = 0;
};

// What the settings need of the post store when the data folder moves.
class PostStoreFolderLink {
public:
    virtual ~PostStoreFolderLink() = default;
    // Closes the post database, so its files can move; false refuses the move.
    virtual bool ReleaseDatabase() = 0;
    // The post folder in use from now on, where the database is opened again: the new folder
    // after a move, the old one after a move that failed.
    virtual void ChannelSetPath(const QString& postFolder) = 0;
};
