// The raw side of bench_program_start: a Qt 6 window of the main window's size and nothing else,
// linked to Qt Widgets alone, so its start loads none of the program's libraries. It writes
// "painted" on the standard output once the window's first paint is done, and ends.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* window) : window_(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::Paint) {
            window_->removeEventFilter(this);
            // Reported once the paint itself is done.
            QTimer::singleShot(0, [] {
                std::printf("painted\n");
                std::fflush(stdout);
                QApplication::quit();
            });
        }
        return false;
    }

private:
    QWidget* window_;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1000, 720);
    FirstPaint watch(&window);
    window.show();
    return QApplication::exec();
}
