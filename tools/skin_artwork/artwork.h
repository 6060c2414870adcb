#pragma once
// The pictures of the built-in skin and of a second colour scheme: every skin bitmap at the size
// of its built-in bitmap, drawn part by part at the part table's rectangles, magenta (0xFF00FF)
// where a part is see-through.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

struct Palette {
    QString name;
    QColor accent;       // caption, selected items, filled progress
    QColor accentDark;   // frames, pressed states
    QColor accentLight;  // hover states, tool bands
    QColor accentPale;   // light bands, unselected headers
    QColor window;       // dialog and menu background
    QColor panel;        // tree and pane background
    QColor outline;      // common outline
    QColor text;         // dark text and glyphs
    QColor textOnAccent;
    QColor disabled;      // disabled background
    QColor disabledText;  // disabled text and glyphs
    QColor stop;          // stop and close marks
    QColor notice;        // exclamation, new-post marks
    QColor good;          // confirmation marks
};

Palette DefaultPalette();
Palette ForestPalette();

// The bitmap of a skin source (skin_parts.h) in the palette; null for the logos.
QImage DrawSkinSource(int source, const Palette& palette);
// The left logo of the sample skin.
QImage DrawLogo(const Palette& palette);
// The enclosure list's cell icons: 1 file, 2 audio, 3 video (16 × 16, magenta see-through).
QImage DrawEnclosureIcon(int type, const Palette& palette);
// The menus' two 9 × 9 check marks (unselected, selected) on magenta.
QImage DrawMenuCheckMarks(const Palette& palette);
// The rich tooltip's close mark (16 × 16) and notice sign (32 × 32) on magenta.
QImage DrawTipClose(const Palette& palette);
QImage DrawTipNotice(const Palette& palette);
// The search box's drop button: two 16 × 16 cells (normal, pressed) on magenta.
QImage DrawComboButton(const Palette& palette);
// The main window's busy window: its rounded panel (264 x 168 on the key colour), the eleven
// 122 x 10 progress strips under one another (122 x 110), and the frame's corner logo (94 x 14).
QImage DrawBusyFrame(const Palette& palette);
QImage DrawBusyOverlays(const Palette& palette);
QImage DrawCornerLogo(const Palette& palette);
// The program's main icon at 16 or 32 pixels (with alpha).
QImage DrawMainIcon(int side, const Palette& palette);
// An icon file holding the pictures (32-bit images with their AND masks).
QByteArray IconFile(const QList<QImage>& images);
// "skin_color.txt": every key of the colour table with the palette's colours (the built-in
// values for the default palette).
QByteArray ColorFileText(const Palette& palette, bool builtIn);
