// The engine's new-window requests: a page from the web gets none by its script alone; one that the
// view's owner leaves to the view becomes a window of its own that takes the size and place the
// page's script asked for.
#include "platform/browser_view.h"
#include "platform/paths.h"
#include "support/browser_engine_setup.h"

#include "support/http_test_server.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QWebEnginePage>

#include <optional>

namespace {

using vexo::test::kEngineSetUp;

// The visible top-level view (other than `opener`) that shows `url`, or null.
platform::BrowserView* OpenedWindow(const platform::BrowserView& opener, const QString& url)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* view = dynamic_cast<platform::BrowserView*>(window);
        if (view != nullptr && view != &opener && view->isVisible() && view->LocationUrl() == url)
            return view;
    }
    return nullptr;
}

TEST(BrowserViewWindows, ScriptWindowGetsTheSizeAndPlaceItAskedFor)
{
    vexo::test::HttpTestServer server;
    ASSERT_TRUE(server.isListening());
    server.setReply("/opener.html",
                    vexo::test::HttpReply::Ok("<html><body>opener</body></html>", "text/html"));
    server.setReply("/sized.html", vexo::test::HttpReply::Ok("<html><body>sized</body></html>", "text/html"));
    server.setReply("/plain.html", vexo::test::HttpReply::Ok("<html><body>plain</body></html>", "text/html"));

    platform::BrowserView opener;
    opener.resize(400, 300);
    opener.show();
    bool loaded = false;
    QObject::connect(opener.page(), &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
    const auto open = [&](const QString& url) {
        loaded = false;
        opener.Navigate(url);
        return vexo::test::WaitUntil([&] { return loaded; }, 30000);
    };

    // A page from the web opens no window by its script alone (only for the user's click or key).
    ASSERT_TRUE(open(server.url(QStringLiteral("/opener.html"))));
    std::optional<QVariant> refused;
    opener.RunScript(
        QStringLiteral("window.open('%1') === null").arg(server.url(QStringLiteral("/plain.html"))),
        [&](const QVariant& result) { refused = result; });
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return refused.has_value(); }, 30000));
    EXPECT_EQ(*refused, QVariant(true));

    // A page of the program opens its windows; its host decides what becomes of them.
    const QString programPage = platform::TempFolder() + QStringLiteral("~vexo_window_opener.html");
    QFile file(programPage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html><body>program opener</body></html>");
    file.close();
    ASSERT_TRUE(open(QUrl::fromLocalFile(programPage).toString()));

    struct Case {
        const char* path;
        const char* features;
        QSize size;
        QPoint place;  // (-1, -1): wherever the desktop puts it
    };
    const Case cases[] = {
        {"/sized.html", "width=300,height=200,top=50,left=60", QSize(300, 200), QPoint(60, 50)},
        {"/plain.html", "", QSize(800, 600), QPoint(-1, -1)},
    };
    for (const Case& c : cases) {
        const QString url = server.url(QString::fromLatin1(c.path));
        opener.RunScript(
            // A name of its own per window: a closed window's name may still be known to the
            // engine for a moment, and opening by that name would reuse it instead of a new window.
            QStringLiteral("window.open('%1', '%2', '%3'); 1")
                .arg(url, QString::fromLatin1(c.path + 1).section(u'.', 0, 0),
                     QString::fromLatin1(c.features)),
            nullptr);
        ASSERT_TRUE(vexo::test::WaitUntil([&] { return OpenedWindow(opener, url) != nullptr; }, 30000))
            << c.path;
        QPointer<platform::BrowserView> window = OpenedWindow(opener, url);
        EXPECT_EQ(window->size(), c.size) << c.path;
        if (c.place.x() >= 0) {
            EXPECT_EQ(window->pos(), c.place) << c.path;
        }
        window->close();  // deletes itself
        EXPECT_TRUE(vexo::test::WaitUntil([&] { return window.isNull(); }, 10000)) << c.path;
    }
}

}  // namespace
