#pragma once
// CRSSURL and its companion functions: walks a folder tree for Internet-shortcut files (".url") on
// a worker thread, counts them, reads each one's address and reports progress to a window:
//   0x812C  wParam the number of shortcut files found (after the counting walk)
//   0x812D  the walk has finished
//   0x812E  wParam the number of addresses taken from one file
// The state is program-wide: one walk at a time. Taking addresses out of a shortcut's text is
// left undecided, so the address reader adds none and the collected list stays empty.

#include "platform/message_types.h"

#include <QString>
#include <QStringList>

constexpr platform::UINT WM_VEXO_URLCOUNT = 0x812C;
constexpr platform::UINT WM_VEXO_URLDONE = 0x812D;
constexpr platform::UINT WM_VEXO_URLADDED = 0x812E;

class CRSSURL {
public:
    CRSSURL() = default;
    virtual ~CRSSURL() = default;
};

void SetNotifyWnd(platform::WindowHandle window);
// False for an empty path or while a walk runs. A path with a scheme ("…://…") is read as an
// address itself instead of being walked.
bool StartTravel(const QString& path);
bool IsTraveling();
// Waits for a finished walk's thread and forgets it.
void CloseTravelHandle();
bool GetCollectedUrls(QStringList& out, bool clear);
bool PopCollectedUrl(QString& out, bool& more, bool remove);

namespace shortcut_walker {
// One walk over `path` (a folder, or a ".url" file): the number of shortcut files; when collecting,
// each file's address goes to the address reader and `added` receives the addresses it took.
int Walk(const QString& path, bool counting, int* added = nullptr);
// The "URL" value of section "InternetShortcut" of a shortcut file (at most 100 characters); only
// the file's first kShortcutReadLimit bytes are read.
constexpr qint64 kShortcutReadLimit = 64 * 1024;
QString ReadShortcutUrl(const QString& file);
QString ShortcutUrlFromText(const QByteArray& bytes);
// The address reader: the number of addresses it added to the list (none, see above).
int ReadAddresses(const QString& text);
}  // namespace shortcut_walker
