/*
 * Maps resource numbers to picture files through one constant table. ResourceFileName searches the
 * table and yields a path relative to the resource folder, ResourcePath puts the folder in front
 * of it, and ResourceIds hands out the numbers alone. The search is a binary one, so a new entry
 * has to go in at its place by number.
 */
#include "controls/resource_ids.h"

#include "platform/paths.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

struct ResourceFile {
    int id;
    const char* file;
};

// Sorted by number.
constexpr ResourceFile kResources[] = {
    {IDR_MAINFRAME, "Icons/VEXO.ico"},
    {IDB_ENCLOSURE_FILE, "Bitmaps/EnclosureFile.bmp"},
    {IDB_ENCLOSURE_VIDEO, "Bitmaps/EnclosureVideo.bmp"},
    {IDB_ENCLOSURE_AUDIO, "Bitmaps/EnclosureAudio.bmp"},
    {IDB_MAINSKIN, "Skins/Default/MainSkin.bmp"},
    {IDB_BUTTONS, "Skins/Default/Buttons.bmp"},
    {IDB_CUSTOMDLG, "Skins/Default/CustomDlg.bmp"},
    {IDB_EXPLORBAR, "Skins/Default/ExplorBar.bmp"},
    {IDB_LISTCTRL, "Skins/Default/ListCtrl.bmp"},
    {IDB_LOGIN, "Skins/Default/Login.bmp"},
    {IDB_MESSAGEBOX, "Skins/Default/MessageBox.bmp"},
    {IDB_REPOSITORY, "Skins/Default/Repository.bmp"},
    {IDB_SEARCHBTN, "Skins/Default/SearchBtn.bmp"},
    {IDB_SPLITTER, "Skins/Default/Splitter.bmp"},
    {IDB_TABCTRL, "Skins/Default/TabCtrl.bmp"},
    {IDB_TRAYICON, "Skins/Default/TrayIcon.bmp"},
    {IDB_ENABLEEXPAND, "Skins/Default/EnableExpand.bmp"},
    {IDB_MENU_CHECK, "Bitmaps/MenuCheck.bmp"},
    {IDB_CORNER_LOGO, "Bitmaps/CornerLogo.bmp"},
    {IDB_NOTIFY, "Skins/Default/Notify.bmp"},
    {IDB_TIP_CLOSE, "Bitmaps/TipClose.bmp"},
    {IDB_TIP_NOTICE, "Bitmaps/TipNotice.bmp"},
    {IDB_COMBO_BUTTON, "Bitmaps/ComboButton.bmp"},
    {IDB_BUSY_OVERLAYS, "Bitmaps/BusyOverlays.bmp"},
    {IDB_BUSY_FRAME, "Bitmaps/BusyFrame.bmp"},
    {IDB_NEWPOST_POPUP, "Bitmaps/NewPostPopup.bmp"},
};

}  // namespace

QString ResourceFileName(int id)
{
    // Finds the first entry whose number is not below id. For 706 that is the entry for 708, so
    // the number is compared again before it counts as a match; above 755 the search ends past the
    // table.
    const auto found = std::lower_bound(std::begin(kResources), std::end(kResources), id,
                                        [](const ResourceFile& r, int value) { return r.id < value; });
    if (found == std::end(kResources) || found->id != id)
        return QString();
    return QString::fromLatin1(found->file);
}

QString ResourcePath(int id)
{
    const QString file = ResourceFileName(id);
    // An unknown number gives an empty string here too, not the bare folder.
    return file.isEmpty() ? QString() : platform::ResourceFolder() + file;
}

const int* ResourceIds(int* count)
{
    // Built on the first call and kept until the program ends, so the returned pointer stays valid
    // and the caller must not free it.
    static const auto ids = [] {
        std::array<int, std::size(kResources)> list{};
        for (size_t i = 0; i < std::size(kResources); ++i)
            list[i] = kResources[i].id;
        return list;
    }();
    if (count != nullptr)
        *count = static_cast<int>(ids.size());
    return ids.data();
}
