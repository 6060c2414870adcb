/*
 * Passes requests from the download manager, the result dispatcher and the subscription pane on to
 * the program's managers. Most methods hand their arguments straight through; the others tidy a
 * folder path, drop null posts or cope with a pane or manager that is absent.
 */
#include "app/app_program_links.h"

#include "core/local_properties.h"
#include "mainwnd/notify_window.h"
#include "platform/paths.h"
#include "store/post_store.h"
#include "subscriptions/repository.h"
#include "views/dlg_enclosure.h"
#include "views/page_styles.h"

#include <vector>

CAppEnclosureHost::CAppEnclosureHost(CLocalProperties& settings, CRSSDB& store,
                                     SubscriptionRecordsLookup records, std::function<bool()> isClosing)
    : settings_(settings), store_(store), records_(std::move(records)), isClosing_(std::move(isClosing))
{
}

bool CAppEnclosureHost::IsClosing() const
{
    return isClosing_();
}

QString CAppEnclosureHost::UserDataFolder() const
{
    return settings_.GetUserPath();
}

QString CAppEnclosureHost::DownloadFolder() const
{
    QString folder = settings_.GetDownloadPath();
    // A non-empty folder always ends in one added or existing slash: "/data/files" becomes
    // "/data/files/". An empty setting stays empty, since adding the slash would turn it into the
    // root folder.
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

int CAppEnclosureHost::GetItemIdByGuid(const QString& channelGuid)
{
    // The records are looked up on every call and not kept, because the pane can go while this
    // object lives on. Without a pane the answer is 0.
    CDlg_Repository* records = records_();
    return records != nullptr ? records->GetItemIdByGuid(channelGuid) : 0;
}

int CAppEnclosureHost::PostUpdateFields(const CRefPtr<RSSPost>& post, int32_t mask, int32_t value)
{
    return store_.PostUpdateFields(post, mask, value);
}

platform::WindowHandle CAppEnclosureHost::ShowDownloadDialog()
{
    return ShowEnclosureDialog();
}

void CAppEnclosureDownloads::AddDownload(const RSSEnclosure& enclosure, int32_t channelId)
{
    if (CEnclosureManager* manager = CEnclosureManager::GetInstance())
        manager->AddDownload(enclosure, channelId, 0);
}

void CAppNewPostFinder::FindNewPost(int32_t channelId, const RSSPostListPtr& posts)
{
    if (posts.IsNull())
        return;
    // Null entries are left out, so three entries with one null hand over two posts. A list
    // holding only nulls still reaches the store, as an empty vector.
    std::vector<CRefPtr<RSSPost>> found;
    found.reserve(static_cast<size_t>(posts->size()));
    for (const CRefPtr<RSSPost>& post : *posts) {
        if (!post.IsNull())
            found.push_back(post);
    }
    notify_.Store().AddNewPosts(channelId, found);
}

void CAppReadMarks::ChannelRead(int32_t channelId, int read)
{
    store_.ChannelRead(channelId, read);
}

void CAppReadMarks::GroupRead(int32_t groupId, const QList<int32_t>& channelIds, int read)
{
    store_.GroupRead(groupId, channelIds, read);
}

bool CAppReadMarks::IsSearchQueued(const QString& keyword) const
{
    return store_.IsSearchQueued(keyword);
}

QString ProgramStyleImageFolder()
{
    // No separator is put in after the resource folder, so that path must already end in one. The
    // result ends in a slash, ready for a file name.
    return platform::ResourceFolder() + kStyleFolderName + u'/' + kImageFolderName + u'/';
}
