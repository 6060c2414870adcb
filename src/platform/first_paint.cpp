#include "platform/first_paint.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <utility>
#include <vector>

namespace platform {

namespace {

// Watches one window for its paint, for every callback waiting on it (in the order they were
// asked for). A child of the window, so it goes with it.
class FirstPaintWatch : public QObject {
public:
    explicit FirstPaintWatch(QWidget* window) : QObject(window) { window->installEventFilter(this); }

    bool fired() const { return fired_; }

    void add(QObject* context, std::function<void()> callback)
    {
        waiting_.push_back({context, std::move(callback)});
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            fired_ = true;
            // Queued: the paint under way (children included) ends before the callbacks run.
            for (Waiting& w : waiting_)
                if (w.context)
                    QTimer::singleShot(0, w.context.data(), std::move(w.callback));
            waiting_.clear();
            // Not deleted here: the paint event is still on its way through the filters.
            deleteLater();
        }
        return false;
    }

private:
    struct Waiting {
        QPointer<QObject> context;
        std::function<void()> callback;
    };
    std::vector<Waiting> waiting_;
    bool fired_ = false;
};

}  // namespace

void RunAfterFirstPaint(QWidget* window, QObject* context, std::function<void()> callback)
{
    if (window == nullptr || context == nullptr || !callback)
        return;
    FirstPaintWatch* watch = nullptr;
    for (QObject* child : window->children()) {
        auto* w = dynamic_cast<FirstPaintWatch*>(child);
        if (w != nullptr && !w->fired())
            watch = w;
    }
    if (watch == nullptr)
        watch = new FirstPaintWatch(window);
    watch->add(context, std::move(callback));
}

}  // namespace platform
