/*
 * Reads and checks the option pages' input fields and builds their labels, boxes and edits in a
 * common look. The Read functions parse or measure the text, report a failed check through
 * IOptionFieldDesktop and write the caller's value after the checks have passed. The Make
 * functions create a child of the page, named by its control id, and leave its placement to the
 * page. COptionFieldDesktop answers the desktop calls with the program's message box and folder
 * dialog.
 */
#include "mainwnd/option_page_fields.h"

#include "controls/skin_button.h"
#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "controls/vexo_message_box.h"
#include "core/language_strings.h"
#include "mainwnd/folder_dialog.h"
#include "platform/colour_ref.h"
#include "platform/font.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QRadioButton>

#include <algorithm>
#include <limits>

namespace {

void ShowFieldMessage(IOptionFieldDesktop& desktop, QLineEdit* field, const QString& text)
{
    desktop.ShowFieldMessage(text);
    if (field != nullptr) {
        field->setFocus(Qt::OtherFocusReason);
        // With the whole text selected, the user's next typing replaces the refused value.
        field->selectAll();
    }
}

// Sign and digits of a number text; false when there are none or anything else is in it.
bool SplitNumber(const QString& text, bool allowMinus, bool& negative, QString& digits)
{
    // Blanks are dropped at the ends only: " -12 " gives negative and "12", while "1 2" or a lone
    // "+" fails. The outputs may already be written when this returns false.
    const QString trimmed = text.trimmed();
    int at = 0;
    negative = false;
    if (at < trimmed.size() && (trimmed[at] == QLatin1Char('+') || trimmed[at] == QLatin1Char('-'))) {
        negative = trimmed[at] == QLatin1Char('-');
        if (negative && !allowMinus)
            return false;
        ++at;
    }
    digits = trimmed.mid(at);
    if (digits.isEmpty())
        return false;
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// The text of an enabled control in the skin's first system colour, of a disabled one in its
// second (grey), so grey tells the user a setting cannot be changed now.
void StyleWith(QWidget* control, int enabledSlot, int disabledSlot)
{
    if (control == nullptr)
        return;
    // Starting from the control's own palette keeps the colour roles that are not set below.
    QPalette palette = control->palette();
    for (const auto& [group, slot] :
         {std::pair{QPalette::Active, enabledSlot}, std::pair{QPalette::Inactive, enabledSlot},
          std::pair{QPalette::Disabled, disabledSlot}}) {
        const QColor text = SkinQColor(slot);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Text, text);
    }
    control->setPalette(palette);
    // The page's own background shows through.
    control->setAutoFillBackground(false);
    control->setAttribute(Qt::WA_TranslucentBackground, false);
}

}  // namespace

bool ParseFieldInt(const QString& text, int& value)
{
    bool negative = false;
    QString digits;
    if (!SplitNumber(text, true, negative, digits))
        return false;
    bool ok = false;
    const qlonglong magnitude = digits.toLongLong(&ok);
    if (!ok)
        return false;
    // The sign is applied in 64 bits, so -2147483648 passes although its magnitude does not fit an
    // int. Digits too long even for 64 bits have already failed in toLongLong.
    const qlonglong signedValue = negative ? -magnitude : magnitude;
    if (signedValue < std::numeric_limits<int>::min() || signedValue > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(signedValue);
    return true;
}

bool ParseFieldUInt(const QString& text, unsigned& value)
{
    bool negative = false;
    QString digits;
    if (!SplitNumber(text, false, negative, digits))
        return false;
    bool ok = false;
    const qulonglong number = digits.toULongLong(&ok);
    // 4294967295 is the largest value accepted where unsigned has 32 bits. Any minus sign, even in
    // "-0", was refused by SplitNumber.
    if (!ok || number > std::numeric_limits<unsigned>::max())
        return false;
    value = static_cast<unsigned>(number);
    return true;
}

QString FieldRangeMessage(long long low, long long high)
{
    // Each arg call fills the lowest numbered marker left, so low goes to %1 and high to %2.
    return LoadLangString(IDS_FIELD_INT_RANGE).arg(low).arg(high);
}

QString FieldMaxCharsMessage(int limit)
{
    return LoadLangString(IDS_FIELD_MAX_CHARS).arg(limit);
}

namespace {

// Both number fields read alike: a text that is no number of the kind, or a number out of range,
// is shown to the user on the field and nothing is stored.
template <typename Number, typename Parse>
bool ReadNumberField(IOptionFieldDesktop& desktop, QLineEdit* field, Number low, Number high, Number& value,
                     Parse parse, int parseMessage)
{
    if (field == nullptr)
        return false;
    Number number = 0;
    // A number too big for the type fails here, not at the range check: "3000000000" in an int
    // field brings the parse message, without the bounds.
    if (!parse(field->text(), number)) {
        ShowFieldMessage(desktop, field, LoadLangString(parseMessage));
        return false;
    }
    // Both bounds are allowed values. With 1 to 100, the text "100" is stored and "101" brings the
    // message naming 1 and 100.
    if (number < low || number > high) {
        ShowFieldMessage(desktop, field, FieldRangeMessage(low, high));
        return false;
    }
    value = number;
    return true;
}

}  // namespace

bool ReadIntField(IOptionFieldDesktop& desktop, QLineEdit* field, int low, int high, int& value)
{
    return ReadNumberField(desktop, field, low, high, value, ParseFieldInt, IDS_FIELD_PARSE_INT);
}

bool ReadUIntField(IOptionFieldDesktop& desktop, QLineEdit* field, unsigned low, unsigned high,
                   unsigned& value)
{
    return ReadNumberField(desktop, field, low, high, value, ParseFieldUInt, IDS_FIELD_PARSE_UINT);
}

bool ReadTextField(IOptionFieldDesktop& desktop, QLineEdit* field, int maxChars, QString& value)
{
    if (field == nullptr)
        return false;
    const QString text = field->text();
    // size() counts UTF-16 units, so a character outside the basic plane counts as two. The text
    // is neither trimmed nor cut, and exactly maxChars still passes.
    if (text.size() > maxChars) {
        ShowFieldMessage(desktop, field, FieldMaxCharsMessage(maxChars));
        return false;
    }
    value = text;
    return true;
}

int FieldLeadingNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    long long number = 0;
    for (const QChar c : trimmed) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        number = number * 10 + (c.unicode() - '0');
        // Checking after each digit keeps the sum far below the 64-bit limit however long the text
        // is. "120px" gives 120, "-5" gives 0 because the sign ends the scan, and "99999999999"
        // gives the int maximum.
        if (number > std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();
    }
    return static_cast<int>(number);
}

QFont OptionDialogFont()
{
    // The templates' own font: 9 points of the Korean system face.
    return platform::CreateFont(12, platform::FW_NORMAL, QStringLiteral("굴림"));
}

void StyleOptionTitle(QWidget* label)
{
    StyleWith(label, SC_COMMON_SYSTEM1_TEXT, SC_COMMON_SYSTEM2_TEXT);
}

void StyleOptionText(QWidget* control)
{
    // Uses the same two colour slots as StyleOptionTitle, so titles and other controls match in
    // both the enabled and the disabled state.
    StyleWith(control, SC_COMMON_SYSTEM1_TEXT, SC_COMMON_SYSTEM2_TEXT);
}

QLabel* MakeOptionTitle(QWidget* page, int id, const QString& text, const QFont& font)
{
    auto* label = new QLabel(text, page);
    // The decimal id is the object name, so a control can be found with findChild and the id as
    // text.
    label->setObjectName(QString::number(id));
    label->setFont(font);
    StyleOptionTitle(label);
    return label;
}

QLabel* MakeOptionLabel(QWidget* page, int id, const QString& text)
{
    auto* label = new QLabel(text, page);
    label->setObjectName(QString::number(id));
    label->setFont(OptionDialogFont());
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    StyleOptionText(label);
    return label;
}

QCheckBox* MakeOptionCheck(QWidget* page, int id, const QString& text)
{
    auto* box = new QCheckBox(text, page);
    box->setObjectName(QString::number(id));
    box->setFont(OptionDialogFont());
    StyleOptionText(box);
    return box;
}

QRadioButton* MakeOptionRadio(QWidget* page, int id, const QString& text)
{
    auto* radio = new QRadioButton(text, page);
    radio->setObjectName(QString::number(id));
    radio->setFont(OptionDialogFont());
    StyleOptionText(radio);
    return radio;
}

QLineEdit* MakeOptionEdit(QWidget* page, int id)
{
    // The parent must be the page itself, because DrawEditFrames looks at direct children only and
    // would leave a nested field without a frame.
    auto* edit = new QLineEdit(page);
    edit->setObjectName(QString::number(id));
    edit->setFont(OptionDialogFont());
    // The page draws the field's frame itself.
    edit->setFrame(false);
    return edit;
}

int ButtonWidthFor(QAbstractButton* button, int minimum)
{
    if (button == nullptr)
        return minimum;
    // The size hint covers the indicator as well as the text. A hint of 140 gives 140 for a
    // minimum of 0 and 200 for a minimum of 200.
    return std::max(minimum, button->sizeHint().width());
}

// The button's size and position are not set here; the page's layout gives them.
void SetupFolderButton(CSkinButton& button)
{
    CSkinManager* skin = GetSkinManager();
    // Skin parts: normal, hover, pressed, disabled.
    button.SetNormalBitmap(skin->GetPart(48));
    button.SetHoverBitmap(skin->GetPart(49));
    button.SetPressedBitmap(skin->GetPart(50));
    button.SetDisabledBitmap(skin->GetPart(51));
    button.ShowText(false);
    button.SetFocusRect(true, 0);
}

void COptionFieldDesktop::ShowFieldMessage(const QString& text)
{
    VexoMessageBox(text, VMB_OK | VMB_ICONEXCLAMATION);
}

bool COptionFieldDesktop::PickFolder(QWidget* parent, const QString& initial, const QString& title,
                                     QString& chosen)
{
    CFolderDialog dialog;
    dialog.m_strInitialFolder = initial;
    // The window names the folder being chosen, as the line above the tree does.
    dialog.m_strCaption = title;
    dialog.m_strTitle = title;
    // Any result but 1 counts as no choice and leaves chosen as the caller passed it.
    if (dialog.DoModal(parent) != 1)
        return false;
    chosen = dialog.ChosenPath();
    return true;
}

QString FolderWithSeparator(const QString& path)
{
    // Only a forward slash counts as the separator: "C:/data" becomes "C:/data/", "C:/data/" stays
    // as it is, and an empty path becomes "/".
    if (path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}
