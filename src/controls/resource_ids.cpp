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
    {IDB_MAINSKIN, "Bitmaps/MainSkin.bmp"},
    {IDB_BUTTONS, "Bitmaps/Buttons.bmp"},
    {IDB_CUSTOMDLG, "Bitmaps/CustomDlg.bmp"},
    {IDB_EXPLORBAR, "Bitmaps/ExplorBar.bmp"},
    {IDB_LISTCTRL, "Bitmaps/ListCtrl.bmp"},
    {IDB_LOGIN, "Bitmaps/Login.bmp"},
    {IDB_MESSAGEBOX, "Bitmaps/MessageBox.bmp"},
    {IDB_REPOSITORY, "Bitmaps/Repository.bmp"},
    {IDB_SEARCHBTN, "Bitmaps/SearchBtn.bmp"},
    {IDB_SPLITTER, "Bitmaps/Splitter.bmp"},
    {IDB_TABCTRL, "Bitmaps/TabCtrl.bmp"},
    {IDB_TRAYICON, "Bitmaps/TrayIcon.bmp"},
    {IDB_ENABLEEXPAND, "Bitmaps/EnableExpand.bmp"},
    {IDB_NOTIFY, "Bitmaps/Notify.bmp"},
    {IDB_NEWPOST_POPUP, "Bitmaps/NewPostPopup.bmp"},
};

}  // namespace

QString ResourceFileName(int id)
{
    const auto found = std::lower_bound(std::begin(kResources), std::end(kResources), id,
                                        [](const ResourceFile& r, int value) { return r.id < value; });
    if (found == std::end(kResources) || found->id != id)
        return QString();
    return QString::fromLatin1(found->file);
}

QString ResourcePath(int id)
{
    const QString file = ResourceFileName(id);
    return file.isEmpty() ? QString() : platform::ResourceFolder() + file;
}

const int* ResourceIds(int* count)
{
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
