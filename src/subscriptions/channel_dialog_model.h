#pragma once
// What the channel dialog shows and decides, apart from its widgets: the modes with their titles,
// heights, header questions and rows; the refresh-interval and keep choices; the validation of
// the register command; the address taken from the clipboard; and the new-channel wizard's
// states driven by the feed discovery's reports.

#include "core/rss_channel.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <map>

// Dialog modes.
enum ChannelDialogMode : int {
    kModeGroupProperties = 100,
    kModeChannelProperties = 101,
    kModeScrapProperties = 102,
    kModeAutoSearchProperties = 103,
    kModeSearchProperties = 104,
    kModeNewGroup = 110,
    kModeNewChannel = 111,
    kModeNewScrap = 112,
    kModeNewAutoSearch = 113,
    kModeSystemGroupProperties = 115,
};

// Wizard states of the new-channel mode.
enum ChannelWizardState : int {
    kWizardNone = 0,
    kWizardEnterAddress = 200,
    kWizardChooseFeed = 201,
    kWizardProperties = 202,
};

// Rows of the dialog, top to bottom.
enum class ChannelRow {
    WizardComment,
    Name,
    Group,
    Description,
    HomeAddress,
    FeedAddress,
    RefreshInterval,
    Keyword,
    ScanOption,
    ExcludeFromSearch,
    Progress,
    AutoDelete,
    ChannelKind,
    SyncGroup,
    Notification,
    OpenSourcePage,
    ReadUnread,
};

struct ChannelModeInfo {
    int mode;
    int titleStringId;
    int height;               // pixels; the window is always kChannelDialogWidth wide
    const char* question[3];  // the header question's three runs (UTF-8)
    int headerSkinPart;
    int nameLabelStringId;  // 0: the name label keeps "채널명"
};

constexpr int kChannelDialogWidth = 460;

// The mode's entry; null for a number that is no mode.
const ChannelModeInfo* FindChannelMode(int mode);
// The rows the mode shows; the channel-properties rows depend on the wizard state, the sync-group
// row on whether synchronisation is on.
QList<ChannelRow> ChannelModeRows(int mode, int wizardState, bool syncOn);

// Refresh intervals offered, in minutes, in order; mode 100 adds an empty entry of value -1.
extern const int kRefreshIntervalChoices[11];
// Second keep values offered.
extern const int kKeepValueChoices[6];
QList<QPair<QString, int>> RefreshIntervalEntries(int mode);

// The interval entry selected when the dialog opens: the one equal to the field (the new
// channel's is 60 minutes); -1 when none is.
int InitialIntervalIndex(int mode, int interval);

// Check boxes that can show the mixed state (a group whose channels disagree). In the channel
// modes the auto-delete, automatic-interval and notification checks are two-state; the open-
// source-page check is two-state everywhere but in the group modes.
constexpr int kCheckAutoDelete = 1172;
constexpr int kCheckAutoInterval = 1197;
constexpr int kCheckNoNotification = 1247;
constexpr int kCheckOpenSourcePage = 1250;
bool IsTriStateCheck(int mode, int checkId);

// "갱신하지 않음" for 0; otherwise hours and minutes, each with its unit, a blank between them.
QString FormatRefreshInterval(int minutes);

// The keep-count edit takes at most four characters.
constexpr int kKeepCountMaxChars = 4;
bool IsAcceptedKeepCountText(const QString& text);

// The address put into the empty address edit of a new channel: the clipboard text up to its
// first line break, when that is an internet address; else empty.
QString ClipboardPrefill(const QString& clipboardText);

// The fields that the register command completes.
struct ChannelRegisterInput {
    QString name;
    QString keyword;
    int selectedInterval = -1;   // index into the interval entries; -1 none
    int selectedKeepValue = -1;  // index into kKeepValueChoices; -1 none
    int selectedGroup = -1;      // index into groupIds; -1 none
    QList<int> groupIds;         // item data of the group combo's entries
    bool found = false;          // the search found a feed (new channel)
};
struct ChannelRegisterOutput {
    int refreshInterval = 0;
    int keepValue2 = 0;
    int groupId = 0;
    QString keyword;
};
enum class RegisterOutcome {
    Accepted,
    EmptyName,  // the "제목을 입력해주세요." box is shown, the dialog stays
    NotFound,   // a new channel without a found feed: nothing happens
};
// `output` starts from the fields' current values and receives what the command sets.
RegisterOutcome OnRegister(int mode, const ChannelRegisterInput& input, ChannelRegisterOutput& output);

// The text of a discovery end status; empty for a status that shows no box.
QString DiscoveryStatusText(int status);

// The progress bar's next position on a tick of the progress timer.
int NextProgressPosition(int position, int percent);

// The new-channel wizard: the candidates reported by the discovery, the state and the chosen feed.
class CChannelWizard {
public:
    struct EndOutcome {
        bool showMessage = false;
        QString message;
        bool closeDialog = false;
    };

    int State() const { return m_state; }
    void Begin() { m_state = kWizardEnterAddress; }
    // A search starts (state 200 only): the candidates of the last search are dropped.
    bool StartSearch();
    // A feed reported by the search.
    void OnRecord(const CRSSChannel& record);
    // The end report: the next state, or the message of the status.
    EndOutcome OnEnd(int status);
    // Next in state 201: the selected entry's feed is taken.
    bool Choose(int index);
    // Back: one state down (202 straight to 200 with a single entry). True when it moved.
    bool Back();

    const QStringList& Entries() const { return m_entries; }
    int Selected() const { return m_selected; }
    bool Found() const { return m_found; }
    const CRSSChannel& FoundRecord() const { return m_foundRecord; }
    // The fields filled from the chosen feed.
    const QString& FeedUrl() const { return m_feedUrl; }
    const QString& Name() const { return m_name; }
    const QString& HomeUrl() const { return m_homeUrl; }
    const QString& Description() const { return m_description; }

private:
    void EnterProperties();

    int m_state = kWizardNone;
    std::map<QString, CRSSChannel> m_candidates;
    QStringList m_entries;
    int m_selected = -1;
    bool m_found = false;
    CRSSChannel m_foundRecord{0, QString(), QString(), 0, QString(), 0, 0};
    QString m_feedUrl;
    QString m_name;
    QString m_homeUrl;
    QString m_description;
};
