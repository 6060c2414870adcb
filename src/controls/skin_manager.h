#pragma once
// The skin manager: the single owner of the program's look. It unpacks skin packages, loads a
// skin's bitmap files (each falling back to its built-in bitmap when the skin lacks it), cuts them
// into the 185 part bitmaps of the part table (skin_parts.h), loads the skin's colours, main icon
// and logos, and tells the windows when the skin changed.
//
// Skin paths come in three forms:
//   a package  any path holding ".vkz" after its first character (letter case counts): the
//              package is unpacked into <temp folder>Skins/<skin name>/ and loaded from there;
//   a folder   any other text, used as a prefix of the skin's file names ("…/Skins/Blue/");
//   "Default"  the built-in skin.
//
// Borrowing: callers never free a part bitmap or icon. A part's CBitmap keeps its address for the
// manager's life, but the picture inside is replaced whenever a skin is applied; a window that keeps
// a picture copies it (CopyBitmap) and copies it again on WM_VEXO_SKINCHANGED.
//
// User-interface thread only.

#include "controls/skin_bitmap.h"
#include "controls/skin_color_table.h"
#include "controls/skin_parts.h"
#include "core/program_holder.h"
#include "platform/device_context.h"
#include "platform/message_types.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>
#include <functional>
#include <memory>

// Sent (never posted) to each window of the main window's tree and of the enclosure download
// window's tree after a skin was applied; wParam and lParam are 0. A receiver re-copies the parts
// it keeps, re-reads its colours and repaints.
constexpr platform::UINT WM_VEXO_SKINCHANGED = 0x8258;

// The name of the built-in skin.
inline constexpr char kDefaultSkinName[] = "Default";

class CSkinManager {
public:
    // Cuts the parts that never come from a skin, then applies the current skin path (without
    // broadcast); when that skin cannot be loaded, the built-in skin, and the current skin path
    // becomes "Default" (GetLastError says why).
    CSkinManager();
    // The same after SetSkinPath(skinPath).
    explicit CSkinManager(const QString& skinPath);
    virtual ~CSkinManager();
    CSkinManager(const CSkinManager&) = delete;
    CSkinManager& operator=(const CSkinManager&) = delete;

    // Applies the current skin path; with `broadcast`, then sends WM_VEXO_SKINCHANGED through the
    // windows (SetSkinChangeTargets). Returns false when the skin cannot be loaded: a package that
    // breaks a cap or gives no safe name, a skin without any skin file, a bitmap that is unreadable,
    // too large or too small for its parts. The current skin then stays in place in full, the
    // current skin path goes back to the skin in use, nothing is broadcast, and GetLastError()
    // says why. A bitmap file the skin lacks is not an error: its built-in bitmap stands in.
    bool ApplySkin(bool broadcast);

    // The manager's own bitmap of a part (0-184, not tested); its picture may be empty (part 0,
    // the logos of a skin without them).
    CBitmap* GetPart(int part) { return &parts_[static_cast<size_t>(part)]; }
    // The colour of a slot (SkinColor, 0-65, not tested).
    platform::COLORREF GetColor(int slot) const { return colors_.GetColor(slot); }
    const CSkinColorTable& GetColorTable() const { return colors_; }
    // For the splitter's parts 147 and 148 only: their size into *out; other parts leave it alone.
    void GetPartSize(int part, QSize* out) const;
    // The 16 × 16 and 32 × 32 main icon.
    const QImage& GetSmallIcon() const { return smallIcon_; }
    const QImage& GetLargeIcon() const { return largeIcon_; }
    // Whether parts 167 and 168 come from the current skin.
    bool HasLeftLogo() const { return leftLogo_; }
    bool HasRightLogo() const { return rightLogo_; }

    // Loads the bitmaps, colours and icons of a folder skin (or "Default") and makes them current;
    // false, with nothing changed, when the skin cannot be loaded (see ApplySkin).
    bool LoadSkinFolder(const QString& folder);

    // Why the last ApplySkin or LoadSkinFolder failed; empty after a success.
    QString GetLastError() const { return lastError_; }

    // Sends WM_VEXO_SKINCHANGED to the root window and every window below it, depth first (a
    // window, then the windows inside it, then its next sibling), each exactly once. Windows of
    // their own (dialogs, pop-ups) inside the tree are not entered. A null root does nothing.
    static void BroadcastSkinChanged(platform::WindowHandle root);

    // The progress bar of a list cell, from part 90 (its four 1 × 7 columns: filled end, filled
    // middle, empty middle, empty end), 7 pixels high, centred on the cell, from cell left + 1 to
    // cell right - 1; the first `percent` of it filled.
    void DrawProgress(platform::DeviceContext& dc, const QRect& cell, int percent);

private:
    friend CSkinManager* GetSkinManager();
    // The built-in skin, leaving the current skin path alone.
    struct BuiltInLook {};
    explicit CSkinManager(BuiltInLook);

    struct Staged;
    void CutFixedParts();
    void Init();
    bool StageFolder(const QString& folder, Staged& staged);
    void Commit(Staged& staged);

    CSkinColorTable colors_;
    std::array<CBitmap, kSkinPartCount> parts_;
    QImage smallIcon_;
    QImage largeIcon_;
    bool leftLogo_ = false;
    bool rightLogo_ = false;
    bool applied_ = false;
    QString appliedPath_;
    QString lastError_;
};

// Holds a program's skin manager: the first GetSkinManager makes the manager in it (over the
// current skin path), and it lives until DeleteSkinManager or the holder's end, which both end the
// holder for good. Every program that draws holds one: VEXO's application object for its whole
// life, a test or benchmark program its own. The functions below use the innermost holder alive
// (core/program_holder.h).
class CSkinManagerHolder : public CProgramMadeOnUse<CSkinManager> {};

// The program's one manager, in its holder; the first call creates it. Never null: where no
// holder answers (a program that holds none, or once the program's holder ended by
// DeleteSkinManager at exit), a manager of the built-in skin, the same one for the rest of the
// process.
CSkinManager* GetSkinManager();
// The current skin's colour of `slot`, for the drawing layer and for Qt's widgets; its built-in
// colour in a program that holds no manager.
platform::COLORREF SkinColorRef(int slot);
QColor SkinQColor(int slot);
// Ends the innermost holder and its manager (the application's exit): a later GetSkinManager
// answers an outer holder's manager or the built-in one, and makes no second program manager.
void DeleteSkinManager();

// Replaces the current skin path; nothing is loaded until the next ApplySkin.
void SetSkinPath(const QString& path);
QString GetSkinPath();

// Where a skin change is announced: the main window, then the enclosure download window (its
// accessor creates the window when it does not exist yet). Either may be empty.
void SetSkinChangeTargets(std::function<platform::WindowHandle()> mainWindow,
                          std::function<platform::WindowHandle()> enclosureWindow);

// Whether a skin path names a package: ".vkz" at a position after the first character.
bool IsSkinPackagePath(const QString& path);

// The folder a package with that skin name unpacks into: <private temp folder>Skins/<name>/,
// created 0700 when missing. Empty when the folder cannot be had safely (a link or a folder of
// another user planted under the name).
QString SkinPackageFolder(const QString& skinName);
