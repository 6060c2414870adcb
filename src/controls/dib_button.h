#pragma once
// A button whose four state pictures (normal, pressed, mouse-over, disabled) are BMP files, drawn
// with a key colour (pure green by default) left transparent; the picture moves by one pixel down
// and right while the button is pressed, the caption sits 2 pixels below the centre and the focus
// frame 3 pixels inside the button.

#include "controls/dib_file.h"
#include "platform/window_base.h"

#include <QAbstractButton>
#include <memory>

class CDibButton : public QAbstractButton, public platform::WindowBase {
public:
    explicit CDibButton(QWidget* parent = nullptr);
    ~CDibButton() override;

    // The four pictures and their size. A missing (empty) path takes the previous argument's:
    // pressed from normal, mouse-over from pressed, disabled from mouse-over. Redraws.
    void SetImages(const QString& normal, const QString& pressed, const QString& hover,
                   const QString& disabled, int width, int height);
    void SetFlat(bool flat)
    {
        flat_ = flat;
        update();
    }
    void ShowText(bool show)
    {
        showText_ = show;
        update();
    }
    void SetDrawBorder(bool border)
    {
        border_ = border;
        update();
    }
    void SetTextColor(platform::COLORREF colour)
    {
        textColour_ = colour;
        update();
    }
    bool IsMouseOver() const { return mouseOver_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    const CDibFile* CurrentImage() const;

    std::unique_ptr<CDibFile> normal_;
    std::unique_ptr<CDibFile> pressed_;
    std::unique_ptr<CDibFile> hover_;
    std::unique_ptr<CDibFile> disabled_;
    QSize imageSize_;
    platform::COLORREF key_ = platform::RGB(0, 255, 0);
    platform::COLORREF textColour_ = platform::RGB(0, 0, 0);
    bool flat_ = true;
    bool showText_ = true;
    bool border_ = true;
    bool mouseOver_ = false;
};
