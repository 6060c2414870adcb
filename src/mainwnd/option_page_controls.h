#pragma once
// Small pieces the notification, style, start-page and sync pages build their controls from:
// digits-only number fields, the floor a field takes when it loses the focus, the skinned images
// of their small buttons and the common header and rows.

class CSkinButton;
class COptionPage;
class QLabel;
class QLineEdit;
class QWidget;

// A field that takes digits only, at most `maxChars` of them.
QLineEdit* CreateNumberField(QWidget* parent, int id, int maxChars);

// A number below `minimum` becomes `minimum`: what a number field shows after it loses the focus.
int RaiseToMinimum(int value, int minimum);

// Gives a skinned button the four state images of skin parts first .. first + 3 (normal, hover,
// pressed, disabled) at 25 by 25 pixels, with no text and a focus rectangle.
void SetBrowseButtonImages(CSkinButton& button, int firstPart);

// The working left edge of a page, the indent of a section's controls and the common row height.
namespace option_layout {
constexpr int kLeft = 3;
constexpr int kIndent = 5;
constexpr int kRowHeight = 18;
constexpr int kRowGap = 5;
constexpr int kSectionGap = 10;
constexpr int kFirstSectionGap = 15;
constexpr int kBrowseSize = 25;
}  // namespace option_layout

// Places the page header at the top left in the page's bold font (the page's width minus 10,
// 18 high) and answers its bottom.
int PlacePageHeader(COptionPage* page, QLabel* header);
