#pragma once
// What the option pages share beyond their base: reading their fields with the checks a dialog
// field gets (a whole number within bounds, a text within its length; a failed check shows the
// program's message naming the bounds and puts the focus on the field), the look of their
// labels and check boxes, the folder button and the folder picker it opens.

#include <QFont>
#include <QString>

#include <functional>

class CSkinButton;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QRadioButton;
class QLineEdit;
class QWidget;

// Messages of a failed field check.
constexpr int IDS_FIELD_PARSE_INT = 61712;   // "정수를 입력하십시오."
constexpr int IDS_FIELD_INT_RANGE = 61714;   // "%1와(과) %2 사이의 정수를 입력하십시오."
constexpr int IDS_FIELD_MAX_CHARS = 61716;   // "%1 이하의 문자를 입력하십시오."
constexpr int IDS_FIELD_PARSE_UINT = 61719;  // "양의 정수를 입력하십시오."

// A whole number as a dialog field holds it: blanks around it, an optional sign ('-' only for a
// signed number), decimal digits, and a value the type can hold. False for anything else.
bool ParseFieldInt(const QString& text, int& value);
bool ParseFieldUInt(const QString& text, unsigned& value);

// The message texts with their numbers filled in.
QString FieldRangeMessage(long long low, long long high);
QString FieldMaxCharsMessage(int limit);

// Shows a failed check's message. By default the program's message box with the exclamation
// icon; tests put a recorder here. Returns the handler it replaces.
using FieldMessageHandler = std::function<void(const QString& text)>;
FieldMessageHandler SetFieldMessageHandler(FieldMessageHandler handler);

// Reads a field; on a failed check shows the message, focuses the field and returns false with
// `value` unchanged.
bool ReadIntField(QLineEdit* field, int low, int high, int& value);
bool ReadUIntField(QLineEdit* field, unsigned low, unsigned high, unsigned& value);
bool ReadTextField(QLineEdit* field, int maxChars, QString& value);

// A number for a field that only shows digits: the leading digits of the text, 0 when none.
int FieldLeadingNumber(const QString& text);

// The fonts of the page templates: their own dialog font for plain controls.
QFont OptionDialogFont();

// Colours as the pages paint them: the header and section labels in "common_system1_text",
// every other label, check box and radio button in "common_system2_text", all over the page's
// background.
void StyleOptionTitle(QWidget* label);
void StyleOptionText(QWidget* control);

// A label, check box or radio button of a page with its control id as its object name, in the
// templates' font and the colours above.
QLabel* MakeOptionTitle(QWidget* page, int id, const QString& text, const QFont& font);
QLabel* MakeOptionLabel(QWidget* page, int id, const QString& text);
QCheckBox* MakeOptionCheck(QWidget* page, int id, const QString& text);
QRadioButton* MakeOptionRadio(QWidget* page, int id, const QString& text);
QLineEdit* MakeOptionEdit(QWidget* page, int id);
// The width a check box or radio button needs for its text, at least `minimum`.
int ButtonWidthFor(QAbstractButton* button, int minimum);

// The 25 by 25 "P" button of a folder field: skin parts 48 to 51, no text, focus rectangle.
void SetupFolderButton(CSkinButton& button);

// Picks a folder, starting at `initial`, with `title` above the tree; true with `chosen` set when
// the user chose one. The default is the program's folder picker; tests replace it.
using FolderPicker =
    std::function<bool(QWidget* parent, const QString& initial, const QString& title, QString& chosen)>;
FolderPicker SetFolderPicker(FolderPicker picker);
bool PickFolder(QWidget* parent, const QString& initial, const QString& title, QString& chosen);

// A chosen folder as its field shows it: with the folder separator at its end.
QString FolderWithSeparator(const QString& path);
