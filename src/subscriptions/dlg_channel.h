#pragma once
// CDlg_Channel: the dialog that creates and edits every entry of the subscription tree (group,
// channel, scrap box, automatic search, search), and the three-step wizard of a new channel
// (enter an address, choose one of the feeds found, edit the chosen feed's properties).
//
// How a caller opens it (on the stack, modally):
//
//   CDlg_Channel dlg(parentWidget);
//   dlg.SetMode(kModeNewChannel);   // one of the ChannelDialogMode values
//   dlg.SetPane(&pane);             // IChannelDialogPane: group combo, new group, log-in; may be null
//   ... set the entry's fields (the public m_ members) ...
//   if (dlg.DoModal() == IDOK) { ... read GetName(), GetFeedUrl(), the m_ members ... }
//
//   new channel (111): m_strFeedUrl (may be empty: the clipboard's address is offered; not empty:
//       the search starts at once), m_nAutoDelete = 1, m_nKeepCount = 200. After OK: the name,
//       description, addresses, interval, checks, GetGroupId(), m_nLoginUsed with m_strLoginId /
//       m_strLoginPassword, and m_foundRecord (image texts of the chosen feed).
//   channel properties (101): the channel's texts, interval, flags as check values (0/1), keep
//       count and values, channel kind; m_nLoginUsed for a channel with a log-in (type 6).
//   group properties (100) and system group (115): texts, m_nSyncGroup, and for each check and
//       the interval the channels' common value or the mixed one (2 for checks, -1 interval).
//   new group (110), scrap box (102, 112), automatic search (103, 113), search (104): texts;
//       m_strKeyword for 103, 104 and 113; 112 and 113 return the chosen GetGroupId().
//   m_nUnreadCount / m_nTotalCount feed the read/unread line; m_strFetchFailure (when not empty)
//   is shown under it; m_nSyncAllowed = 0 disables the sync-group check.

#include "controls/skin_button.h"
#include "controls/skin_dialog.h"
#include "feed/feed_messages.h"
#include "subscriptions/channel_dialog_model.h"
#include "subscriptions/feed_discovery.h"

#include <QFont>
#include <QList>
#include <QPair>
#include <QPen>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <map>

class CSkinListBox;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QRadioButton;
class QSpinBox;

constexpr unsigned IDD_CHANNEL = 144;

// Control ids of the dialog.
namespace channel_dlg {
constexpr int IDC_CANDIDATES = 1004;
constexpr int IDC_NAME = 1025;
constexpr int IDC_DESCRIPTION = 1036;
constexpr int IDC_FEED_URL = 1046;
constexpr int IDC_HOME_URL = 1048;
constexpr int IDC_KEYWORD = 1050;
constexpr int IDC_KEEP_COUNT = 1174;
constexpr int IDC_INTERVAL = 1122;
constexpr int IDC_GROUP = 1123;
constexpr int IDC_KEEP_VALUE = 1126;
constexpr int IDC_SPIN = 1222;
constexpr int IDC_PROGRESS = 1157;
constexpr int IDC_LABEL_NAME = 1065;
constexpr int IDC_LABEL_DESCRIPTION = 1064;
constexpr int IDC_LABEL_KEYWORD = 1072;
constexpr int IDC_LABEL_INTERVAL = 1063;
constexpr int IDC_LABEL_FEED_URL = 1062;
constexpr int IDC_LABEL_HOME_URL = 1060;
constexpr int IDC_LABEL_GROUP = 1070;
constexpr int IDC_WIZARD_COMMENT = 1121;
constexpr int IDC_LABEL_AUTO_DELETE = 1173;
constexpr int IDC_LABEL_KEEP_SUFFIX = 1176;
constexpr int IDC_READ_UNREAD = 1190;
constexpr int IDC_LABEL_KIND = 1175;
constexpr int IDC_LABEL_NOTIFY = 1248;
constexpr int IDC_LABEL_SOURCE = 1249;
constexpr int IDC_SCAN_OPTION = 1124;
constexpr int IDC_EXCLUDE_SEARCH = 1134;
constexpr int IDC_AUTO_DELETE = 1172;
constexpr int IDC_SYNC_GROUP = 1182;
constexpr int IDC_AUTO_INTERVAL = 1197;
constexpr int IDC_NO_NOTIFY = 1247;
constexpr int IDC_OPEN_SOURCE = 1250;
constexpr int IDC_KIND_PODCAST = 1198;
constexpr int IDC_KIND_CHANNEL = 1199;
constexpr int IDC_RADIO_1215 = 1215;
constexpr int IDC_RADIO_1216 = 1216;
constexpr int IDC_NEW_GROUP = 3;
constexpr int IDC_REGISTER = 8888;
constexpr int IDC_CANCEL = 8887;
constexpr int IDC_NEXT = 8890;
constexpr int IDC_BACK = 8891;
constexpr int IDC_TOGGLE_LAYOUT = 8892;
// Timers.
constexpr int TIMER_PROGRESS = 2435;
constexpr int TIMER_FOCUS = 15;
}  // namespace channel_dlg

// What the dialog asks of the subscription pane.
class IChannelDialogPane {
public:
    virtual ~IChannelDialogPane() = default;
    // Every top-level item of the tree in tree order: id, text and whether it is a system group.
    struct TopItem {
        int32_t id = 0;
        QString text;
        bool system = false;
    };
    virtual QList<TopItem> TopLevelItems() const = 0;
    // The group of the pane's current item: the parent of the current item, or the item itself
    // when it has no parent; 0 when nothing is current.
    virtual int32_t CurrentGroupId() const = 0;
    // The pane's new-group command (a nested dialog in mode 110, filed by the pane): the new
    // group's id, or 0 when nothing was made.
    virtual int32_t NewGroup(QWidget* parent) = 0;
    // The channel log-in dialog titled with the address: false when it was not answered with OK.
    virtual bool AskChannelLogin(QWidget* parent, const QString& title, QString& id, QString& password) = 0;
    // Whether the settings have synchronisation on.
    virtual bool IsSyncOn() const = 0;
};

class CDlg_Channel : public CSkinDialog {
public:
    explicit CDlg_Channel(QWidget* parent);
    ~CDlg_Channel() override;

    void SetMode(int mode) { m_nMode = mode; }
    int GetMode() const { return m_nMode; }
    void SetPane(IChannelDialogPane* pane) { m_pPane = pane; }

    QString GetName() const { return m_strName; }
    QString GetDescription() const { return m_strDescription; }
    QString GetFeedUrl() const { return m_strFeedUrl; }
    QString GetHomeUrl() const { return m_strHomeUrl; }
    QString GetKeyword() const { return m_strKeyword; }
    int GetRefreshInterval() const { return m_nRefreshInterval; }
    int GetGroupId() const { return m_nGroupId; }
    int GetExcludeFromSearch() const { return m_nExcludeSearch; }

    // ---- the entry's fields ----
    QString m_strName;
    QString m_strDescription;
    QString m_strFeedUrl;
    QString m_strHomeUrl;
    QString m_strKeyword;
    int m_nRefreshInterval = 0;  // minutes; 0 never; -1 each channel's own (groups)
    int m_nKeepValue2 = 30;
    int m_nKeepCount = 0;
    int m_nAutoDelete = 0;  // 0, 1 or 2 (mixed)
    int m_nSyncGroup = 0;
    int m_nAutoInterval = 0;  // 0, 1 or 2
    int m_nNoNotify = 0;      // 0, 1 or 2
    int m_nOpenSource = 0;    // 0, 1 or 2
    int m_nChannelKind = 1;   // 0 podcast, 1 ordinary
    int m_nRadio1215 = 0;
    int m_nExcludeSearch = 0;
    int m_nScanOption = 1;
    int m_nUnreadCount = 0;
    int m_nTotalCount = 0;
    QString m_strFetchFailure;
    int m_nSyncAllowed = 1;
    int m_nGroupId = 0;
    QString m_strLoginId;
    QString m_strLoginPassword;
    int m_nLoginUsed = 0;
    CRSSChannel m_foundRecord{0, QString(), QString(), 0, QString(), 0, 0};

    // ---- state, for callers and tests ----
    int WizardState() const { return m_wizard.State(); }
    bool IsSearchRunning() const { return m_discovery.IsRunning(); }
    bool IsFound() const { return m_wizard.Found(); }
    // The control of an id (null for none).
    QWidget* Control(int id) const;
    CSkinListBox* CandidateList() const { return m_pList; }
    CSkinButton* DefaultButton() const { return m_pDefaultButton; }
    // The rows on show, top to bottom.
    const QList<ChannelRow>& ShownRows() const { return m_rows; }
    // Rectangle of the header question; the dotted line's y below the header picture.
    const QRect& HeaderRect() const { return m_rcHeader; }

    // ---- commands and handlers ----
    void OnRegister();
    void OnStartDiscovery();
    void OnBack();
    void OnAutoInterval();
    void OnNewGroupButton();
    void OnToggleLayout();
    void PressDefaultButton();
    platform::LRESULT OnDiscovery(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnFeedLogin(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnTimer(platform::WPARAM wParam, platform::LPARAM lParam);

    // Fields to controls (false) or controls to fields (true).
    void UpdateData(bool save);

    // Escape and the window's close: as the cancel button (waits for a running search).
    void reject() override;

    const platform::MessageMap* messageMap() const override;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnPaintContent(platform::DeviceContext& dc) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void LoadSkinImages();
    void LayoutForMode(int mode);
    void PlaceRows(const QList<ChannelRow>& rows);
    // The height of the read/unread line holding `text` with a failed fetch's cause.
    int ReadUnreadHeight(const QString& text) const;
    void PlaceButtons();
    void UpdateWizardStep();
    void FillGroupCombo(int32_t selectId);
    void FocusWizardEdit();
    void SetDefaultButton(CSkinButton* button);
    void UpdateCursor();
    QList<QWidget*> RowControls(ChannelRow row) const;
    void OnCancelButton() { OnCancel(); }
    void OnExcludeTouched() { m_bExcludeTouched = true; }
    void DrawHeader(platform::DeviceContext& dc);

    int m_nMode = kModeGroupProperties;
    IChannelDialogPane* m_pPane = nullptr;
    bool m_bSyncOn = false;
    bool m_bToggle = false;
    bool m_bExcludeTouched = false;
    int m_nLayoutMode = 0;
    CChannelWizard m_wizard;
    CFeedDiscovery m_discovery;
    QList<ChannelRow> m_rows;
    QList<int> m_groupIds;

    QFont m_fontNormal;
    int m_nReadUnreadHeight = 0;  // of the read/unread line, as placed
    QFont m_fontBold;
    QPen m_penDot;
    QRect m_rcHeader;
    int m_nHeaderPart = 136;
    QSize m_sizeHeader;
    QSize m_sizeIcon;

    CSkinButton m_btnRegister;
    CSkinButton m_btnCancel;
    CSkinButton m_btnNext;
    CSkinButton m_btnBack;
    CSkinBitmapButton m_btnNewGroup;
    CSkinButton* m_pDefaultButton = nullptr;

    CSkinListBox* m_pList = nullptr;
    QLineEdit* m_pName = nullptr;
    QPlainTextEdit* m_pDescription = nullptr;
    QLineEdit* m_pFeedUrl = nullptr;
    QLineEdit* m_pHomeUrl = nullptr;
    QLineEdit* m_pKeyword = nullptr;
    QLineEdit* m_pKeepCount = nullptr;
    QComboBox* m_pInterval = nullptr;
    QComboBox* m_pGroup = nullptr;
    QComboBox* m_pKeepValue = nullptr;
    QSpinBox* m_pSpin = nullptr;
    QProgressBar* m_pProgress = nullptr;
    QLabel* m_pWizardComment = nullptr;
    QLabel* m_pReadUnread = nullptr;
    QLabel* m_pLabelFeedUrl = nullptr;
    QLabel* m_pLabelName = nullptr;
    QCheckBox* m_pScanOption = nullptr;
    QCheckBox* m_pExclude = nullptr;
    QCheckBox* m_pAutoDelete = nullptr;
    QCheckBox* m_pSyncGroup = nullptr;
    QCheckBox* m_pAutoInterval = nullptr;
    QCheckBox* m_pNoNotify = nullptr;
    QCheckBox* m_pOpenSource = nullptr;
    QRadioButton* m_pKindPodcast = nullptr;
    QRadioButton* m_pKindChannel = nullptr;
    QRadioButton* m_pRadio1215 = nullptr;
    QRadioButton* m_pRadio1216 = nullptr;
    std::map<int, QPointer<QWidget>> m_controls;
};
