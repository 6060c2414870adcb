#pragma once
// Small pieces the option pages build their controls from: digits-only number fields with an
// up-down button beside them, reading such a field with the dialog's range check and message,
// the floor a field takes when it loses the focus, and the skin's text colours of page texts.

#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;
class QToolButton;

// An up-down button bound to a number field (its buddy): each step sets the field to its number
// plus or minus one, kept within the range. The user's steps call the step handler.
class COptionSpinButton : public QWidget {
public:
    COptionSpinButton(QWidget* parent, int id);

    void SetBuddy(QLineEdit* buddy) { m_pBuddy = buddy; }
    QLineEdit* Buddy() const { return m_pBuddy; }
    void SetRange(int lower, int upper);
    int Lower() const { return m_nLower; }
    int Upper() const { return m_nUpper; }
    int controlId() const { return m_nId; }
    void SetStepHandler(std::function<void()> handler) { m_onStep = std::move(handler); }

    // One step up (+1) or down (-1), as a click on the matching half does.
    void Step(int direction);

    QToolButton* UpButton() const { return m_pUp; }
    QToolButton* DownButton() const { return m_pDown; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int m_nId;
    int m_nLower = 0;
    int m_nUpper = 100;
    QLineEdit* m_pBuddy = nullptr;
    QToolButton* m_pUp;
    QToolButton* m_pDown;
    std::function<void()> m_onStep;
};

// A field that takes digits only, at most `maxChars` of them.
QLineEdit* CreateNumberField(QWidget* parent, int id, int maxChars);

// The field's number, or `fallback` when its text is empty or not a number.
int FieldNumber(const QLineEdit* field, int fallback);

// A number below `minimum` becomes `minimum`: what a number field shows after it loses the focus.
int RaiseToMinimum(int value, int minimum);

// Reads a number field at apply time. An unreadable text or a number outside lower..upper shows
// the message of the program's string table (61712 or 61714 with the bounds), puts the focus on
// the field and answers false.
bool ReadNumberField(QLineEdit* field, int lower, int upper, int* value);

// Gives a page text the skin's colour: the page header and section labels in one, every other
// text (check boxes and radio buttons included) in the other.
void SetPageTextColour(QWidget* text, bool headerOrSection);

class CSkinButton;
class COptionPage;
class QLabel;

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
