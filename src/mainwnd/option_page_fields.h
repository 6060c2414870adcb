#pragma once
// What the option pages share beyond their base: reading their fields with the checks a dialog
// field gets (a whole number within bounds, a text within its length; a failed check shows the
// program's message naming the bounds and puts the focus on the field), the look of their
// labels and check boxes, the folder button, and what the fields ask of the desktop.

#include <QFont>
#include <QString>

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

// What the pages' fields ask of the desktop: showing a failed check's message, and a folder the
// user picks. The pages take it by construction.
class IOptionFieldDesktop {
public:
    virtual ~IOptionFieldDesktop() = default;
    virtual void ShowFieldMessage(const QString& text) = 0;
    // Picks a folder, starting at `initial`, with `title` above the tree; true with `chosen` set
    // when the user chose one.
    virtual bool PickFolder(QWidget* parent, const QString& initial, const QString& title,
                            QString& chosen) = 0;
};

// The program's: its message box with the exclamation icon, its folder picker.
class COptionFieldDesktop : public IOptionFieldDesktop {
public:
    void ShowFieldMessage(const QString& text) override;
    bool PickFolder(QWidget* parent, const QString& initial, const QString& title, QString& chosen) override;
};

// Reads a field; on a failed check shows the message through `desktop`, focuses the field and
// returns false with `value` unchanged.
bool ReadIntField(IOptionFieldDesktop& desktop, QLineEdit* field, int low, int high, int& value);
bool ReadUIntField(IOptionFieldDesktop& desktop, QLineEdit* field, unsigned low, unsigned high,
                   unsigned& value);
bool ReadTextField(IOptionFieldDesktop& desktop, QLineEdit* field, int maxChars, QString& value);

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

// A chosen folder as its field shows it: with the folder separator at its end.
QString FolderWithSeparator(const QString& path);
