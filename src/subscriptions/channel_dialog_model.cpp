/*
 * Answers the channel dialog's questions from constant tables and stateless functions keyed by
 * mode number, and runs the new-channel search as a small state machine. RefreshIntervalEntries
 * builds the list that InitialIntervalIndex and OnRegister both index, so the two must be given
 * the same mode. The wizard expects Begin, StartSearch, OnRecord for a reported feed, then OnEnd,
 * which moves on or hands back a message. Its entry list keeps addresses in report order while the
 * map finds the record by address. A single result and a choice by the user both end in
 * EnterProperties, which fills the fields.
 */
#include "subscriptions/channel_dialog_model.h"

#include "core/language_strings.h"
#include "core/markup_text.h"
#include "subscriptions/feed_discovery.h"

#include <algorithm>

namespace {

// Columns follow the member order of ChannelModeInfo, since the initialisers are positional. Modes
// 100 and 115 share title and question but differ in height (410 and 290), so they need separate
// entries.
const ChannelModeInfo kModes[] = {
    {kModeGroupProperties, 51513, 410, {"그룹 등록정보를 ", "변경", "하시겠습니까?"}, 137, 51528},
    {kModeChannelProperties, 51514, 480, {"채널 등록정보를 ", "변경", "하시겠습니까?"}, 136, 0},
    {kModeScrapProperties, 51515, 305, {"보관함 등록정보를 ", "변경", "하시겠습니까?"}, 138, 51529},
    {kModeAutoSearchProperties, 51517, 335, {"자동검색 등록정보를 ", "변경", "하시겠습니까?"}, 139, 51531},
    {kModeSearchProperties, 51516, 335, {"검색 등록정보를 ", "변경", "하시겠습니까?"}, 139, 51530},
    {kModeNewGroup, 51518, 330, {"새로운 그룹을 ", "등록", "하시겠습니까?"}, 137, 51528},
    {kModeNewChannel, 51519, 450, {"새로운 채널을 ", "등록", "하시겠습니까?"}, 136, 0},
    {kModeNewScrap, 51520, 305, {"새로운 보관함을 ", "등록", "하시겠습니까?"}, 138, 51529},
    {kModeNewAutoSearch, 51522, 385, {"새로운 자동검색을 ", "등록", "하시겠습니까?"}, 139, 51531},
    {kModeSystemGroupProperties, 51513, 290, {"그룹 등록정보를 ", "변경", "하시겠습니까?"}, 137, 51528},
};

}  // namespace

// The position matters as well as the value: OnRegister receives an index into the list built from
// this array. 0 stands for no refreshing and comes last.
const int kRefreshIntervalChoices[11] = {1, 5, 15, 30, 60, 120, 240, 360, 720, 1440, 0};
const int kKeepValueChoices[6] = {1, 2, 3, 7, 15, 30};

const ChannelModeInfo* FindChannelMode(int mode)
{
    for (const ChannelModeInfo& info : kModes) {
        if (info.mode == mode) {
            return &info;
        }
    }
    return nullptr;
}

// A mode outside the switch gives an empty list.
QList<ChannelRow> ChannelModeRows(int mode, int wizardState, bool syncOn)
{
    using R = ChannelRow;
    QList<ChannelRow> rows;
    switch (mode) {
        case kModeGroupProperties:
            rows = {R::Name,         R::Description,    R::RefreshInterval, R::AutoDelete,
                    R::Notification, R::OpenSourcePage, R::ReadUnread};
            if (syncOn) {
                rows.append(R::SyncGroup);
            }
            break;
        case kModeChannelProperties:
            rows = {R::Name,          R::Description,     R::HomeAddress,
                    R::FeedAddress,   R::RefreshInterval, R::ExcludeFromSearch,
                    R::AutoDelete,    R::ChannelKind,     R::Notification,
                    R::OpenSourcePage};
            // Here the last row depends on the wizard: state 202 shows the group choice, any other
            // state the read/unread row.
            rows.append(wizardState == kWizardProperties ? R::Group : R::ReadUnread);
            break;
        case kModeScrapProperties:
            rows = {R::Name, R::Description, R::OpenSourcePage, R::ReadUnread};
            break;
        case kModeAutoSearchProperties:
        case kModeSearchProperties:
            rows = {R::Name, R::Description, R::Keyword, R::OpenSourcePage, R::ReadUnread};
            break;
        case kModeNewGroup:
            rows = {R::Name, R::Description};
            if (syncOn) {
                rows.append(R::SyncGroup);
            }
            break;
        case kModeNewChannel:
            rows = {R::WizardComment, R::FeedAddress, R::ScanOption, R::Progress};
            break;
        case kModeNewScrap:
        case kModeNewAutoSearch:
        case kModeSystemGroupProperties:
            rows = {R::Name, R::Description, R::OpenSourcePage};
            break;
        default:
            break;
    }
    // Sorting by enum value gives the top-to-bottom order, so the cases may append freely. Group,
    // appended last in mode 101, ends up between Name and Description.
    std::sort(rows.begin(), rows.end());
    return rows;
}

QList<QPair<QString, int>> RefreshIntervalEntries(int mode)
{
    QList<QPair<QString, int>> entries;
    for (int minutes : kRefreshIntervalChoices) {
        entries.append({FormatRefreshInterval(minutes), minutes});
    }
    // The extra entry lands at index 11, after the eleven choices, so the indexes of the others
    // are the same in every mode.
    if (mode == kModeGroupProperties) {
        entries.append({QString(), -1});
    }
    return entries;
}

// In mode 100 an interval of -1 finds the empty entry at index 11; in the other modes -1 matches
// nothing. For a new channel the argument is ignored and 60 gives index 4.
int InitialIntervalIndex(int mode, int interval)
{
    const QList<QPair<QString, int>> entries = RefreshIntervalEntries(mode);
    const int wanted = mode == kModeNewChannel ? 60 : interval;
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].second == wanted) {
            return i;
        }
    }
    return -1;
}

bool IsTriStateCheck(int mode, int checkId)
{
    const bool channelMode = mode == kModeChannelProperties || mode == kModeNewChannel;
    switch (checkId) {
        case kCheckAutoDelete:
        case kCheckAutoInterval:
        case kCheckNoNotification:
            return !channelMode;
        case kCheckOpenSourcePage:
            return mode == kModeGroupProperties || mode == kModeSystemGroupProperties;
        // Check ids not listed above count as tri-state in every mode, the channel modes included.
        default:
            return true;
    }
}

// A part that is zero is left out: 90 gives 1 hour and 30 minutes, 120 only the hours, 5 only the
// minutes. A negative value such as -1 passes both tests below and gives an empty text.
QString FormatRefreshInterval(int minutes)
{
    if (minutes == 0) {
        return LoadLangString(51485);
    }
    const int hours = minutes / 60;
    const int rest = minutes % 60;
    QString text;
    if (hours > 0) {
        text = QString::number(hours) + LoadLangString(51487);
    }
    if (rest > 0) {
        if (!text.isEmpty()) {
            text += QLatin1Char(' ');
        }
        text += QString::number(rest) + LoadLangString(51488);
    }
    return text;
}

// Only the length is tested: an empty text and non-digits pass too.
bool IsAcceptedKeepCountText(const QString& text)
{
    return text.size() <= kKeepCountMaxChars;
}

QString ClipboardPrefill(const QString& clipboardText)
{
    // Desktop clipboards end lines with "\n" as well as "\r\n": the first line is taken either way.
    QString line = clipboardText;
    const qsizetype lineEnd = line.indexOf(QLatin1Char('\n'));
    if (lineEnd >= 0) {
        line.truncate(lineEnd);
        // Cutting at the line feed leaves the carriage return of a "\r\n" ending: "a\r\nb" becomes
        // "a\r" and then "a".
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
    }
    return IsValidUrl(line) ? line : QString();
}

// The name is tested first in every mode. Both refusals return before anything is written to the
// output, and modes without a branch below accept while leaving it as it came.
RegisterOutcome OnRegister(int mode, const ChannelRegisterInput& input, ChannelRegisterOutput& output)
{
    if (input.name.isEmpty()) {
        return RegisterOutcome::EmptyName;
    }
    // No selection or an index past the end falls back to 60 minutes. Index 11 yields -1 in mode
    // 100, where the extra entry exists, but 60 in mode 101.
    const auto interval = [&input, mode] {
        const QList<QPair<QString, int>> entries = RefreshIntervalEntries(mode);
        return input.selectedInterval >= 0 && input.selectedInterval < entries.size()
                   ? entries[input.selectedInterval].second
                   : 60;
    };
    // The bound 6 repeats the length of kKeepValueChoices, so the two must change together.
    const auto keepValue = [&input] {
        return input.selectedKeepValue >= 0 && input.selectedKeepValue < 6
                   ? kKeepValueChoices[input.selectedKeepValue]
                   : 30;
    };
    // Without a usable selection the first group is taken, or 0 when there are no groups.
    const auto group = [&input] {
        if (input.selectedGroup >= 0 && input.selectedGroup < input.groupIds.size()) {
            return input.groupIds[input.selectedGroup];
        }
        return input.groupIds.isEmpty() ? 0 : input.groupIds.first();
    };
    if (mode == kModeNewChannel) {
        if (!input.found) {
            return RegisterOutcome::NotFound;
        }
        output.refreshInterval = interval();
        output.keepValue2 = keepValue();
        output.groupId = group();
        return RegisterOutcome::Accepted;
    }
    if (mode == kModeNewAutoSearch) {
        output.keyword = input.keyword.isEmpty() ? input.name : input.keyword;
        output.groupId = group();
        return RegisterOutcome::Accepted;
    }
    if (mode == kModeGroupProperties || mode == kModeChannelProperties) {
        output.refreshInterval = interval();
        output.keepValue2 = keepValue();
    }
    if (mode == kModeNewScrap) {
        output.groupId = group();
    }
    return RegisterOutcome::Accepted;
}

QString DiscoveryStatusText(int status)
{
    switch (status) {
        case kDiscoveryNotAFeed:
            return LoadLangString(51492);
        case kDiscoveryNoFeedLink:
            return LoadLangString(51493);
        case kDiscoveryNotLoaded:
            return LoadLangString(51494);
        case kDiscoveryLoginRefused:
            return LoadLangString(51495);
        default:
            return QString();
    }
}

// Without a known percentage the bar creeps by 3 up to 21, then by 1, and waits at 50. With one,
// each tick covers that share of the remaining distance: position 50 at 30 percent goes to 65.
int NextProgressPosition(int position, int percent)
{
    if (percent <= 0) {
        if (position < 20) {
            return position + 3;
        }
        return position < 50 ? position + 1 : position;
    }
    if (position >= 100) {
        return 100;
    }
    // Integer division can stop the bar short: at 99 with 30 percent the step is 0. At 100 percent
    // it reaches 100 at once.
    return std::min(100, position + (100 - position) * percent / 100);
}

// ---------------------------------------------------------------------------------------------

bool CChannelWizard::StartSearch()
{
    if (m_state != kWizardEnterAddress) {
        return false;
    }
    m_candidates.clear();
    return true;
}

void CChannelWizard::OnRecord(const CRSSChannel& record)
{
    // An address reported twice is listed once and keeps its first record, so an index into
    // m_entries names one candidate. m_foundRecord still follows the latest report until
    // EnterProperties replaces it.
    if (m_candidates.find(record.xmlUrl) == m_candidates.end()) {
        m_candidates.emplace(record.xmlUrl, record);
        m_entries.append(record.xmlUrl);
    }
    m_foundRecord = record;
}

CChannelWizard::EndOutcome CChannelWizard::OnEnd(int status)
{
    EndOutcome outcome;
    // Any feed found outweighs the end status, which is then ignored. With no feed the state stays
    // as it was.
    if (!m_entries.isEmpty()) {
        m_state = m_entries.size() == 1 ? kWizardProperties : kWizardChooseFeed;
        m_selected = 0;
        m_found = true;
        if (m_state == kWizardProperties) {
            EnterProperties();
        }
        return outcome;
    }
    outcome.message = DiscoveryStatusText(status);
    outcome.showMessage = !outcome.message.isEmpty();
    outcome.closeDialog = status == kDiscoveryLoginRefused;
    return outcome;
}

bool CChannelWizard::Choose(int index)
{
    if (m_state != kWizardChooseFeed || index < 0 || index >= m_entries.size()) {
        return false;
    }
    m_selected = index;
    m_state = kWizardProperties;
    // Must follow the assignment of m_selected, which it reads.
    EnterProperties();
    return true;
}

void CChannelWizard::EnterProperties()
{
    m_feedUrl = m_entries.value(m_selected);
    const auto it = m_candidates.find(m_feedUrl);
    if (it != m_candidates.end()) {
        m_name = it->second.title;
        m_homeUrl = it->second.htmlUrl;
        m_description = it->second.description;
        m_foundRecord = it->second;
    }
}

bool CChannelWizard::Back()
{
    if (m_state <= kWizardEnterAddress) {
        return false;
    }
    // OnEnd skipped the choice for a single entry, so going back skips it too. Otherwise the
    // decrement relies on the states being numbered consecutively, 202 to 201 to 200.
    if (m_state == kWizardProperties && m_entries.size() == 1) {
        m_state = kWizardEnterAddress;
    } else {
        --m_state;
    }
    // StartSearch clears only the map. Entries left here would be counted by OnEnd as results of
    // the next search.
    if (m_state == kWizardEnterAddress) {
        m_feedUrl.clear();
        m_entries.clear();
        m_selected = -1;
    }
    return true;
}
