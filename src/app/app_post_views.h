#pragma once
// The road from the subscription pane to the posts on show: a click on a channel or a group asks
// the list of posts on show (CRSSCurrentList) for its posts (IPaneViews); the list asks the post
// store for them and, once they are there, has the post view pane build and show the list page
// (ICurrentListHost over the main window and its post view). The store, settings and pane sides of
// the list use the adapters of views/current_list_adapters.h.
//
// The main window owns one CAppPostViews; the subscription pane gets Views() in its links, and the
// list gets its links once the pane's records exist (AttachList). DetachList runs before the
// window goes, so the list never calls into a window that is gone.
//
// User-interface thread only.

#include "subscriptions/pane_links.h"
#include "views/current_list_adapters.h"
#include "views/current_list_links.h"

#include <memory>

class CRSSCurrentList;
class CVEXODlg;

class CAppPostViews : public IPaneViews, public ICurrentListHost {
public:
    CAppPostViews(CVEXODlg& window, CRSSCurrentList* list);
    ~CAppPostViews() override;

    IPaneViews* Views() { return this; }
    // Gives the list its links over the post store, the settings and the pane's records.
    void AttachList(CRSSDB* store, CLocalProperties* settings, CDlg_Repository* records);
    void DetachList();

    // IPaneViews
    void SetListOption(int listOption) override { m_listOption = listOption; }
    int32_t ChannelOnShow() const override;
    void ShowChannel(int32_t id, const QString& guid, int32_t type, bool atValid, bool unreadOnly,
                     int viewOption) override;
    void ShowGroup(int32_t groupId, const QString& guid, const QList<int32_t>& channelIds, bool atValid,
                   bool unreadOnly, int viewOption) override;
    void SelectFirstPost() override;
    void SetReadStateOfChannelPosts(int32_t channelId, int read) override;
    void SetChannelReadState(int32_t groupId, int read) override;
    void FocusNext() override;
    void FocusPrevious() override;
    void FocusPostList() override;

    // ICurrentListHost
    bool HasPostView() const override;
    void ShowBusy(bool show, const QString& text) override;
    void ShowCurrentList() override;
    bool ReadPost(int32_t postId) override;
    void OpenUrl(const QString& link, bool singleTab) override;
    int MessageBoxCheck(const QString& text, const QString& title, unsigned type, bool& checked) override;

    int ListOption() const { return m_listOption; }

private:
    CVEXODlg& m_window;
    CRSSCurrentList* m_list;
    std::unique_ptr<CCurrentListStore> m_store;
    std::unique_ptr<CCurrentListSettings> m_settings;
    std::unique_ptr<CCurrentListPane> m_pane;
    // Kept for the list of posts on show; nothing reads it yet.
    int m_listOption = 0;
};
