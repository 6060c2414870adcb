// Subscription lists come from files and addresses of any origin: any bytes must load or fail
// cleanly, as the start-up list and as an import with its report, counts that add up without
// wrapping, and what was filed must save.
#include "core/ez_xml.h"
#include "subscriptions/repository.h"
#include "subscriptions/repository_part_fakes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <utility>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CEzXml xml;
    if (!xml.Load(reinterpret_cast<const char*>(data), 4, static_cast<int>(size)))
        return 0;
    for (int mode : {0, OPML_MODE_IMPORT | OPML_MODE_REPORT | OPML_MODE_RESTORE}) {
        subs_test::RepositoryParts parts;
        CDlg_Repository pane(parts.tree, parts.Links());
        QList<int32_t> ids;
        pane.LoadOpmlDocument(xml, ids, mode);
        // A second pass finds every channel again (duplicates by address or guid).
        pane.LoadOpmlDocument(xml, ids, mode);
        RecordList channels;
        pane.GetChannelsOfGroup(-1, channels);
        // A group holds the exact sums of its channels' counts, however large the list says they are.
        std::map<int32_t, std::pair<int64_t, int64_t>> sums;
        for (const RecordPtr& channel : channels) {
            if (channel->postCount < 0 || channel->unreadCount < 0)
                std::abort();
            sums[channel->groupId].first += channel->postCount;
            sums[channel->groupId].second += channel->unreadCount;
        }
        for (const auto& [groupId, sum] : sums) {
            RecordPtr group;
            if (pane.GetItem(groupId, group) &&
                (group->postCount != sum.first || group->unreadCount != sum.second))
                std::abort();
        }
        for (const RecordPtr& channel : channels) {
            pane.CountInterest(channel->id, 3);
            pane.RefreshItem(channel->id, true);
        }
        CEzXml out;
        CDlg_Repository::NewOpmlDocument(out, 0);
    }
    return 0;
}
