/*
 * Keeps one colour per slot of a skin: a fixed table gives each slot its key name and default, and
 * a text file overrides some of them. LoadFile finds and reads the file and hands its bytes to
 * LoadBytes, which resets every slot, cuts each line into key and value, and stores the values
 * that parse. A line with an unknown key or a bad value changes nothing, so its slot keeps the
 * colour it had. ParseColorText runs a single colour text through the same value parser.
 */
#include "controls/skin_color_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using platform::COLORREF;
using platform::RGB;

namespace {

struct ColorKey {
    const char* key;
    COLORREF colour;
};

// The position in this table is the slot number, so the order must match the SC_ constants. An
// extra entry does not compile, while a missing one would leave a null key and colour 0 at the
// end.
constexpr ColorKey kKeys[SC_COUNT] = {
    {"group_sel_text", RGB(255, 255, 255)},
    {"group_unsel_text", RGB(78, 121, 141)},
    {"group_unsel_unread0_text", RGB(134, 134, 134)},
    {"channel_sel_text", RGB(255, 255, 255)},
    {"channel_unsel_text", RGB(51, 51, 51)},
    {"channel_unsel_unread0_text", RGB(134, 134, 134)},
    {"unread_count_sel_text", RGB(255, 255, 255)},
    {"unread_count_unsel_text", RGB(0, 0, 0)},
    {"tab_sel_text", RGB(7, 74, 114)},
    {"tab_unsel_text", RGB(49, 104, 136)},
    {"listheader_sel_text", RGB(7, 84, 114)},
    {"list_sel_text", RGB(255, 255, 255)},
    {"list_unsel_unread_text", RGB(51, 51, 51)},
    {"list_unsel_read_text", RGB(134, 134, 134)},
    {"list_progress_yet_text", RGB(131, 131, 131)},
    {"list_progress_already_text", RGB(255, 255, 255)},
    {"download_btn_enable_text", RGB(69, 69, 69)},
    {"download_btn_disable_text", RGB(153, 153, 153)},
    {"auth_text", RGB(29, 125, 215)},
    {"common_system_title_text", RGB(255, 255, 255)},
    {"opml_import_title_text", RGB(0, 0, 0)},
    {"login_title_text", RGB(51, 116, 154)},
    {"common_system1_text", RGB(0, 0, 0)},
    {"common_system2_text", RGB(130, 130, 130)},
    {"config_menu_unsel_text", RGB(69, 69, 69)},
    {"config_menu_sel_text", RGB(0, 30, 183)},
    {"properties_title_text", RGB(0, 0, 0)},
    {"properties_register_text", RGB(222, 0, 0)},
    {"properties_register2_text", RGB(0, 0, 0)},
    {"status_text", RGB(155, 185, 204)},
    {"recommend_prefix_text", RGB(49, 104, 136)},
    {"recommend_keyword_text", RGB(255, 255, 255)},
    {"search_input_text", RGB(62, 79, 100)},
    {"status_network_text", RGB(255, 255, 255)},
    {"menu_text", RGB(0, 0, 0)},
    {"menu_text_sel", RGB(255, 255, 255)},
    {"menu_text_gray", RGB(198, 198, 198)},
    {"notifier_setting", RGB(78, 121, 141)},
    {"notifier_setting_sel", RGB(38, 83, 104)},
    {"notifier_text", RGB(51, 51, 51)},
    {"notifier_text_sel", RGB(78, 121, 141)},
    {"channel_unsel_bg", RGB(248, 248, 248)},
    {"channel_sel_bg", RGB(96, 136, 211)},
    {"channel_sel_nofocus_bg", RGB(178, 207, 242)},
    {"tree_bg", RGB(240, 246, 250)},
    {"list_line_odd_bg", RGB(245, 251, 255)},
    {"list_line_even_bg", RGB(225, 237, 244)},
    {"list_line_sel_bg", RGB(96, 136, 185)},
    {"list_line_sel_nofocus_bg", RGB(155, 181, 211)},
    {"config_menu_unsel_bg", RGB(243, 243, 243)},
    {"config_menu_sel_bg", RGB(229, 229, 229)},
    {"splitter_bg", RGB(100, 148, 176)},
    {"common_outline", RGB(93, 131, 154)},
    {"list_unsel_line", RGB(211, 223, 230)},
    {"list_sel_line", RGB(103, 141, 195)},
    {"list_sel_nofocus_line", RGB(211, 223, 246)},
    {"recommend_keyword_bg", RGB(49, 104, 136)},
    {"recommend_divider_line", RGB(69, 129, 165)},
    {"enclist_outline", RGB(185, 185, 185)},
    {"list_header_line", RGB(182, 200, 211)},
    {"customdlg_background", RGB(248, 248, 248)},
    {"customdlg_dotline", RGB(167, 195, 211)},
    {"menu_bg", RGB(255, 255, 255)},
    {"menu_bg_sel", RGB(178, 207, 242)},
    {"menu_bg_sel_out", RGB(166, 195, 230)},
    {"menu_bg_split", RGB(166, 195, 230)},
};

// The value part of a line: numbers separated by ','; every other byte is skipped. False when
// fewer than three numbers stand before the end or a ',' follows no digit.
bool ParseValue(const QByteArray& text, COLORREF& colour)
{
    int numbers[3] = {0, 0, 0};
    int found = 0;
    QByteArray digits;
    // The added comma closes the last number in the same branch as the others. For "7,74,114" the
    // three commas store 7, 74 and 114; "7,74" stops at two and fails, and "7,,114" fails at the
    // empty number.
    const QByteArray value = text + ',';
    for (const char c : value) {
        if (c >= '0' && c <= '9') {
            digits.append(c);
        } else if (c == ',') {
            if (digits.isEmpty())
                return false;
            // Only the low byte of a number counts (256 gives 0, 300 gives 44), at any length.
            unsigned number = 0;
            // Wrapping at 32 bits leaves the low byte right, because 2^32 is a multiple of 256.
            for (const char d : digits)
                number = (number * 10 + static_cast<unsigned>(d - '0')) & 0xFFFFFFFFu;
            numbers[found++] = static_cast<int>(number & 0xFF);
            digits.clear();
            // Ends the loop before a fourth number could be written past the array; text after the
            // third is ignored.
            if (found == 3)
                break;
        }
    }
    if (found < 3)
        return false;
    colour = RGB(numbers[0], numbers[1], numbers[2]);
    return true;
}

}  // namespace

CSkinColorTable::CSkinColorTable()
{
    ResetDefaults();
}

void CSkinColorTable::ResetDefaults()
{
    for (int i = 0; i < SC_COUNT; ++i)
        slots_[static_cast<size_t>(i)] = kKeys[i].colour;
}

const char* CSkinColorTable::KeyOfSlot(int slot)
{
    return slot >= 0 && slot < SC_COUNT ? kKeys[slot].key : nullptr;
}

int CSkinColorTable::SlotOfKey(const QByteArray& key)
{
    // The match is exact, case included. An empty key, as before the first '=' of a file, finds
    // nothing and gives -1.
    for (int i = 0; i < SC_COUNT; ++i) {
        if (key == kKeys[i].key)
            return i;
    }
    return -1;
}

COLORREF CSkinColorTable::DefaultColor(int slot)
{
    return slot >= 0 && slot < SC_COUNT ? kKeys[slot].colour : 0;
}

bool CSkinColorTable::LoadFile(const QString& folder)
{
    if (folder == QStringLiteral("Default"))
        return false;
    QString path = folder + QLatin1String(kSkinColorFileName);
    if (!QFileInfo::exists(path)) {
        // Skins come from other systems: the file name matches whatever its case.
        const QFileInfo prefix(folder + QStringLiteral("x"));
        const QDir dir(prefix.absolutePath());
        // The x gives the path a last part even when folder ends in a separator, and chopped(1)
        // takes it off again: "skins/blue/" searches in skins/blue with nothing before the file
        // name, "skins/blue" searches in skins for names starting with blue.
        const QString want = prefix.fileName().chopped(1) + QLatin1String(kSkinColorFileName);
        const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : names) {
            if (name.compare(want, Qt::CaseInsensitive) == 0) {
                path = dir.filePath(name);
                break;
            }
        }
    }
    QFile file(path);
    // A colour file is a few kilobytes; anything far larger is not one.
    constexpr qint64 kMaxColorFileBytes = 1 << 20;
    // Every false return comes before LoadBytes, so a missing or oversized file leaves the current
    // colours in place.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxColorFileBytes)
        return false;
    LoadBytes(file.read(kMaxColorFileBytes));
    return true;
}

void CSkinColorTable::LoadBytes(const QByteArray& bytes)
{
    ResetDefaults();
    QByteArray key;
    QByteArray gathered;
    qsizetype pos = 0;
    const qsizetype size = bytes.size();
    while (pos < size) {
        gathered.clear();
        bool comment = false;
        while (pos < size) {
            const char c = bytes[pos++];
            if (c == '\n')
                break;
            if (comment)
                continue;
            // One '/' or '@' is enough to start a comment, so neither can be part of a key or
            // value.
            if (c == '/' || c == '@') {
                comment = true;
            } else if (c == ' ' || c == '\r' || c == '\t') {
                // Blanks fall out wherever they stand.
            } else if (c == '=') {
                key = gathered;
                gathered.clear();
            } else {
                gathered.append(c);
            }
        }
        // The key carries over: a line with a value and no '=' sets the nearest earlier key.
        COLORREF colour = 0;
        const int slot = SlotOfKey(key);
        // A blank or comment line arrives here with the earlier key and nothing gathered;
        // ParseValue rejects that, so the slot keeps its colour. When a key is set twice, the last
        // valid line wins.
        if (slot >= 0 && ParseValue(gathered, colour))
            slots_[static_cast<size_t>(slot)] = colour;
    }
}

COLORREF CSkinColorTable::ParseColorText(const QString& text)
{
    QString compact = text;
    compact.remove(u' ');
    // All bits set marks failure; RGB fills only the low 24 bits, so no parsed colour equals it.
    if (compact.isEmpty())
        return static_cast<COLORREF>(-1);
    COLORREF colour = 0;
    if (!ParseValue(compact.toLatin1(), colour))
        return static_cast<COLORREF>(-1);
    return colour;
}
