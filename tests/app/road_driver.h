#pragma once
// Plays the user beside a program that runs in a child of the test executable: named steps run
// one after the other on the program's own event loop, each polled until it says it is done. The
// report file names the step the driver waits at (with what the step last saw), and holds "ready"
// once every step is done. Before the main window exists a start-up notice (the language one on a
// desktop whose locale the program has no table for) is answered as a user would, with its button.

#include "controls/vexo_message_box.h"
#include "running_main_window.h"

#include <QApplication>
#include <QFile>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

namespace apptest {

class RoadDriver {
public:
    // A step: true once done; `seen` tells what it saw when not.
    using Step = std::function<bool(QString& seen)>;

    explicit RoadDriver(QString report) : report_(std::move(report))
    {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    }
    void Add(const QString& name, Step step) { steps_.push_back({name, std::move(step)}); }
    void Start() { timer_.start(); }

private:
    void Tick()
    {
        if (RunningMainWindow() == nullptr) {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (auto* box = dynamic_cast<CVexoMessageBox*>(window); box != nullptr && box->isVisible())
                    box->OnButton(0);
            }
            Write(QStringLiteral("waiting for the main window"));
            return;
        }
        while (next_ < steps_.size()) {
            QString seen;
            if (!steps_[next_].second(seen)) {
                Write(QStringLiteral("step '%1': %2").arg(steps_[next_].first, seen));
                return;
            }
            ++next_;
        }
        Write(QStringLiteral("ready"));
    }
    void Write(const QString& text)
    {
        if (text == last_)
            return;
        last_ = text;
        QFile file(report_);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text.toUtf8());
    }

    QString report_;
    QTimer timer_;
    std::vector<std::pair<QString, Step>> steps_;
    size_t next_ = 0;
    QString last_;
};

}  // namespace apptest
