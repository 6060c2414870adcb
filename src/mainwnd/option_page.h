#pragma once
// COptionPage: the common base of the options dialog's pages. A page is a child dialog that
// shows one group of settings; it reads them in Load, marks itself modified from its controls'
// change notifications (SetModified, which tells the dialog) and writes them back in Apply.
// The base also carries the drawing every page shares: the dotted line under the header, the
// frames around edit fields and the rules after section labels.

#include "platform/message_types.h"
#include "platform/window.h"

#include <QFont>
#include <QList>
#include <QPen>
#include <QPoint>
#include <QRect>

class QLabel;
class QPainter;

// Sent to the page's parent (wParam = the page) when the page has initialised.
constexpr platform::UINT WM_VEXO_OPTIONPAGEINIT = 0x8178;
// Sent to the page's parent when a value on the page changed.
constexpr platform::UINT WM_VEXO_OPTIONMODIFIED = 0x8179;

class COptionPage : public platform::Dialog {
public:
    COptionPage(unsigned templateId, QWidget* parent);
    ~COptionPage() override;

    // Makes the page a hidden child of `parent` at its top left and runs its set-up once.
    bool Create(QWidget* parent);

    // Writes the page's values back; false keeps the dialog open. The base stores nothing.
    virtual bool Apply();
    // Reads the settings into the page's controls; the base reads nothing.
    virtual void Load() {}
    // Draws the header line, the edit frames and the section rules.
    virtual void DrawHeader(QPainter& painter);

    // Marks the page changed and tells the parent dialog.
    void SetModified();
    bool IsModified() const { return m_bModified != 0; }
    bool IsInitialised() const { return m_bInitialised != 0; }

    // Moves the label to (rect left, rect top) at its text width and `height`, and notes where
    // the rule after it starts.
    void AddSectionLabel(QLabel* label, const QRect& rect, int height);
    // Frames every edit field one pixel outside its rectangle with the painter's pen.
    void DrawEditFrames(QPainter& painter);

    int PageIndex() const { return m_nPageIndex; }
    void SetPageIndex(int index) { m_nPageIndex = index; }
    unsigned TemplateId() const { return m_nTemplateId; }
    const QString& ListName() const { return m_strListName; }
    const QString& Title() const { return m_strTitle; }
    void SetListName(const QString& name) { m_strListName = name; }
    void SetTitle(const QString& title) { m_strTitle = title; }
    const QList<QPoint>& RulePoints() const { return m_ptRules; }
    const QFont& BoldFont() const { return m_fontBold; }
    const QFont& NormalFont() const { return m_fontNormal; }
    const QFont& LightFont() const { return m_fontLight; }

protected:
    virtual bool OnInitDialog();
    // A page's own change of state clears its flag once stored.
    void ClearModified() { m_bModified = 0; }
    void ClearRules() { m_ptRules.clear(); }

    // Places the page's controls for its size; called on every resize once the page is set up.
    virtual void Layout() {}

    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    int m_bModified = 0;
    int m_bInitialised = 0;
    int m_nPageIndex = -1;
    unsigned m_nTemplateId;
    QString m_strListName;
    QString m_strTitle;
    QFont m_fontBold;
    QFont m_fontNormal;
    QFont m_fontLight;
    QPen m_penGrey;
    QPen m_penDot;
    QPen m_penRule;
    QColor m_clrBackground;
    QList<QPoint> m_ptRules;
};

// Moves the window to the rectangle its text needs with word wrapping in `font`, starting at
// `rect` (its width bounds the lines).
void FitWindowToText(QWidget* window, const QFont& font, const QRect& rect);
