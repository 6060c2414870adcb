#pragma once
// The browser views' cookies as the program reads them outside the page: the engine's cookie
// store answers only asynchronously, so a mirror follows it (every cookie the store adds or
// removes, and the stored ones asked for when it starts following) and answers at once, from any
// thread.

#include <QDateTime>
#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <QUrl>
#include <memory>
#include <mutex>

class QWebEngineCookieStore;

namespace platform {

// Whether a request to `url` at `nowUtc` carries the cookie: an http or https address whose host
// is the cookie's host (a host-only cookie) or lies in its domain (a domain written with a leading
// dot), whose path lies under the cookie's path, https for a secure cookie, and a cookie that has
// not expired (a session cookie never does).
bool CookieMatchesUrl(const QNetworkCookie& cookie, const QUrl& url, const QDateTime& nowUtc);

class BrowserCookieMirror {
public:
    // A mirror that follows the store from now on and asks it for the cookies it already holds.
    // User-interface thread; the store's signals keep the mirror alive as long as the store lives.
    static std::shared_ptr<BrowserCookieMirror> Follow(QWebEngineCookieStore* store);

    // The cookie of that name that a request to `url` would carry, as "name=value"; false when
    // none. Of several, the one with the longest path (the most specific) wins. Any thread.
    bool Find(const QUrl& url, const QString& name, QString& cookie) const;
    int Count() const;

    // A cookie the store added (one with the same name, domain and path is replaced) or removed.
    void Add(const QNetworkCookie& cookie);
    void Remove(const QNetworkCookie& cookie);

private:
    mutable std::mutex mutex_;
    QList<QNetworkCookie> cookies_;
};

// The mirror of the cookie store of the profile every browser view uses; made with that profile,
// so it sees every cookie the views' pages set. User-interface thread (the engine must be set up
// before the application object exists, see browser_view.h).
std::shared_ptr<BrowserCookieMirror> BrowserCookies();

// Called once by the views' profile as it is made: starts the mirror of its cookie store.
void FollowBrowserProfileCookies(QWebEngineCookieStore* store);

}  // namespace platform
