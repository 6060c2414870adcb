/*
 * Passes the list's store requests through to the post store, and turns a record of the
 * subscription pane into the title or the channel copy the list asks for.
 */
#include "views/current_list_adapters.h"

int CCurrentListStore::ChannelGet(int32_t channelId, int32_t mask)
{
    return m_store.ChannelGet(channelId, mask, 0);
}

int CCurrentListStore::GroupGet(int32_t groupId, const QList<int32_t>& channelIds, int32_t mask)
{
    return m_store.GroupGet(groupId, channelIds, mask);
}

int CCurrentListStore::SetPostRead(const CRefPtr<RSSPost>& post, int32_t state)
{
    return m_store.SetPostRead(post, state);
}

int CCurrentListStore::SetPostReadOn(const CRefPtr<RSSPost>& post, int32_t state)
{
    return m_store.SetPostReadOn(post, state);
}

bool CCurrentListPane::CountInterest(int32_t channelId, int32_t action)
{
    return m_pane.CountInterest(channelId, action);
}

bool CCurrentListPane::GetItemTitle(int32_t id, QString& title)
{
    RecordPtr record;
    // A record found but null counts as not found, and title keeps its old value.
    if (!m_pane.GetItem(id, record) || record.IsNull())
        return false;
    title = record->title;
    return true;
}

bool CCurrentListPane::CopyChannel(CRSSChannel& channel)
{
    RecordPtr record;
    // The id already in channel is the search key; on failure the caller's object stays unchanged.
    if (!m_pane.GetItem(channel.id, record) || record.IsNull())
        return false;
    channel = *record;
    return true;
}
