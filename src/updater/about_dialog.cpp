/*
 * Builds a fixed-size box with an icon, two lines of text and one button, placing everything in
 * dialog units that are scaled to pixels.
 */
#include "updater/about_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace {
constexpr double kUnit = 1.5;  // pixels of one dialog unit
QRect Units(int x, int y, int w, int h)
{
    return QRect(qRound(x * kUnit), qRound(y * kUnit), qRound(w * kUnit), qRound(h * kUnit));
}
}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("KWVelgrade 정보"));
    // 235 by 55 units are 352.5 by 82.5 pixels, which qRound takes up to 353 by 83.
    setFixedSize(Units(0, 0, 235, 55).size());
    auto* icon = new QLabel(this);
    icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    icon->setGeometry(Units(11, 17, 21, 21));
    auto* name = new QLabel(QStringLiteral("KWVelgrade 버전 1.0"), this);
    name->setGeometry(Units(40, 10, 119, 8));
    auto* second = new QLabel(QStringLiteral("VEXO 업데이트 프로그램"), this);
    second->setGeometry(Units(40, 25, 119, 8));
    auto* ok = new QPushButton(QStringLiteral("확인"), this);
    ok->setGeometry(Units(178, 7, 50, 14));
    // Enter then presses the button, which closes the dialog with the Accepted result.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
