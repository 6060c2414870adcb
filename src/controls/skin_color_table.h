#pragma once
// The 66 named colours every skinned window draws with. A skin may override any of them in its
// "skin_color.txt" (lines "key = R,G,B"); colours the file does not name keep their built-in
// values. Slots hold COLORREF values (0x00BBGGRR).

#include "platform/colour_ref.h"

#include <QByteArray>
#include <QString>
#include <array>

// Slot numbers (SkinColor) of the colour table, in the order of the file's keys.
enum SkinColor {
    SC_GROUP_SEL_TEXT = 0,
    SC_GROUP_UNSEL_TEXT,
    SC_GROUP_UNSEL_UNREAD0_TEXT,
    SC_CHANNEL_SEL_TEXT,
    SC_CHANNEL_UNSEL_TEXT,
    SC_CHANNEL_UNSEL_UNREAD0_TEXT,
    SC_UNREAD_COUNT_SEL_TEXT,
    SC_UNREAD_COUNT_UNSEL_TEXT,
    SC_TAB_SEL_TEXT,
    SC_TAB_UNSEL_TEXT,
    SC_LISTHEADER_SEL_TEXT,
    SC_LIST_SEL_TEXT,
    SC_LIST_UNSEL_UNREAD_TEXT,
    SC_LIST_UNSEL_READ_TEXT,
    SC_LIST_PROGRESS_YET_TEXT,
    SC_LIST_PROGRESS_ALREADY_TEXT,
    SC_DOWNLOAD_BTN_ENABLE_TEXT,
    SC_DOWNLOAD_BTN_DISABLE_TEXT,
    SC_AUTH_TEXT,
    SC_COMMON_SYSTEM_TITLE_TEXT,
    SC_OPML_IMPORT_TITLE_TEXT,
    SC_LOGIN_TITLE_TEXT,
    SC_COMMON_SYSTEM1_TEXT,
    SC_COMMON_SYSTEM2_TEXT,
    SC_CONFIG_MENU_UNSEL_TEXT,
    SC_CONFIG_MENU_SEL_TEXT,
    SC_PROPERTIES_TITLE_TEXT,
    SC_PROPERTIES_REGISTER_TEXT,
    SC_PROPERTIES_REGISTER2_TEXT,
    SC_STATUS_TEXT,
    SC_RECOMMEND_PREFIX_TEXT,
    SC_RECOMMEND_KEYWORD_TEXT,
    SC_SEARCH_INPUT_TEXT,
    SC_STATUS_NETWORK_TEXT,
    SC_MENU_TEXT,
    SC_MENU_TEXT_SEL,
    SC_MENU_TEXT_GRAY,
    SC_NOTIFIER_SETTING,
    SC_NOTIFIER_SETTING_SEL,
    SC_NOTIFIER_TEXT,
    SC_NOTIFIER_TEXT_SEL,
    SC_CHANNEL_UNSEL_BG,
    SC_CHANNEL_SEL_BG,
    SC_CHANNEL_SEL_NOFOCUS_BG,
    SC_TREE_BG,
    SC_LIST_LINE_ODD_BG,
    SC_LIST_LINE_EVEN_BG,
    SC_LIST_LINE_SEL_BG,
    SC_LIST_LINE_SEL_NOFOCUS_BG,
    SC_CONFIG_MENU_UNSEL_BG,
    SC_CONFIG_MENU_SEL_BG,
    SC_SPLITTER_BG,
    SC_COMMON_OUTLINE,
    SC_LIST_UNSEL_LINE,
    SC_LIST_SEL_LINE,
    SC_LIST_SEL_NOFOCUS_LINE,
    SC_RECOMMEND_KEYWORD_BG,
    SC_RECOMMEND_DIVIDER_LINE,
    SC_ENCLIST_OUTLINE,
    SC_LIST_HEADER_LINE,
    SC_CUSTOMDLG_BACKGROUND,
    SC_CUSTOMDLG_DOTLINE,
    SC_MENU_BG,
    SC_MENU_BG_SEL,
    SC_MENU_BG_SEL_OUT,
    SC_MENU_BG_SPLIT,
    SC_COUNT
};
static_assert(SC_COUNT == 66);

// The colour file's name inside a skin folder.
inline constexpr char kSkinColorFileName[] = "skin_color.txt";

class CSkinColorTable {
public:
    CSkinColorTable();  // every slot holds its built-in value
    virtual ~CSkinColorTable() = default;

    // Every slot gets its built-in value.
    void ResetDefaults();

    // Reads the folder's "skin_color.txt" (the folder text ends with '/'; the file name matches
    // without regard to case). True when the file was opened and read, even when no line set a
    // colour; then every slot the file does not name holds its built-in value. False, with the
    // slots untouched, when the folder is "Default" (nothing is read) or the file cannot be
    // opened.
    bool LoadFile(const QString& folder);

    // Applies the file's bytes as LoadFile does after opening it: resets every slot, then sets
    // those the lines name.
    void LoadBytes(const QByteArray& bytes);

    platform::COLORREF GetColor(int slot) const { return slots_[static_cast<size_t>(slot)]; }

    // The key of a slot ("tree_bg"), or nullptr; and the slot of a key, or -1.
    static const char* KeyOfSlot(int slot);
    static int SlotOfKey(const QByteArray& key);
    // The built-in colour of a slot.
    static platform::COLORREF DefaultColor(int slot);

    // "R,G,B" (blanks ignored) as a colour; -1 (as an unsigned value) for an empty text or a
    // text that does not hold three numbers.
    static platform::COLORREF ParseColorText(const QString& text);

private:
    std::array<platform::COLORREF, SC_COUNT> slots_{};
};
