/*
 * Turns URLs that an embedded page wants to open into window messages to the main window, or hands
 * them to the browser host. HandleLinkAction is the way in: it filters by first letter, then by
 * where the page came from and whether the user clicked, and only then parses a link action, looks
 * up its name in kActions and dispatches it. The table row alone decides how the two arguments
 * become wParam and lParam and whether the message is posted or sent. No state is kept between
 * calls.
 */
#include "views/link_action.h"

#include "core/vexo_messages.h"
#include "platform/message_queue.h"
#include "views/dlg_browser_host.h"

#include <array>

namespace {

using platform::LPARAM;
using platform::WPARAM;

// clang-format off
constexpr std::array<LinkActionRow, 26> kActions{{
    // name               message                    posted integer arg2   page   needs1
    {"readon",            WM_VEXO_READON,            true,  true,  false, false, true},
    {"read",              WM_VEXO_READPOST,          true,  true,  false, false, true},
    {"toggleReadState",   WM_VEXO_TOGGLEREAD,        true,  true,  false, true,  true},
    {"downloadEnclosure", WM_VEXO_DOWNLOADENCLOSURE, false, true,  false, false, true},
    {"playEnclosure",     WM_VEXO_PLAYENCLOSURE,     false, true,  false, false, true},
    {"scrap",             WM_VEXO_SCRAP,             false, true,  false, false, true},
    {"subscribe",         WM_VEXO_SUBSCRIBE,         false, false, false, false, true},
    {"SendMailTo",        WM_VEXO_SENDMAIL,          false, false, false, false, true},
    {"GoToPage",          WM_VEXO_GOTOPAGE,          false, false, false, false, true},
    {"gotochgr",          WM_VEXO_GOTOGROUP,         false, false, false, false, true},
    {"NextBlock",         WM_VEXO_NEXTBLOCK,         false, false, false, false, true},
    {"PrevBlock",         WM_VEXO_PREVBLOCK,         false, false, false, false, true},
    {"ViewChannel",       WM_VEXO_VIEWCHANNEL,       false, false, false, false, true},
    {"PrevPage",          WM_VEXO_PREVPAGE,          false, false, false, false, false},
    {"NextPage",          WM_VEXO_NEXTPAGE,          false, false, false, false, false},
    {"SortBy",            WM_VEXO_SORTBY,            false, true,  true,  false, false},
    {"ViewMore",          WM_VEXO_VIEWMORE,          false, false, false, false, false},
    {"ViewTotal",         WM_VEXO_VIEWTOTAL,         false, false, false, false, false},
    {"SaveSearch",        WM_VEXO_SAVESEARCH,        false, false, false, false, false},
    {"GoToPage_S",        WM_VEXO_GOTOPAGE_S,        false, false, true,  false, true},
    {"NextBlock_S",       WM_VEXO_NEXTBLOCK_S,       false, false, false, false, true},
    {"PrevBlock_S",       WM_VEXO_PREVBLOCK_S,       false, false, false, false, true},
    {"PrevPage_S",        WM_VEXO_PREVPAGE_S,        false, false, false, false, false},
    {"NextPage_S",        WM_VEXO_NEXTPAGE_S,        false, false, false, false, false},
    {"MoveTo",            WM_VEXO_MOVETO,            false, false, false, false, false},
    {"TembraSort",        WM_VEXO_SEARCHSORT,        false, true,  false, false, false},
}};
// clang-format on

const QString kPrefix = QStringLiteral("rezozi:");
// Begins with kPrefix, so a URL matching this one matches both, and the longer one has to be
// tested first.
const QString kLongPrefix = QStringLiteral("rezozi:?action=");

// Cheap first filter for HandleLinkAction: r for link actions, v, f and o for the schemes in
// IsSubscriptionScheme. A scheme with another first letter would go straight to the browser unless
// its letter is added here.
bool IsSchemeLetter(QChar c)
{
    const QChar lower = c.toLower();
    return lower == u'r' || lower == u'v' || lower == u'f' || lower == u'o';
}

bool IsSubscriptionScheme(const QString& url)
{
    // The colon is part of each entry, so "feed:" does not match "feeds:", which needs its own
    // entry.
    for (const char* scheme : {"vexo:", "feed:", "feeds:", "opml:"}) {
        if (url.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

}  // namespace

int LinkActionInteger(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r' ||
                               text[i] == u'\v' || text[i] == u'\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        // The cap is one above the largest int so that "-2147483648" still comes out exactly;
        // further digits leave the value at the cap.
        if (value > 0x80000000LL)
            value = 0x80000000LL;  // saturate instead of overflowing
    }
    if (negative)
        value = -value;
    // Only the positive side can be out of range here: "2147483648" becomes 2147483647, while the
    // negated cap is already the smallest int.
    if (value > 0x7FFFFFFFLL)
        value = 0x7FFFFFFFLL;
    return static_cast<int>(value);
}

// Example: "rezozi:?action=SortBy|3|1" gives the name "SortBy" and the arguments "3" and "1". The
// parts are taken as they stand; percent escapes are not decoded.
std::optional<LinkAction> ParseLinkAction(const QString& url)
{
    // The prefix counts only at the start: a link action hidden further inside a URL is none.
    if (!url.startsWith(kPrefix, Qt::CaseInsensitive))
        return std::nullopt;
    const qsizetype start =
        url.startsWith(kLongPrefix, Qt::CaseInsensitive) ? kLongPrefix.size() : kPrefix.size();
    const qsizetype bar1 = url.indexOf(u'|', start);
    // Even an action without arguments needs its bar, as in "rezozi:NextPage|".
    if (bar1 < 0)
        return std::nullopt;
    LinkAction action;
    action.name = url.mid(start, bar1 - start);
    const qsizetype bar2 = url.indexOf(u'|', bar1 + 1);
    // hasArgument2 stays false here, whereas a trailing second bar, as in "read|5|", sets it with
    // an empty argument2.
    if (bar2 < 0) {
        action.argument1 = url.mid(bar1 + 1);
        return action;
    }
    action.argument1 = url.mid(bar1 + 1, bar2 - bar1 - 1);
    action.hasArgument2 = true;
    const qsizetype bar3 = url.indexOf(u'|', bar2 + 1);
    // A third bar ends argument 2, and whatever follows it is dropped: "a|b|c|d" gives "c".
    action.argument2 = bar3 < 0 ? url.mid(bar2 + 1) : url.mid(bar2 + 1, bar3 - bar2 - 1);
    return action;
}

// The name is compared with case, unlike the prefix: "Read" finds nothing. The result points into
// the constant table, so it stays valid and must not be freed.
const LinkActionRow* FindLinkActionRow(const QString& name)
{
    for (const LinkActionRow& row : kActions) {
        if (name == QLatin1String(row.name))
            return &row;
    }
    return nullptr;
}

namespace {

const char16_t kEmptyText[] = u"";

// Texts go as pointers to NUL-terminated UTF-16 characters; an empty argument is an empty text.
const char16_t* TextOf(const QString& text)
{
    return text.isEmpty() ? kEmptyText : reinterpret_cast<const char16_t*>(text.utf16());
}

// Builds the message from the row. "SortBy|3|1" sends wParam 3 and lParam 1; "read|15" posts
// wParam 15 and lParam 0; for "GoToPage_S" both parameters are pointers to text.
void Dispatch(const LinkActionRow& row, const LinkAction& action, const LinkActionContext& context)
{
    if (row.needsArgument1 && action.argument1.isEmpty())
        return;
    // Texts live in these copies for the duration of the send.
    const QString text1 = action.argument1;
    const QString text2 = action.argument2;
    const WPARAM wParam = row.integerArgument1
                              ? static_cast<WPARAM>(static_cast<intptr_t>(LinkActionInteger(text1)))
                              : reinterpret_cast<WPARAM>(TextOf(text1));
    LPARAM lParam = 0;
    // The page wins over argument 2 when a row sets both flags. Argument 2 has no type flag of its
    // own: it is read as an integer exactly when argument 1 is.
    if (row.lParamPage)
        lParam = context.page.toParam();
    else if (row.lParamArgument2)
        lParam = row.integerArgument1 ? static_cast<LPARAM>(LinkActionInteger(text2))
                                      : reinterpret_cast<LPARAM>(TextOf(text2));
    // A posted message is handled after this function has returned, when text1 and text2 are gone.
    // A posted row must therefore carry no text pointers; the posted rows in the table all use
    // integers or the page handle.
    if (row.posted)
        platform::PostMessage(context.mainWindow, row.message, wParam, lParam);
    else
        platform::SendMessage(context.mainWindow, row.message, wParam, lParam);
}

}  // namespace

int HandleLinkAction(const QString& url, const LinkActionContext& context)
{
    // The length test also makes reading url[0] valid. An "http:" link leaves here and navigates
    // normally, but "ftp:" or "file:" links pass because of their first letter and are put to the
    // host below.
    if (url.size() < 4 || !IsSchemeLetter(url[0]))
        return 0;
    if (!context.mainWindow)
        return 1;
    // A program page carries text from outside (feeds, the search service): whatever such text
    // makes the page do by itself (a refresh, a redirect) must not command the program.
    if (context.fromProgramPage && !context.userClick &&
        (url.startsWith(kPrefix, Qt::CaseInsensitive) || IsSubscriptionScheme(url)))
        return 1;
    // Everything without the link action prefix is the host's to decide, whichever page it came
    // from; without a host the browser navigates.
    if (!url.startsWith(kPrefix, Qt::CaseInsensitive)) {
        CBrowserHost* host = GetBrowserHost();
        if (!host)
            return 0;
        // A subscription or import link on a page from the web must not act behind the user's back.
        if (!context.fromProgramPage && IsSubscriptionScheme(url)) {
            // A refused Open returns without Close. After a successful Open, Close has to follow
            // before the answer is looked at, so that the count is given back on a yes as well as
            // on a no.
            if (context.boxes && !context.boxes->Open(context.userStarted))
                return 1;
            const bool agreed = host->ConfirmUrlSchemeFromWebPage(url, context.userStarted);
            if (context.boxes)
                context.boxes->Close();
            if (!agreed)
                return 1;
        }
        return host->HandleUrlScheme(url) ? 1 : 0;
    }
    // Link actions are the program's commands; a page from the web gets none of them.
    if (!context.fromProgramPage)
        return 1;
    const std::optional<LinkAction> action = ParseLinkAction(url);
    if (!action)
        return 1;
    // An unknown name is cancelled like a malformed action, so the browser never tries to navigate
    // to a "rezozi:" URL.
    if (const LinkActionRow* row = FindLinkActionRow(action->name))
        Dispatch(*row, *action, context);
    return 1;
}
