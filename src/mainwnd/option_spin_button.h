#pragma once
// COptionSpinButton: the up-down arrows beside a number field. Each press steps the field's
// number by one within the range and writes it into the field; the upper half counts up, the
// lower half down, as do the arrow keys while the button has the focus.

#include <QWidget>

class QLineEdit;

class COptionSpinButton : public QWidget {
public:
    explicit COptionSpinButton(QWidget* parent = nullptr);

    void SetBuddy(QLineEdit* buddy) { m_pBuddy = buddy; }
    QLineEdit* Buddy() const { return m_pBuddy; }
    void SetRange(int low, int high);
    int Low() const { return m_nLow; }
    int High() const { return m_nHigh; }

    // Steps the buddy's number by `delta` (its number below the range counts as the low end).
    void Step(int delta);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLineEdit* m_pBuddy = nullptr;
    int m_nLow = 0;
    int m_nHigh = 100;
};
