// The browser views' cookies read outside the page: the matching rules on their own, the mirror's
// bookkeeping, and the mirror of the real engine profile following cookies set through its store
// and by a page a view loads; and a cookie with an expiry kept by the engine from one run to the next.
#include "platform/browser_cookies.h"
#include "platform/browser_view.h"
#include "support/browser_engine_setup.h"
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

namespace {

using vexo::test::kEngineSetUp;

QNetworkCookie Cookie(const char* name, const char* value, const char* domain, const char* path)
{
    QNetworkCookie cookie(name, value);
    cookie.setDomain(QString::fromLatin1(domain));
    cookie.setPath(QString::fromLatin1(path));
    return cookie;
}

TEST(BrowserCookieMatching, DomainPathSecureAndExpiry)
{
    const QDateTime now = QDateTime(QDate(2026, 12, 15), QTime(3, 0), Qt::UTC);
    enum Expiry { Session, Future, Past, Now };
    struct Case {
        const char* domain;
        const char* path;
        bool secure;
        Expiry expiry;
        const char* url;
        bool matches;
    };
    const Case cases[] = {
        // A host-only cookie goes to its host alone, whatever the letter case.
        {"www.a.test", "/", false, Session, "http://www.a.test/", true},
        {"www.a.test", "/", false, Session, "http://WWW.A.test/page", true},
        {"www.a.test", "/", false, Session, "http://sub.www.a.test/", false},
        {"www.a.test", "/", false, Session, "http://a.test/", false},
        // A domain cookie goes to the domain and every host below it, never to a look-alike.
        {".a.test", "/", false, Session, "http://a.test/", true},
        {".a.test", "/", false, Session, "http://x.y.a.test/z", true},
        {".a.test", "/", false, Session, "http://evila.test/", false},
        {".a.test", "/", false, Session, "http://a.test.evil/", false},
        {".A.Test", "/", false, Session, "http://www.a.test/", true},
        {"", "/", false, Session, "http://a.test/", false},
        {".", "/", false, Session, "http://a.test/", false},
        // The path covers itself and what lies below it, on a '/' boundary.
        {"a.test", "/news", false, Session, "http://a.test/news", true},
        {"a.test", "/news", false, Session, "http://a.test/news/today", true},
        {"a.test", "/news", false, Session, "http://a.test/newsroom", false},
        {"a.test", "/news", false, Session, "http://a.test/", false},
        {"a.test", "/news/", false, Session, "http://a.test/news/a", true},
        {"a.test", "/news/", false, Session, "http://a.test/news", false},
        {"a.test", "", false, Session, "http://a.test/anything", true},
        {"a.test", "/", false, Session, "http://a.test", true},
        // Secure cookies travel over https only; cookies go to web addresses only.
        {"a.test", "/", true, Session, "https://a.test/", true},
        {"a.test", "/", true, Session, "http://a.test/", false},
        {"a.test", "/", false, Session, "https://a.test/", true},
        {"a.test", "/", false, Session, "ftp://a.test/", false},
        {"a.test", "/", false, Session, "file:///a.test/", false},
        {"a.test", "/", false, Session, "not an address", false},
        // An expired cookie is gone; one that lives on still counts.
        {"a.test", "/", false, Future, "http://a.test/", true},
        {"a.test", "/", false, Past, "http://a.test/", false},
        {"a.test", "/", false, Now, "http://a.test/", false},
    };
    for (const Case& c : cases) {
        QNetworkCookie cookie = Cookie("n", "v", c.domain, c.path);
        cookie.setSecure(c.secure);
        if (c.expiry == Future)
            cookie.setExpirationDate(now.addSecs(3600));
        else if (c.expiry == Past)
            cookie.setExpirationDate(now.addSecs(-3600));
        else if (c.expiry == Now)
            cookie.setExpirationDate(now);
        EXPECT_EQ(platform::CookieMatchesUrl(cookie, QUrl(QString::fromLatin1(c.url)), now), c.matches)
            << c.domain << " " << c.path << " " << c.secure << " " << c.expiry << " " << c.url;
    }
}

TEST(BrowserCookieMirror, ReplacesRemovesAndPrefersTheLongestPath)
{
    platform::BrowserCookieMirror mirror;
    mirror.Add(Cookie("seen", "old", "a.test", "/"));
    mirror.Add(Cookie("seen", "yes", "a.test", "/"));  // the same cookie, replaced
    mirror.Add(Cookie("seen", "deep", ".a.test", "/events/"));
    mirror.Add(Cookie("Seen", "other", "a.test", "/"));
    EXPECT_EQ(mirror.Count(), 3);

    struct Case {
        const char* url;
        const char* name;
        const char* cookie;  // null: none
    };
    const Case before[] = {
        {"http://a.test/", "seen", "seen=yes"},
        {"http://a.test/events/x", "seen", "seen=deep"},  // the more specific path wins
        {"http://b.a.test/events/x", "seen", "seen=deep"},
        {"http://b.a.test/", "seen", nullptr},  // the host-only one stays on a.test
        {"http://a.test/", "Seen", "Seen=other"},
        {"http://a.test/", "SEEN", nullptr},
        {"http://c.test/", "seen", nullptr},
    };
    for (const Case& c : before) {
        QString cookie;
        EXPECT_EQ(mirror.Find(QUrl(QString::fromLatin1(c.url)), QString::fromLatin1(c.name), cookie),
                  c.cookie != nullptr)
            << c.url << " " << c.name;
        if (c.cookie) {
            EXPECT_EQ(cookie, QString::fromLatin1(c.cookie)) << c.url << " " << c.name;
        }
    }

    mirror.Remove(Cookie("seen", "", ".a.test", "/events/"));
    EXPECT_EQ(mirror.Count(), 2);
    QString cookie;
    ASSERT_TRUE(mirror.Find(QUrl(QStringLiteral("http://a.test/events/x")), QStringLiteral("seen"), cookie));
    EXPECT_EQ(cookie, QStringLiteral("seen=yes"));
}

TEST(BrowserCookieProfile, MirrorFollowsTheViewsCookieStoreAndPages)
{
    std::shared_ptr<platform::BrowserCookieMirror> mirror = platform::BrowserCookies();
    ASSERT_TRUE(mirror);
    QWebEngineCookieStore* store = platform::BrowserProfile()->cookieStore();
    ASSERT_NE(store, nullptr);

    vexo::test::HttpTestServer server;
    ASSERT_TRUE(server.isListening());
    const QUrl origin(server.url(QStringLiteral("/")));
    auto has = [&](const QString& path, const char* name, QString expected) {
        QString cookie;
        return mirror->Find(QUrl(server.url(path)), QString::fromLatin1(name), cookie) && cookie == expected;
    };

    // A page a view loads sets one. (The engine's store starts working once a page uses it.)
    vexo::test::HttpReply reply = vexo::test::HttpReply::Ok("<html><body>cookie</body></html>", "text/html");
    reply.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("visit=2; Path=/")));
    server.setReply("/set", reply);
    platform::BrowserView view;
    view.resize(200, 100);
    view.Navigate(server.url(QStringLiteral("/set")));
    EXPECT_TRUE(vexo::test::WaitUntil([&] { return has("/", "visit", "visit=2"); }, 30000));

    // Set through the store: a host-only cookie of the server's host, and one under a path.
    QNetworkCookie seen("seen", "yes");
    seen.setPath(QStringLiteral("/"));
    store->setCookie(seen, origin);
    QNetworkCookie deep("deep", "1");
    deep.setPath(QStringLiteral("/events"));
    store->setCookie(deep, origin);
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return has("/page", "seen", "seen=yes"); }, 20000));
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return has("/events/a", "deep", "deep=1"); }, 20000));
    EXPECT_FALSE(has("/other", "deep", "deep=1"));

    // A changed value replaces the old one; a deleted cookie is gone.
    seen.setValue("again");
    store->setCookie(seen, origin);
    EXPECT_TRUE(vexo::test::WaitUntil([&] { return has("/", "seen", "seen=again"); }, 20000));
    store->deleteCookie(seen, origin);
    EXPECT_TRUE(vexo::test::WaitUntil(
        [&] {
            QString cookie;
            return !mirror->Find(QUrl(server.url(QStringLiteral("/"))), QStringLiteral("seen"), cookie);
        },
        20000));
    store->deleteAllCookies();
}

// One run of a program using the views' profile, under a name of its own so that its stores are
// not the ones this test process uses. It shows the page args[2]; with "set" it first stores a
// cookie with an expiry for the origin args[1] and waits until the cookie is in the store.
VEXO_TEST_CHILD(persistent_cookie_run)
{
    QCoreApplication::setApplicationName(QStringLiteral("vexo-cookie-run"));
    const QUrl origin(args.value(1));
    platform::BrowserView view;
    view.resize(200, 100);
    view.show();
    if (args.value(0) == QStringLiteral("set")) {
        std::shared_ptr<platform::BrowserCookieMirror> mirror = platform::BrowserCookies();
        QNetworkCookie cookie("kept", "yes");
        cookie.setPath(QStringLiteral("/"));
        cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(30));
        platform::BrowserProfile()->cookieStore()->setCookie(cookie, origin);
        QString found;
        if (!vexo::test::WaitUntil([&] { return mirror->Find(origin, QStringLiteral("kept"), found); },
                                   20000))
            return 3;
    }
    bool loaded = false;
    QObject::connect(&view, &QWebEngineView::loadFinished, [&loaded](bool) { loaded = true; });
    view.Navigate(args.value(2));
    return vexo::test::WaitUntil([&] { return loaded; }, 20000) ? 0 : 4;
}

TEST(BrowserCookieProfile, ACookieWithAnExpiryIsSentAgainAtTheNextStart)
{
    vexo::test::HttpTestServer server;
    const QByteArray page("<html><body>page</body></html>");
    server.setReply("/first", vexo::test::HttpReply::Ok(page, "text/html"));
    server.setReply("/next", vexo::test::HttpReply::Ok(page, "text/html"));
    const QString origin = server.url(QStringLiteral("/"));
    for (const char* run : {"set", "read"}) {
        const QString path = QString::fromLatin1(std::string(run) == "set" ? "/first" : "/next");
        const vexo::test::ChildOutcome outcome =
            vexo::test::RunChild(QStringLiteral("persistent_cookie_run"),
                                 {QString::fromLatin1(run), origin, server.url(path)}, 60000);
        ASSERT_TRUE(outcome.finished) << run << outcome.standardError.toStdString();
        ASSERT_EQ(outcome.exitCode, 0) << run << outcome.standardError.toStdString();
    }
    // The second run stored nothing: what it sends, the engine kept from the first.
    bool sentAgain = false;
    for (const auto& request : server.requests())
        sentAgain = sentAgain || (request.target == "/next" && request.header("Cookie") == "kept=yes");
    EXPECT_TRUE(sentAgain);
}

}  // namespace
