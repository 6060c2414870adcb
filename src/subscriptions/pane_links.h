#pragma once
// What the subscription pane window reaches beyond the records' own links: the list of posts on
// show and the focus cycle, the main window's commands, the post store's read marks, and the
// channel dialog. Each is a narrow interface that its own subsystem implements; the program gives
// every one. User-interface thread only.

#include "core/rss_channel.h"
#include "platform/message_types.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class CDlg_Repository;
class QWidget;

// The list of posts on show, the post list's focus and the right pane.
class IPaneViews {
public:
    virtual ~IPaneViews() = default;
    virtual void SetListOption(int listOption) = 0;
    // The channel (or group) whose posts are on show; 0 for none.
    virtual int32_t ChannelOnShow() const = 0;
    virtual void ShowChannel(int32_t id, const QString& guid, int32_t type, bool atValid, bool unreadOnly,
                             int viewOption) = 0;
    virtual void ShowGroup(int32_t groupId, const QString& guid, const QList<int32_t>& channelIds,
                           bool atValid, bool unreadOnly, int viewOption) = 0;
    virtual void SelectFirstPost() = 0;
    virtual void SetReadStateOfChannelPosts(int32_t channelId, int read) = 0;
    virtual void SetChannelReadState(int32_t groupId, int read) = 0;
    // The focus manager's cycle.
    virtual void FocusNext() = 0;
    virtual void FocusPrevious() = 0;
    virtual void FocusPostList() = 0;
};

// The main window's commands the pane uses.
class IPaneMainWindow {
public:
    virtual ~IPaneMainWindow() = default;
    virtual void SyncNow() = 0;
    virtual void ShowMainMenu(const QPoint& screenPoint) = 0;
    // Opens an address; with systemBrowser in the desktop's browser, else in the program's.
    virtual void OpenUrl(const QString& url, bool systemBrowser) = 0;
    // The peer network's connection state (0 not connected).
    virtual int PeerConnectionState() const = 0;
    // The window the settings report to.
    virtual void SetSettingsNotifyWindow(platform::WindowHandle window) = 0;
};

// The post store's read marks and search queue.
class IPaneReadMarks {
public:
    virtual ~IPaneReadMarks() = default;
    virtual void ChannelRead(int32_t channelId, int read) = 0;
    virtual void GroupRead(int32_t groupId, const QList<int32_t>& channelIds, int read) = 0;
    virtual bool IsSearchQueued(const QString& keyword) const = 0;
};

// The values the channel dialog shows and returns. Three-state values are 0 off, 1 on, 2 mixed.
struct ChannelDialogValues {
    int mode = 0;
    QString name;
    QString description;
    QString feedUrl;
    QString homeUrl;
    QString keyword;
    int refreshInterval = 60;
    int keepValue2 = 0;
    int keepCount = 0;
    int autoDelete = 0;
    int syncGroup = 0;
    int autoInterval = 0;
    int noNotify = 0;
    int openSourcePage = 0;
    int channelKind = 1;  // 0 podcast, 1 ordinary
    int excludeFromSearch = 0;
    int unreadCount = 0;
    int totalCount = 0;
    QString fetchFailure;  // why the channel's last fetch failed; empty when it did not
    bool syncAllowed = false;
    int32_t groupId = 0;
    QString loginId;
    QString loginPassword;
    bool loginUsed = false;
    QString guid;
    // The feed the dialog's discovery found (its image texts go into a new channel).
    CRSSChannel foundRecord{0, QString(), QString(), 0, QString(), 0, 0};
};

// Runs the channel dialog modally over the given values; returns 1 (OK) or 2 (cancel).
class IChannelDialogRunner {
public:
    virtual ~IChannelDialogRunner() = default;
    virtual int RunChannelDialog(ChannelDialogValues& values) = 0;
};

// Makes the channel dialog the pane runs over its records: modal over `parent`, its new-group
// button running `newGroup`.
using ChannelDialogFactory = std::function<std::unique_ptr<IChannelDialogRunner>(
    CDlg_Repository& repository, QWidget* parent, std::function<int32_t(QWidget*)> newGroup)>;

// The real channel dialog (CDlg_Channel), the program's ChannelDialogFactory.
std::unique_ptr<IChannelDialogRunner> MakeChannelDialogRunner(CDlg_Repository& repository, QWidget* parent,
                                                              std::function<int32_t(QWidget*)> newGroup);

struct PaneLinks {
    IPaneViews& views;
    IPaneMainWindow& mainWindow;
    IPaneReadMarks& readMarks;
    ChannelDialogFactory channelDialog;
    // Receives message 0x81F7 after the tree showed posts (the right pane); none while the main
    // window has no right pane.
    platform::WindowHandle informWindow;
};
