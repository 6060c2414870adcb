/*
 * Keeps an in-memory copy of the browser profile's cookies, so that a lookup by URL and name can
 * be answered at once. The store's added and removed signals update the list, and Find picks from
 * it by the cookie matching rules. A mutex guards the list in each of these steps.
 */
#include "platform/browser_cookies.h"

#include "platform/browser_view.h"

#include <QWebEngineCookieStore>
#include <algorithm>

namespace platform {
namespace {

std::shared_ptr<BrowserCookieMirror>& ProfileMirror()
{
    static std::shared_ptr<BrowserCookieMirror> mirror;
    return mirror;
}

bool DomainMatches(const QString& cookieDomain, const QString& host)
{
    if (cookieDomain.isEmpty() || host.isEmpty())
        return false;
    const QString domain = cookieDomain.toLower();
    if (!domain.startsWith(QLatin1Char('.')))
        return host == domain;  // host-only: that host exactly
    const QString bare = domain.mid(1);
    if (bare.isEmpty())
        return false;
    return host == bare || host.endsWith(domain);
}

bool PathMatches(QString cookiePath, QString requestPath)
{
    if (cookiePath.isEmpty() || !cookiePath.startsWith(QLatin1Char('/')))
        cookiePath = QStringLiteral("/");
    if (requestPath.isEmpty())
        requestPath = QStringLiteral("/");
    if (requestPath == cookiePath)
        return true;
    if (!requestPath.startsWith(cookiePath))
        return false;
    // "/docs" covers "/docs/x" but not "/docsx".
    return cookiePath.endsWith(QLatin1Char('/')) || requestPath.at(cookiePath.size()) == QLatin1Char('/');
}

}  // namespace

bool CookieMatchesUrl(const QNetworkCookie& cookie, const QUrl& url, const QDateTime& nowUtc)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    const bool https = scheme == QLatin1String("https");
    if (!https && scheme != QLatin1String("http"))
        return false;
    if (cookie.isSecure() && !https)
        return false;
    // A cookie that expires exactly now counts as expired.
    if (!cookie.isSessionCookie() && cookie.expirationDate() <= nowUtc)
        return false;
    return DomainMatches(cookie.domain(), url.host().toLower()) &&
           PathMatches(cookie.path(), url.path(QUrl::FullyEncoded));
}

std::shared_ptr<BrowserCookieMirror> BrowserCookieMirror::Follow(QWebEngineCookieStore* store)
{
    auto mirror = std::make_shared<BrowserCookieMirror>();
    if (store == nullptr)
        return mirror;
    // The store is the connections' context: they end with it, and hold the mirror till then.
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, store,
                     [mirror](const QNetworkCookie& cookie) { mirror->Add(cookie); });
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, store,
                     [mirror](const QNetworkCookie& cookie) { mirror->Remove(cookie); });
    // Called after the connections are made, because stored cookies arrive through cookieAdded.
    // They come asynchronously, so the mirror can still be empty on return.
    store->loadAllCookies();
    return mirror;
}

bool BrowserCookieMirror::Find(const QUrl& url, const QString& name, QString& cookie) const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QByteArray wanted = name.toUtf8();
    // Held to the end because best points into cookies_, which Add or Remove could change.
    std::lock_guard<std::mutex> lock(mutex_);
    const QNetworkCookie* best = nullptr;
    for (const QNetworkCookie& candidate : cookies_) {
        if (candidate.name() != wanted || !CookieMatchesUrl(candidate, url, now))
            continue;
        // The longest path wins, so "/docs" beats "/"; on a tie the earlier entry stays.
        if (best == nullptr || candidate.path().size() > best->path().size())
            best = &candidate;
    }
    if (best == nullptr)
        return false;
    cookie = QString::fromUtf8(best->name() + '=' + best->value());
    return true;
}

int BrowserCookieMirror::Count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(cookies_.size());
}

void BrowserCookieMirror::Add(const QNetworkCookie& cookie)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Same name, domain and path means the same cookie: it is replaced in place, so the list holds
    // no duplicates.
    for (QNetworkCookie& kept : cookies_) {
        if (kept.hasSameIdentifier(cookie)) {
            kept = cookie;
            return;
        }
    }
    cookies_.append(cookie);
}

void BrowserCookieMirror::Remove(const QNetworkCookie& cookie)
{
    std::lock_guard<std::mutex> lock(mutex_);
    cookies_.removeIf([&cookie](const QNetworkCookie& kept) { return kept.hasSameIdentifier(cookie); });
}

// Only the first call has an effect; a later store is ignored.
void FollowBrowserProfileCookies(QWebEngineCookieStore* store)
{
    if (!ProfileMirror())
        ProfileMirror() = BrowserCookieMirror::Follow(store);
}

std::shared_ptr<BrowserCookieMirror> BrowserCookies()
{
    BrowserProfile();  // makes the profile, which starts the mirror
    return ProfileMirror();
}

}  // namespace platform
