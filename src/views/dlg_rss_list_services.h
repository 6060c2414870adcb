#pragma once
// The post list view over the program's own services: the post store, the settings object, the
// subscription pane, the enclosure download manager, the program's message box and the desktop's
// save dialog. The focus cycle and the scrap-box menu belong to the main window, which hands them
// in as functions; until it does, those keys and that command do nothing.

#include "views/dlg_rss_list.h"

#include <functional>

class CDlg_Repository;
class CLocalProperties;
class CRSSDB;

// The file dialog's filter as the program writes it ("name|patterns|name|patterns|...|", patterns
// separated by ';') in the form of the desktop's dialog ("name (p1 p2);;name (p3)").
QString DesktopFileFilter(const QString& filter);

class CPostListViewServices : public IPostListViewLinks {
public:
    CPostListViewServices(CRSSDB* store, CLocalProperties* settings, CDlg_Repository* pane);

    std::function<platform::WindowHandle()> mainWindow;  // the browser host's main window when unset
    std::function<void()> focusNext;
    std::function<void()> focusPrevious;
    std::function<void()> focusSubscriptionTree;
    std::function<void(platform::WindowHandle, const QPoint&)> trackScrapBoxMenu;

    platform::WindowHandle MainWindow() const override;
    void FocusNext() override;
    void FocusPrevious() override;
    void FocusSubscriptionTree() override;
    int MessageBox(const QString& text, const QString& title, unsigned type) override;
    QString AskSaveFile(const QString& defaultExtension, const QString& filter,
                        const QString& suggestedName) override;
    int PostDelete(RSSPostListPtr& posts) override;
    int PostScrap(RSSPostListPtr& posts, int32_t scrapBoxId) override;
    bool CanDownloadEnclosures() override;
    int AddEnclosureDownload(const RSSEnclosure& enclosure, int32_t channelId) override;
    void CountInterest(int32_t channelId, int32_t action) override;
    void TrackScrapBoxMenu(platform::WindowHandle target, const QPoint& screenPoint) override;
    bool UseAutoWidthColumn() const override;
    void SetUseAutoWidthColumn(bool on) override;
    InterestWeights LoadInterestWeights() const override;

private:
    CRSSDB* m_store;
    CLocalProperties* m_settings;
    CDlg_Repository* m_pane;
};
