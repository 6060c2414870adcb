#include "search/search_feed_link.h"

#include "search/search_result_list.h"

void CFeedSearchResultsLink::Attach(CSearchResultList* list)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_list = list;
}

void CFeedSearchResultsLink::SetForcePage(int value)
{
    // The lock keeps the list alive for the call: its owner detaches it before deleting it.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_list != nullptr && value != 0)
        m_list->SetServiceEmpty();
}
