/*
 * Takes text handed to the program, decides whether it is a subscription, an OPML import or a skin
 * package, and opens web and search pages in the main window. Text is cleaned, then classified; a
 * skin is applied at once, while addresses wait in two queues until the timer serves them with
 * modal dialogs. The queues and the busy flag are shared between the call that adds an entry and
 * the timer, which can fire again inside such a dialog. The page functions write generated HTML to
 * temporary files first and then navigate a page to them.
 */
#include "mainwnd/main_url.h"

#include "views/dlg_browser.h"
#include "views/text_file_writer.h"

#include <QUrl>

namespace {

// Expects a character that is already lower-case. A scheme has to start with a letter; digits,
// plus, minus and dot are accepted only after it.
bool IsSchemeChar(QChar c, bool first)
{
    if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        return true;
    if (first)
        return false;
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') ||
           c == QLatin1Char('-') || c == QLatin1Char('.');
}

// The scheme at the start of the text, lower-cased; empty when the text does not begin with one.
QString LeadingScheme(const QString& text, QString& rest)
{
    // Covers both a missing colon (-1) and one at the very start (0), which would leave an empty
    // scheme.
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return {};
    QString scheme = text.left(colon).toLower();
    for (qsizetype i = 0; i < scheme.size(); ++i) {
        if (!IsSchemeChar(scheme.at(i), i == 0))
            return {};
    }
    // Written only on success and cut from the original text, so the case of the path survives
    // while the scheme is lower-cased.
    rest = text.mid(colon + 1);
    return scheme;
}

// The address a subscription or import scheme stands for: "//h/p" gives `plain` + "//h/p"; an
// inner "http://" or "https://" address is taken as it is; anything else gives nothing.
QString InnerAddress(const QString& rest, const QString& plain)
{
    QString address;
    if (rest.startsWith(QLatin1String("//"))) {
        address = plain + QLatin1Char(':') + rest;
    } else {
        QString innerRest;
        const QString inner = LeadingScheme(rest, innerRest);
        if ((inner == QLatin1String("http") || inner == QLatin1String("https")) &&
            innerRest.startsWith(QLatin1String("//")))
            address = inner + QLatin1Char(':') + innerRest;
    }
    return IsWebAddress(address) ? address : QString();
}

}  // namespace

// Line breaks go from anywhere in the text, not just its ends. Quotes come off in pairs, layer by
// layer, with blanks trimmed after each; a lone quote stays because a pair needs two characters.
QString CleanOpenText(const QString& text)
{
    QString cleaned = text;
    cleaned.remove(QLatin1Char('\r'));
    cleaned.remove(QLatin1Char('\n'));
    cleaned = cleaned.trimmed();
    // A desktop that quotes its "%1" hands the quotes over as part of the argument.
    while (cleaned.size() >= 2 && cleaned.startsWith(QLatin1Char('"')) && cleaned.endsWith(QLatin1Char('"')))
        cleaned = cleaned.mid(1, cleaned.size() - 2).trimmed();
    return cleaned;
}

bool IsWebAddress(const QString& url)
{
    if (url.isEmpty())
        return false;
    // Strict mode makes a malformed address invalid where the tolerant mode would try to repair
    // it.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

OpenTextRoute ClassifyOpenText(const QString& text, const std::function<bool(const QString&)>& isLocalFile)
{
    // Starts as kind None with an empty target, and that is what the caller gets for a text that
    // fits nothing.
    OpenTextRoute route;
    QString rest;
    const QString scheme = LeadingScheme(text, rest);

    if (scheme == QLatin1String("vexo") || scheme == QLatin1String("feed")) {
        route.target = InnerAddress(rest, QStringLiteral("http"));
        route.kind = OpenTextRoute::Kind::Subscribe;
    } else if (scheme == QLatin1String("feeds")) {
        route.target = InnerAddress(rest, QStringLiteral("https"));
        route.kind = OpenTextRoute::Kind::Subscribe;
    } else if (scheme == QLatin1String("opml")) {
        route.target = InnerAddress(rest, QStringLiteral("http"));
        route.kind = OpenTextRoute::Kind::ImportOpml;
    } else {
        // A skin package is a local file only: a path, or a file: URL naming one.
        QString path;
        if (scheme == QLatin1String("file")) {
            const QUrl url(text);
            if (url.isLocalFile())
                path = url.toLocalFile();
        } else if (scheme.isEmpty()) {
            path = text;
        }
        // Takes what follows the last slash, or the whole path when there is none.
        const QString name = path.section(QLatin1Char('/'), -1);
        // The length test turns away a file called just ".vkz". An empty `isLocalFile` rules skins
        // out altogether, which is how HandleUrlScheme leaves them to OpenFileOrUrl.
        if (name.size() > 4 && name.endsWith(QLatin1String(".vkz"), Qt::CaseInsensitive) && isLocalFile &&
            isLocalFile(path)) {
            route.kind = OpenTextRoute::Kind::SkinPackage;
            route.target = path;
        }
        return route;
    }
    // The kind was set from the scheme alone, so it is taken back when no usable address followed:
    // "feed:" by itself ends as None.
    if (route.target.isEmpty())
        route.kind = OpenTextRoute::Kind::None;
    return route;
}

QString FramedSearchPageHtml(const QString& topFile, const QString& bodyFile)
{
    // Escaped twice for two readers: percent-encoding for the URL, then HTML escaping for the
    // attribute, where an "&" in a path would otherwise be read as an entity.
    const QString top = QUrl::fromLocalFile(topFile).toString(QUrl::FullyEncoded).toHtmlEscaped();
    const QString body = QUrl::fromLocalFile(bodyFile).toString(QUrl::FullyEncoded).toHtmlEscaped();
    // Both values go in through one arg call, which replaces them in a single pass. With chained
    // calls, a "%20" from a blank in the first path could be taken for a place marker. The frame
    // name "contents" is the one UpdateReadStateElements addresses.
    return QStringLiteral(
               "<html><head><title>통합검색결과</title></head>\r\n"
               "<frameset rows=\"36,*\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\r\n"
               "<frame name=\"top\" src=\"%1\" scrolling=\"no\" marginwidth=\"0\" "
               "marginheight=\"0\">\r\n"
               "<frame name=\"contents\" src=\"%2\" scrolling=\"auto\" marginwidth=\"0\" "
               "marginheight=\"0\">\r\n"
               "<noframes></noframes>\r\n"
               "</frameset></html>\r\n")
        .arg(top, body);
}

void CMainUrl::OnCopyData(uint32_t dwData, const QString& text)
{
    if (dwData == VEXO_COPYDATA_OPEN)
        OpenFileOrUrl(text);
    host_.RestoreAndFlash();
}

void CMainUrl::OpenFileOrUrl(const QString& text)
{
    const QString cleaned = CleanOpenText(text);
    const OpenTextRoute route =
        ClassifyOpenText(cleaned, [this](const QString& path) { return host_.IsLocalFile(path); });
    if (route.kind == OpenTextRoute::Kind::SkinPackage) {
        host_.ApplySkinPackage(route.target);
        return;
    }
    // This cleans the text a second time, which changes nothing on text already cleaned.
    HandleUrlScheme(cleaned);
}

int CMainUrl::HandleUrlScheme(const QString& text)
{
    // Decides by the text alone, with no file test, so the result here is an address to queue or
    // nothing.
    const OpenTextRoute route = ClassifyOpenText(CleanOpenText(text), {});
    switch (route.kind) {
        case OpenTextRoute::Kind::Subscribe:
            subscribe_.push_back(route.target);
            break;
        case OpenTextRoute::Kind::ImportOpml:
            opml_.push_back(route.target);
            break;
        default:
            return 0;
    }
    // Only queues and starts the timer, so the caller returns before any modal dialog opens.
    host_.SetUrlTimer();
    return 1;
}

void CMainUrl::OnUrlTimer()
{
    if (timerBusy_) {
        // The queues are being served further up the call chain (a modal dialog's loop).
        host_.KillUrlTimer();
        return;
    }
    timerBusy_ = true;
    // The timer would otherwise keep firing while a dialog runs. HandleUrlScheme starts it again
    // when another address arrives.
    host_.KillUrlTimer();
    // Each loop tests its queue again after every entry, so URLs that arrive while a dialog is
    // open are served in their turn.
    while (!subscribe_.empty()) {
        // Copied out, because the queue may grow during the dialog. The entry is removed only
        // after the dialog returns, so until then SubscribeQueue still shows it at the front.
        const QString url = subscribe_.front();
        host_.RunChannelDialog(url);
        subscribe_.pop_front();
    }
    while (!opml_.empty()) {
        const QString url = opml_.front();
        host_.ImportOpml(url);
        opml_.pop_front();
    }
    // One repaint after both queues, not one per entry.
    host_.InvalidateSubscriptionPane();
    timerBusy_ = false;
}

int CMainUrl::OpenUrl(const QString& url, int activate)
{
    if (!host_.HasFirstLayout())
        return 0;
    // Only web addresses go to the desktop's programs; anything else stays inside the program.
    if (host_.IsShiftDown() && IsWebAddress(url))
        return host_.OpenOutside(url) ? 1 : 0;
    return host_.OpenUrlInNewPage(url, activate != 0);
}

void CMainUrl::OpenUrlInTab(const QString& url)
{
    // Prefers the active page and opens a new one only when none could be had. If that fails too,
    // the address is dropped.
    CDlg_Browser* page = host_.GetOrCreateActiveBrowser(true);
    if (page == nullptr)
        page = host_.OpenPage(QString(), QString(), 0, true, -1);
    if (page != nullptr)
        page->Navigate(url);
}

int CMainUrl::OnOpenUrlMessage(const QString& url, platform::LPARAM lParam)
{
    if (lParam == 1)
        OpenUrlInTab(url);
    else
        OpenUrl(url, 1);
    return 1;
}

platform::LRESULT CMainUrl::OnNewWindow(platform::WPARAM wParam)
{
    CDlg_Browser* page = nullptr;
    if (wParam == 1)
        page = host_.GetOrCreateActiveBrowser(true);
    // Reached when the single-tab setting is off or gave no page. The layout test comes first
    // because OpenPage needs the right pane.
    if (page == nullptr && host_.HasFirstLayout())
        page = host_.OpenPage(QString(), QString(), 0, true, -1);
    if (page == nullptr || page->GetBrowser() == nullptr)
        return 0;
    // The view's pointer travels as a plain integer, so the receiver has to cast it back to the
    // type GetBrowser returns.
    return reinterpret_cast<platform::LRESULT>(page->GetBrowser());
}

void CMainUrl::ShowSearchPage(const QString& html, const QString& key, const QString& title, int kind)
{
    if (!host_.HasFirstLayout())
        return;
    CDlg_Browser* page = host_.OpenPage(key, title, kind, true, 0);
    if (page != nullptr) {
        // Named after the page's own key, not the `key` argument, which may be empty and then gets
        // a fresh key from OpenPage.
        const QString file =
            host_.TempFolder() + QStringLiteral("~vexo_") + page->GetKey() + QStringLiteral(".html");
        // Navigates only after a successful write, so the page is not sent to a file that could
        // not be written.
        if (WriteTextFile(file, html, kTextFileUtf16, 1))
            page->Navigate(QUrl::fromLocalFile(file).toString());
    }
    // Ends the busy display whether or not the page could be opened and written.
    host_.ShowBusy(false);
}

int CMainUrl::ShowFramedSearchPage(const QString& bodyHtml, const QString& topHtml, const QString& key,
                                   const QString& title, int kind)
{
    if (!host_.HasFirstLayout())
        return 0;
    int result = 0;
    CDlg_Browser* page = host_.OpenPage(key, title, kind, true, 0);
    if (page != nullptr) {
        const QString base = host_.TempFolder() + QStringLiteral("~vexo_") + page->GetKey();
        const QString bodyFile = base + QStringLiteral("_body.html");
        const QString topFile = base + QStringLiteral("_top.html");
        const QString frameFile = base + QStringLiteral("_frame.html");
        // Stops at the first failed write. The frame file comes last because it refers to the
        // other two, and the result becomes 1 only once the page has been sent to it.
        if (WriteTextFile(bodyFile, bodyHtml, kTextFileUtf16, 1) &&
            (topHtml.isEmpty() || WriteTextFile(topFile, topHtml, kTextFileUtf16, 1)) &&
            WriteTextFile(frameFile, FramedSearchPageHtml(topFile, bodyFile), kTextFileUtf16, 1)) {
            page->Navigate(QUrl::fromLocalFile(frameFile).toString());
            result = 1;
        }
    }
    host_.ShowBusy(false);
    return result;
}

int CMainUrl::ShowIntegratedSearch(const QString& bodyHtml, const QString& topHtml)
{
    // The fixed key makes a repeated search use the same page again and overwrite its files.
    return ShowFramedSearchPage(bodyHtml, topHtml, QString::fromLatin1(kIntegratedSearchKey),
                                QStringLiteral("통합검색"), kIntegratedSearchKind);
}
