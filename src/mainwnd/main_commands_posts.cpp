// The post actions of the main window's commands: reading, read state, enclosures, mail, scrap
// boxes and subscribing.

#include "mainwnd/main_commands.h"

#include "controls/vexo_message_box.h"
#include "core/language_strings.h"
#include "core/text_convert.h"
#include "core/url_escape.h"
#include "mainwnd/main_commands_open.h"
#include "platform/message_queue.h"
#include "platform/window_base.h"
#include "store/post_store.h"
#include "subscriptions/repository.h"
#include "views/current_list.h"
#include "views/dlg_browser.h"
#include "views/enclosure_manager.h"
#include "views/page_styles.h"

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

namespace {

constexpr int kNoEnclosureString = 51647;  // "첨부 화일이 없습니다."
constexpr int kNoMailProgramString = 51646;

// Goes through the signed pointer-sized type before narrowing, so a parameter with all bits set
// comes back as -1 and not as a large positive number.
int32_t PostIdOf(WPARAM wParam)
{
    return static_cast<int32_t>(static_cast<intptr_t>(wParam));
}

// A CDlg_Browser page seen through the element operations the read-state toggle uses.
class BrowserPageElements : public IPageElements {
public:
    // Keeps a reference and owns nothing, so the page must outlive the adapter. OnToggleRead meets
    // this by building one on the stack for a single update.
    explicit BrowserPageElements(CDlg_Browser& page) : m_page(page) {}
    bool ReplaceElementText(const QString& id, const QString& text, const QString& frameName) override
    {
        return m_page.ReplaceElementText(id, text, frameName);
    }
    void SetElementAttribute(const QString& id, const QString& attribute, const QString& value,
                             const QString& frameName) override
    {
        m_page.SetElementAttribute(id, attribute, value, frameName);
    }
    bool SetElementStyle(const QString& id, const QString& property, const QString& value,
                         const QString& frameName) override
    {
        return m_page.SetElementStyle(id, property, value, frameName);
    }

private:
    CDlg_Browser& m_page;
};

}  // namespace

// Finds its elements by a fixed prefix plus the post id: post 42 has its link text in "rs_42", its
// icon in "rs_ico_42" and its body in "desc_42", all in the frame "contents". A page generator
// that changes these ids or the frame name must change them here too.
void UpdateReadStateElements(IPageElements& page, int32_t postId, bool nowRead, const QString& imageFolderUrl)
{
    const QString frame = QStringLiteral("contents");
    const QString number = QString::number(postId);
    // The text and the icon's title name the action the next click performs, so they are the
    // opposite of the state just set: a post that is now read offers to be marked unread.
    page.ReplaceElementText(QStringLiteral("rs_") + number,
                            nowRead ? QStringLiteral("읽지않음처리") : QStringLiteral("읽음처리"), frame);
    const QString icon = QStringLiteral("rs_ico_") + number;
    // The folder and the file name are joined with nothing between them, so imageFolderUrl has to
    // end with its own separator.
    page.SetElementAttribute(
        icon, QStringLiteral("src"),
        imageFolderUrl + (nowRead ? QStringLiteral("ico_read_n.gif") : QStringLiteral("ico_unread_n.gif")),
        frame);
    page.SetElementAttribute(icon, QStringLiteral("title"),
                             nowRead ? QStringLiteral("읽지않은상태로") : QStringLiteral("읽은상태로"),
                             frame);
    // The body folds away once the post is read and opens again when it is unread.
    page.SetElementStyle(QStringLiteral("desc_") + number, QStringLiteral("display"),
                         nowRead ? QStringLiteral("none") : QStringLiteral("block"), frame);
}

// Works on whatever post the list holds as current, so a caller that wants a particular post has
// to select it first, as OnRead does.
void CMainCommands::ShowCurrentPost()
{
    if (!HasPostView())
        return;
    CRSSCurrentList& list = m_links.list;
    RecordPtr channel;
    CDlg_Repository* records = m_links.window.SubscriptionRecords();
    // The channel record is looked at only when the lookup succeeded. Without a repository or a
    // matching channel, the post falls through to the generated page.
    const bool known = records != nullptr && records->GetItem(list.GetCurrentPostChannelId(), channel);
    // Channels with this flag show the post's own link in place of a generated page. If marking
    // the post read yields no link, nothing is shown; there is no fall-back to the generated page.
    if (known && (channel->flags & kChannelFlagShowSource) != 0) {
        QString link;
        if (list.MarkCurrentPostRead(link))
            m_links.window.ShowUrl(link);
        return;
    }
    QString html;
    QString pageKey;
    if (list.BuildCurrentPostPage(html, pageKey, 1))
        m_links.window.ShowPage(html, QString(), list.PageKey(), kPagingSinglePost);
}

LRESULT CMainCommands::OnRead(WPARAM wParam, LPARAM)
{
    const int32_t postId = PostIdOf(wParam);
    // Both the view and its browser are needed before the list is touched. The test for the post
    // already on show comes next, ahead of SelectPost, so a repeated request answers 0 without
    // selecting again.
    if (!HasPostView() || !m_links.window.HasPostViewBrowser())
        return 0;
    // The list of posts on show relies on this answer: 1 means the post page now stands.
    if (m_links.list.GetShownPostId() == postId || !m_links.list.SelectPost(postId))
        return 0;
    ShowCurrentPost();
    return 1;
}

LRESULT CMainCommands::OnReadOn(WPARAM wParam, LPARAM)
{
    OpenPostSource(PostIdOf(wParam));
    return 0;
}

// The lookup serves only as a gate: an id that FindPost does not know opens nothing.
void CMainCommands::OpenPostSource(int32_t postId)
{
    CRefPtr<RSSPost> post;
    if (FindPost(postId, post))
        m_links.list.OpenPost(postId, true);
}

// The new state always goes to the list first. lParam is the handle of the page whose link was
// followed, or 0 when no page has to be redrawn.
LRESULT CMainCommands::OnToggleRead(WPARAM wParam, LPARAM lParam)
{
    const int32_t postId = PostIdOf(wParam);
    CRefPtr<RSSPost> post;
    if (!FindPost(postId, post))
        return 0;
    // Taken before SetPostReadState, so the page update below does not depend on whether the held
    // record has changed by then.
    const bool wasRead = post->read != 0;
    m_links.list.SetPostReadState(postId, wasRead ? 0 : 1);
    if (lParam == 0)
        return 0;
    // The page may have closed since the link was followed: its handle then names no window.
    auto* page = dynamic_cast<CDlg_Browser*>(
        platform::WindowBase::FromHandle(platform::WindowHandle::FromParam(lParam)));
    // Null also covers a handle that now belongs to another kind of window. The read state has
    // been switched by this point; only the redraw is dropped.
    if (page == nullptr)
        return 0;
    BrowserPageElements elements(*page);
    UpdateReadStateElements(elements, postId, !wasRead,
                            MakeImageFolderUrl(QStringLiteral("root"), QString()));
    return 0;
}

LRESULT CMainCommands::OnDownloadEnclosure(WPARAM wParam, LPARAM)
{
    CRefPtr<RSSPost> post;
    // A post that is not on show is no enclosure request at all: nothing happens.
    if (!FindPost(PostIdOf(wParam), post))
        return 0;
    // The loop runs over its own copy, cheap through Qt's implicit sharing, so the list stays
    // fixed even if the post's own list changes while downloads are being added.
    const QList<RSSEnclosure> enclosures = post->enclosures;
    if (enclosures.isEmpty()) {
        m_links.window.MessageBox(LoadLangString(kNoEnclosureString), VMB_OK);
        return 0;
    }
    CEnclosureManager* manager = CEnclosureManager::GetInstance();
    if (manager == nullptr)
        return 0;
    for (const RSSEnclosure& enclosure : enclosures)
        manager->AddDownload(enclosure, post->channelId, 0);
    // Counted once for the request, not per file: a post with three enclosures makes three
    // AddDownload calls and one count.
    if (CDlg_Repository* records = m_links.window.SubscriptionRecords())
        records->CountInterest(post->channelId, kInterestEnclosure);
    return 0;
}

LRESULT CMainCommands::OnPlayEnclosure(WPARAM wParam, LPARAM)
{
    CRefPtr<RSSPost> post;
    if (!FindPost(PostIdOf(wParam), post))
        return 0;
    // The notice is for posts with no enclosure at all. One that has enclosures, but none of the
    // playable type, ends the loop silently.
    if (post->enclosures.isEmpty()) {
        m_links.window.MessageBox(LoadLangString(kNoEnclosureString), VMB_OK);
        return 0;
    }
    // The enclosure's address comes from the feed: it goes to the user's own handler of web
    // addresses, and only when it is one, never into a command line.
    for (const RSSEnclosure& enclosure : post->enclosures) {
        // Each enclosure of exactly this type is opened in turn, so a post with two playable files
        // calls the outside handler twice.
        if (enclosure.type != kPlayableEnclosureType)
            continue;
        const QUrl url = WebAddressOf(enclosure.url);
        if (url.isValid())
            m_links.openOutside(url);
    }
    return 0;
}

LRESULT CMainCommands::OnSendMail(WPARAM wParam, LPARAM)
{
    // Unlike the other post commands, this one gets the id as text, so the parameter goes through
    // CommandText and is not cast by PostIdOf.
    const int32_t postId = TextToInt(CommandText(wParam));
    CRefPtr<RSSPost> post;
    if (!FindPost(postId, post))
        return 0;
    // The longer of the two bodies is mailed, and a tie goes to the encoded one: with 120
    // characters in desc and 80 in encoded, desc is sent. The reference points into the post,
    // which stays held until the function returns.
    const QString& body = post->desc.size() > post->encoded.size() ? post->desc : post->encoded;
    const bool sent = m_links.sendMail(EscapeUrl(post->url), EscapeUrl(post->subject), EscapeUrl(body));
    if (!sent)
        m_links.window.MessageBox(LoadLangString(kNoMailProgramString), VMB_OK);
    // Reached after a failed send as well, so the count records the request and not the delivery.
    if (CDlg_Repository* records = m_links.window.SubscriptionRecords())
        records->CountInterest(post->channelId, kInterestMail);
    return 0;
}

// First half of a two-part action. The post is remembered here, the menu choice arrives later as a
// command, and ScrapPostTo finally joins the chosen box with the remembered post.
LRESULT CMainCommands::OnScrap(WPARAM wParam, LPARAM)
{
    if (!m_links.window.HasSubscriptionPane())
        return 0;
    // Stored before the menu is shown, so a choice delivered while the menu call is still running
    // finds its post.
    m_scrapPost = PostIdOf(wParam);
    // A menu that could not be shown brings no box: the post is not kept for a later choice.
    if (!m_links.window.TrackScrapBoxMenu())
        m_scrapPost = -1;
    return 0;
}

void CMainCommands::OnScrapFolder(unsigned command)
{
    // An id of 0 or less stands for no box and sends nothing. The remembered post then stays until
    // ScrapPostTo takes it or another OnScrap replaces it.
    const int boxId = m_links.window.GetScrapBoxId(command);
    if (boxId > 0)
        platform::SendMessage(m_links.window.ScrapMenuTarget(), kScrapToMessage, static_cast<WPARAM>(boxId),
                              0);
}

void CMainCommands::OnNewScrapChannel()
{
    if (!m_links.window.HasSubscriptionPane())
        return;
    // The box made by the dialog takes the same route as one picked from the menu. A result below
    // 1 sends no message.
    const int boxId = m_links.window.RunChannelDialog(kChannelDialogScrapBox, QString(), 1);
    if (boxId >= 1)
        platform::SendMessage(m_links.window.ScrapMenuTarget(), kScrapToMessage, static_cast<WPARAM>(boxId),
                              0);
}

LRESULT CMainCommands::OnScrapTo(WPARAM wParam, LPARAM)
{
    ScrapPostTo(static_cast<int32_t>(static_cast<intptr_t>(wParam)));
    return 0;
}

void CMainCommands::ScrapPostTo(int32_t boxId)
{
    // Taken and cleared before any test, so one OnScrap leads to at most one scrap. With post 42
    // remembered, box 7 stores 42 in 7; a second call finds -1 and returns. A call with box -1
    // simply forgets the post.
    const int32_t postId = m_scrapPost;
    m_scrapPost = -1;
    // Without a remembered post there is nothing to scrap.
    if (boxId == -1 || postId == -1)
        return;
    m_links.postStore.PostScrap(postId, 0, boxId);
    // The pane is needed only for the notice; the scrap has already been handed to the store.
    if (m_links.window.HasSubscriptionPane())
        m_links.window.ShowItemNotice(boxId, kNoticeScrapped);
}

LRESULT CMainCommands::OnSubscribe(WPARAM wParam, LPARAM lParam)
{
    return m_links.window.SendToSubscriptionPane(WM_VEXO_REGISTERCHANNEL, wParam, lParam);
}
