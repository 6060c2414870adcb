#pragma once
// The rich tooltip: a never-activated pop-up showing HTML-like markup (tables, line breaks,
// headings, bold, alignment blocks, a centred rule, icons by resource number, links) in a
// bordered box with rounded corners, a background colour, a maximum width and show/hide delays.
// Tools are child widgets of the owner; before a tool's tip shows, the owner may supply the text
// through WM_NOTIFY with code UDM_TOOLTIP_DISPLAY. A help balloon can be shown at any point.
//
// Markup: <table><tr><td>, <br>, <h1>..<h6>, <b>, <i>, <u>, <center>, <left>, <right>,
// <hr color=#RRGGBB>, <a>, <icon idres=N width=W height=H> (other icon attributes are accepted
// and have no effect); text outside tags is plain text.

#include "platform/colour_ref.h"
#include "platform/message_types.h"
#include "platform/window.h"

#include <QHash>
#include <QPointer>
#include <QTextDocument>
#include <QTimer>

// The display notification: lParam points at NM_PPTOOLTIP_DISPLAY.
constexpr platform::UINT UDM_TOOLTIP_DISPLAY = 0x464;

struct PPTOOLTIP_INFO {
    int nIDTool = 0;
    QWidget* tool = nullptr;
    QString sTooltip;  // the owner may replace it
};

struct NM_PPTOOLTIP_DISPLAY {
    platform::NotifyHeader hdr;
    QPoint* pt = nullptr;  // where the tip shows (screen); the owner may move it
    PPTOOLTIP_INFO* ti = nullptr;
};

// Delay kinds.
constexpr int PPTOOLTIP_TIME_INITIAL = 3;
constexpr int PPTOOLTIP_TIME_AUTOPOP = 2;

class CPPToolTip : public platform::Window {
public:
    CPPToolTip();
    ~CPPToolTip() override;

    // Over `owner`: it receives the display notifications.
    bool Create(QWidget* owner);

    void AddTool(QWidget* tool, const QString& text, int id = 0);
    void UpdateTipText(const QString& text, QWidget* tool);
    QString GetToolText(QWidget* tool) const;
    void RemoveTool(QWidget* tool);

    void SetColorBk(platform::COLORREF colour);
    void SetBorder(platform::COLORREF colour, int cx, int cy);
    void SetCornerEllipse(int cx, int cy);
    void SetMaxTipWidth(int width);
    void SetDelayTime(int kind, int ms);
    int GetDelayTime(int kind) const;
    void SetNotify(bool notify) { notify_ = notify; }

    // The warning balloon: the text at a screen point, shown at once.
    void ShowHelpTooltip(const QPoint& screenPoint, const QString& markup);
    // Shows the tip of a tool now (what the initial delay leads to).
    void ShowToolTip(QWidget* tool, const QPoint& screenPoint);
    void HideTooltip();

    // The markup as Qt rich text, icons as "res:N" images.
    static QString ToRichText(const QString& markup);
    // The document a text lays out into at the tooltip's maximum width.
    const QTextDocument& Document() const { return document_; }
    QString ShownText() const { return shown_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Layout(const QString& markup);

    QPointer<QWidget> owner_;
    struct Tool {
        int id = 0;
        QString text;
    };
    QHash<QWidget*, Tool> tools_;
    platform::COLORREF bk_ = platform::RGB(255, 255, 225);
    platform::COLORREF border_ = platform::RGB(0, 0, 0);
    int borderX_ = 1;
    int borderY_ = 1;
    int cornerX_ = 0;
    int cornerY_ = 0;
    int maxWidth_ = 0;
    int initialMs_ = 500;
    int autopopMs_ = 5000;
    bool notify_ = true;
    QTextDocument document_;
    QString shown_;
    QTimer showTimer_;
    QTimer hideTimer_;
    QPointer<QWidget> pendingTool_;
    QPoint pendingPoint_;
};
