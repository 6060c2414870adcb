#pragma once
// The program's message box: a skinned modal dialog with the system box's kind of type word
// (button set in the low four bits, icon in the next four), "Yes All" and "No All" buttons and an
// optional "don't show again" check box. The rest of the program uses it only through
// VexoMessageBox and VexoMessageBoxCheck.

#include "controls/skin_dialog.h"

#include <QPointer>
#include <array>
#include <functional>

class QCheckBox;

// Button sets (bits 0-3).
constexpr unsigned VMB_OK = 0;
constexpr unsigned VMB_OKCANCEL = 1;
constexpr unsigned VMB_YESNOCANCEL = 3;
constexpr unsigned VMB_YESNO = 4;
constexpr unsigned VMB_YESYESALLNONOALL = 6;
constexpr unsigned VMB_YESYESALLNO = 7;
constexpr unsigned VMB_YESNONOALL = 8;
// Icons (bits 4-7).
constexpr unsigned VMB_ICONSTOP = 0x10;
constexpr unsigned VMB_ICONQUESTION = 0x20;
constexpr unsigned VMB_ICONEXCLAMATION = 0x30;
constexpr unsigned VMB_ICONINFORMATION = 0x40;
// Shows check box 1171.
constexpr unsigned VMB_DONTSHOWAGAIN = 0x10000000;
// A question the user did not start: letter keys do not press its buttons, so a word being typed
// into another window cannot answer it (Enter still presses the default button).
constexpr unsigned VMB_NOLETTERKEYS = 0x20000000;

// Results besides IDOK and IDCANCEL; 0 means closed without a button.
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDYESALL = 20;
constexpr int IDNOALL = 21;

constexpr unsigned IDD_VEXO_MESSAGEBOX = 528;
constexpr int IDC_MSGBOX_DONTSHOW = 1171;
constexpr int IDC_MSGBOX_BUTTON1 = 10001;

// The message box's layout numbers.
namespace msgbox {
constexpr int kMargin = 21;
constexpr int kTextTop = 40;
constexpr int kButtonWidth = 73;
constexpr int kButtonHeight = 25;
constexpr int kButtonStep = 83;
constexpr int kLineSpacing = 2;
constexpr platform::COLORREF kBackground = platform::RGB(248, 248, 248);

// One button of a type: its text, its first skin part (normal, hover, pressed, disabled follow)
// and its result.
struct ButtonSpec {
    const char* text;
    int firstPart;
    int result;
};
// The buttons a type shows (count into *count, at most 4).
const ButtonSpec* ButtonsOfType(unsigned type, int* count);
// The least right edge of the text rectangle for a type (0: none).
int MinimumTextRight(unsigned type);
// The skin part of the icon bits (type & 0xF0); -1 for none.
int IconPartOfType(unsigned type);
// The 0-based button a letter key presses for a type; -1 when the letter does nothing.
int ButtonOfKey(unsigned type, QChar letter);

// A character of a wrapped text as the reader sees it (a grapheme cluster: a surrogate pair, a
// letter with its marks, an emoji sequence): where it lies in the text and how wide it is drawn.
struct TextCluster {
    int start = 0;
    int length = 0;
    int width = 0;
};
// One line of a wrapped text: the characters drawn on it and its width (theirs added up, as each
// is drawn where the one before it ends).
struct TextLine {
    QList<TextCluster> clusters;
    int width = 0;
};
// Breaks the text into lines no wider than `width`, `advance` giving the width of one character:
// at each carriage return and line feed (or line feed), and where a line would get too wide,
// before the word that does not fit (a word wider than a whole line is broken where it reaches the
// edge, never inside a character). Blanks where a line ends, blanks at the start of a line the
// wrap began, and one blank right after a line break are not drawn; a wrap never gives an empty
// line (only line breaks in the text do).
QList<TextLine> WrapText(const QString& text, int width, const std::function<int(QStringView)>& advance);
// The default caption of a box given none: every box says whose it is.
inline constexpr char16_t kDefaultCaption[] = u"VEXO";
}  // namespace msgbox

class CVexoMessageBox : public CSkinDialog {
public:
    CVexoMessageBox(const QString& text, unsigned type, QWidget* parent, const QString& title,
                    int defaultButton);
    ~CVexoMessageBox() override;

    // Runs the box modally and returns the stored result (0 when closed without a button).
    int DoModal() override;

    int Result() const { return m_nResult; }
    bool CheckState() const { return m_bCheck; }
    const QRect& TextRect() const { return m_rcText; }
    int LineCount() const { return m_nLineCount; }
    int ButtonCount() const;
    CSkinButton* Button(int index);
    QCheckBox* CheckBox() const { return m_pCheck; }
    int DefaultButton() const { return m_nDefaultButton; }

    void MeasureText();
    void SetupImages();
    // The button handlers: store the button's result, take over the check state, end the box.
    void OnButton(int index);

    // Where each character of the text goes (for painting), one line centred in the text
    // rectangle, more lines from its left edge: characters not drawn are left out.
    struct Glyph {
        QString text;
        QPoint at;
        int width = 0;
    };
    QList<Glyph> LayoutCharacters() const;

    const platform::MessageMap* messageMap() const override;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnPaintContent(platform::DeviceContext& dc) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LayoutButtons();
    // The screen area the box opens in; it never gets wider than that and is moved inside it.
    QRect ScreenArea() const;
    void KeepOnScreen();
    void OnButtonCommand(platform::UINT id);
    bool HandleKey(QKeyEvent* event);

    QCheckBox* m_pCheck = nullptr;
    bool m_bCheck = false;
    std::array<CSkinButton*, 4> m_buttons{};
    std::array<int, 4> m_results{};
    QString m_strText;
    QFont m_fontText;
    QRect m_rcText;
    CBitmap m_bmpIcon;
    unsigned m_nType;
    int m_nResult = 0;
    QSize m_sizeText;
    int m_nLineSpacing = msgbox::kLineSpacing;
    int m_nLineCount = 1;
    // The lines of the text as it was last measured; painting draws them.
    QList<msgbox::TextLine> m_lines;
    int m_nDefaultButton = 0;
    QPointer<QWidget> m_pFocusWnd;
};

int VexoMessageBox(const QString& text, unsigned type = VMB_OK, int defaultButton = 0);
int VexoMessageBox(const QString& text, const QString& title, unsigned type = VMB_OK, int defaultButton = 0);
// Shows the check box and stores its final state (1 ticked, 0 not) through `checked`.
int VexoMessageBoxCheck(const QString& text, const QString& title, unsigned type, int* checked,
                        int defaultButton = 0);
