#pragma once
// The look the channel pick dialogs share (the OPML export and the synchronisation pick): the check
// tree's rows and font, the skinned OK and Cancel buttons whose images carry their words, the mark
// bitmap, and the prompt line's font and colours.
//
// User-interface thread only.

#include "controls/skin_bitmap.h"

class CChannelCheckTree;
class CSkinButton;
class QFont;
class QLabel;
class QString;

// The buttons' size in the skin's images.
constexpr int kPickButtonWidth = 73;
constexpr int kPickButtonHeight = 25;

// Rows of the check tree's height in its bold font, no horizontal scrolling; the buttons' skin
// images; a copy of the skin's mark into `mark`.
void SetUpPickDialogParts(CChannelCheckTree& tree, CSkinButton& ok, CSkinButton& cancel, CBitmap& mark);
// The prompt's text in `font` on the dialogs' static background, in the skin's title colour.
void SetPickPrompt(QLabel* prompt, const QFont& font, const QString& text);
// The buttons draw their images only (no words over them) and show a focus rectangle.
void SetPickButtonsImageOnly(CSkinButton& ok, CSkinButton& cancel);
