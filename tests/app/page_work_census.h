#pragma once
// Counts the program's own work for a page shown in a web tab, as calls on the window's thread:
// the engine's signals of the tab's page that the program handles (titles, addresses, loads,
// icons, hovered links), repaints of the program's widgets, and the timers of its widgets and
// views. The engine's own objects (the page, the widgets and scene graph inside a web view, the
// pump of its tasks) and the test's own (the driver's timer, which has no parent) are left out, so
// the count is what the program adds to what the engine does for the page.

#include "platform/browser_view.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QMetaObject>
#include <QString>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <algorithm>
#include <utility>
#include <vector>

namespace apptest {

class PageWorkCensus : public QObject {
public:
    PageWorkCensus() { qApp->installEventFilter(this); }
    ~PageWorkCensus() override
    {
        qApp->removeEventFilter(this);
        Unwatch();
    }

    // Counts from now on, for the page `view` shows (its signals), until Stop.
    void Start(platform::BrowserView* view)
    {
        Unwatch();
        counts_.clear();
        total_ = 0;
        counting_ = true;
        QWebEnginePage* page = view->page();
        const auto count = [this](const char* what) {
            return [this, what] { Note(QString::fromLatin1(what)); };
        };
        links_ = {
            connect(page, &QWebEnginePage::titleChanged, this, count("page title")),
            connect(page, &QWebEnginePage::urlChanged, this, count("page address")),
            connect(page, &QWebEnginePage::loadStarted, this, count("page load started")),
            connect(page, &QWebEnginePage::loadFinished, this, count("page load finished")),
            connect(page, &QWebEnginePage::iconUrlChanged, this, count("page icon")),
            connect(page, &QWebEnginePage::linkHovered, this, count("page hovered link")),
        };
    }
    void Stop()
    {
        counting_ = false;
        Unwatch();
    }
    qint64 Total() const { return total_; }
    // The kinds counted, most first, as "kind=count".
    QStringList Kinds() const
    {
        std::vector<std::pair<qint64, QString>> kinds;
        for (auto it = counts_.constBegin(); it != counts_.constEnd(); ++it)
            kinds.emplace_back(it.value(), it.key());
        std::sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        QStringList out;
        for (const auto& [n, kind] : kinds)
            out << QStringLiteral("%1=%2").arg(kind).arg(n);
        return out;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!counting_)
            return false;
        if (event->type() == QEvent::Paint && !OfTheEngine(watched))
            Note(QStringLiteral("paint of ") + QLatin1String(watched->metaObject()->className()));
        else if (event->type() == QEvent::Timer && IsProgramTimer(watched))
            Note(QStringLiteral("timer of ") + QLatin1String(watched->parent()->metaObject()->className()));
        return false;
    }

private:
    void Note(const QString& kind)
    {
        ++counts_[kind];
        ++total_;
    }
    void Unwatch()
    {
        for (const QMetaObject::Connection& link : links_)
            disconnect(link);
        links_.clear();
    }
    // Whether `object` belongs to the engine: its page, or what a web view holds (its widgets, its
    // scene graph); the view itself is the program's.
    static bool OfTheEngine(const QObject* object)
    {
        for (const QObject* o = object; o != nullptr; o = o->parent()) {
            if (qobject_cast<const QWebEnginePage*>(o) != nullptr)
                return true;
            if (o != object && qobject_cast<const QWebEngineView*>(o) != nullptr)
                return true;
        }
        return false;
    }
    // A timer of the program's widgets and views (a view's title and completion timers among
    // them).
    static bool IsProgramTimer(const QObject* watched)
    {
        if (qobject_cast<const QTimer*>(watched) == nullptr)
            return false;
        const QObject* owner = watched->parent();
        return owner != nullptr && owner->isWidgetType() && !OfTheEngine(owner);
    }

    bool counting_ = false;
    std::vector<QMetaObject::Connection> links_;
    QHash<QString, qint64> counts_;
    qint64 total_ = 0;
};

}  // namespace apptest
