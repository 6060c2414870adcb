/*
 * Forwards the subscription pane's requests to the list of posts and the list's own requests to
 * the main window. The list pointer may be null, and each call that needs the list then does
 * nothing or answers 0. Requests to the window go through its focus manager, its right pane or
 * messages sent to its handle. The list works through raw pointers to adapters owned here, so
 * AttachList and DetachList must keep the two in step.
 */
#include "app/app_post_views.h"

#include "controls/vexo_message_box.h"
#include "core/vexo_messages.h"
#include "mainwnd/focus_manager.h"
#include "mainwnd/vexo_dlg.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "platform/message_queue.h"
#include "subscriptions/scrap_box_menu.h"  // the window holds its scrap-box menu by a guarded pointer
#include "views/current_list.h"
#include "views/dlg_rss_main.h"

CAppPostViews::CAppPostViews(CVEXODlg& window, CRSSCurrentList* list) : m_window(window), m_list(list) {}

CAppPostViews::~CAppPostViews()
{
    DetachList();
}

// A null store, settings or records argument leaves that link null, while this object is linked as
// host in every case. Without a list no adapters are made.
void CAppPostViews::AttachList(CRSSDB* store, CLocalProperties* settings, CDlg_Repository* records)
{
    if (m_list == nullptr)
        return;
    m_store = store ? std::make_unique<CCurrentListStore>(*store) : nullptr;
    m_settings = settings ? std::make_unique<CCurrentListSettings>(*settings) : nullptr;
    m_pane = records ? std::make_unique<CCurrentListPane>(*records) : nullptr;
    CurrentListLinks links;
    links.host = this;
    links.store = m_store.get();
    links.settings = m_settings.get();
    links.pane = m_pane.get();
    // The list receives plain pointers, so the adapters must stay alive until DetachList has taken
    // the links back.
    m_list->SetLinks(links);
}

void CAppPostViews::DetachList()
{
    // The links are emptied before the adapters are destroyed; in the other order the list would
    // briefly hold pointers to freed objects. A second call, such as the destructor's after an
    // explicit detach, finds the adapters already null and does no harm.
    if (m_list != nullptr)
        m_list->SetLinks(CurrentListLinks{});
    m_pane.reset();
    m_settings.reset();
    m_store.reset();
}

// ---- IPaneViews ----

int32_t CAppPostViews::ChannelOnShow() const
{
    return m_list ? m_list->GetChannelId() : 0;
}

void CAppPostViews::ShowChannel(int32_t id, const QString& guid, int32_t type, bool atValid, bool unreadOnly,
                                int viewOption)
{
    // The list takes a yes/no view option, so any non-zero value counts as true: 2 and 1 have the
    // same effect.
    if (m_list)
        m_list->ShowChannel(id, guid, type, atValid, unreadOnly, viewOption != 0);
}

void CAppPostViews::ShowGroup(int32_t groupId, const QString& guid, const QList<int32_t>& channelIds,
                              bool atValid, bool unreadOnly, int viewOption)
{
    if (m_list)
        m_list->ShowGroup(groupId, guid, channelIds, atValid, unreadOnly, viewOption != 0);
}

void CAppPostViews::SelectFirstPost()
{
    if (m_list)
        m_list->SelectPostAt(0);
}

void CAppPostViews::SetReadStateOfChannelPosts(int32_t channelId, int read)
{
    if (m_list)
        m_list->SetReadStateOfChannelPosts(channelId, read);
}

void CAppPostViews::SetChannelReadState(int32_t groupId, int read)
{
    if (m_list)
        m_list->SetChannelReadState(groupId, read);
}

void CAppPostViews::FocusNext()
{
    m_window.FocusManager().FocusNext();
}

void CAppPostViews::FocusPrevious()
{
    m_window.FocusManager().FocusPrevious();
}

void CAppPostViews::FocusPostList()
{
    m_window.FocusManager().FocusPostList();
}

// ---- ICurrentListHost ----

bool CAppPostViews::HasPostView() const
{
    return m_window.GetPostView() != nullptr;
}

void CAppPostViews::ShowBusy(bool show, const QString& text)
{
    m_window.ShowBusy(show, text);
}

void CAppPostViews::ShowCurrentList()
{
    // Both casts give null when the pane or slot is absent or of another type, and the request is
    // then dropped.
    auto* right = dynamic_cast<CInformRightPane*>(m_window.GetRightPane().Get());
    auto* slot = right ? dynamic_cast<CRSSMainSlot*>(right->PostViewSlot()) : nullptr;
    if (slot != nullptr && slot->Pane() != nullptr)
        slot->Pane()->ShowCurrentList();
}

bool CAppPostViews::ReadPost(int32_t postId)
{
    // The message is sent, not posted, because the window's answer is the result: non-zero means
    // true.
    return platform::SendMessage(m_window.handle(), WM_VEXO_READPOST, static_cast<platform::WPARAM>(postId),
                                 0) != 0;
}

void CAppPostViews::OpenUrl(const QString& link, bool singleTab)
{
    // The message carries only a pointer into this local string. Sending keeps the text alive
    // while the window handles it; a posted message would arrive after it was gone. A handler that
    // needs the link later must copy it.
    const std::u16string text = link.toStdU16String();
    platform::SendMessage(m_window.handle(), WM_VEXO_OPENURL,
                          reinterpret_cast<platform::WPARAM>(text.c_str()), singleTab ? 1 : 0);
}

int CAppPostViews::MessageBoxCheck(const QString& text, const QString& title, unsigned type, bool& checked)
{
    // The message box works on an int, so the flag is copied in and out; it is written back
    // whatever button was the answer.
    int ticked = checked ? 1 : 0;
    const int answer = VexoMessageBoxCheck(text, title, type, &ticked);
    checked = ticked != 0;
    return answer;
}
