#pragma once
// CDlg_BrowserBar: the toolbar above the web pages of the tabbed web panel. Back, forward, stop
// and refresh act on the panel's active page; the URL box holds the typed address with the
// user's typed-address history and completes from it; go and Enter open the typed address in
// the current web tab; add feed hands the feed the current page announces to the subscription
// pane; the Favorites menu lists the ".url" shortcut files of the Favorites folder.
//
// The typed-address history is read from HKEY_CURRENT_USER
// "Software\Microsoft\Internet Explorer\TypedUrls" ("url1", "url2", ... up to the first gap) in
// the program's registry store and never written. The Favorites folder is "Favorites/" in the
// user data folder; a shortcut is a text file with "URL=" in its "[InternetShortcut]" section.
//
// User-interface thread only.

#include "controls/flat_combo.h"
#include "controls/hover_button.h"
#include "controls/skin_menu.h"
#include "platform/window.h"

#include <QFont>
#include <QList>
#include <QMenu>
#include <QString>
#include <QStringList>
#include <memory>

class CWND_Inform;

// Control ids of the toolbar.
constexpr int IDC_BAR_BACK = 1010;
constexpr int IDC_BAR_FORWARD = 1016;
constexpr int IDC_BAR_STOP = 1020;
constexpr int IDC_BAR_REFRESH = 1024;
constexpr int IDC_BAR_URL = 1008;
constexpr int IDC_BAR_GO = 1084;
constexpr int IDC_BAR_ADDFEED = 1087;
constexpr int IDC_BAR_FAVORITES = 1032;
// Favourites menu commands: shortcuts from 40000 + 3 on, the two fixed items.
constexpr int ID_FAVORITE_FIRST = 40000;
constexpr int ID_FAVORITE_LAST = 50000;
constexpr int ID_FAVORITE_ADD = 50001;
constexpr int ID_FAVORITE_ORGANIZE = 50002;
// The first running index of a Favorites menu: the two fixed items and the separator before it.
constexpr int kFavoriteFirstIndex = 3;

// The registry key of the typed-address history (below HKEY_CURRENT_USER).
extern const QString kTypedUrlsKey;

// The typed-address history: "url1", "url2", ... read in turn up to the first missing value.
QStringList ReadTypedUrls();

// One item of a Favorites menu: a command (a shortcut with the file it came from, or one of the
// two fixed items), a separator, or a sub-folder with its own items.
struct FavoriteMenuItem {
    QString title;
    int command = 0;  // 40000 + index for a shortcut, 50001 / 50002 for the fixed items
    QString path;     // the shortcut file
    bool separator = false;
    QList<FavoriteMenuItem> children;
    bool IsFolder() const { return command == 0 && !separator; }
};

// The Favorites menu's shortcut files by index (the parallel arrays of path and title).
struct FavoriteIndex {
    QStringList paths;
    QStringList titles;
};

// Scans `folder` into `items` (appending after what is there) from `index` on and answers the
// next running index. Shortcut files ("*.url", exact letter case, not hidden) come first in
// name order, one item each; a sub-folder with at least one shortcut anywhere below it is
// inserted at the position the scan began with (the running index), plus one per sub-folder
// inserted before it (a position past the end appends). `store` gets each shortcut at its index.
// Shortcuts whose command id would pass 50000 are left out.
int ScanFavoritesFolder(const QString& folder, int index, QList<FavoriteMenuItem>& items,
                        FavoriteIndex& store);

// The whole Favorites menu: the two fixed items with the given texts, then, when there is a
// folder, a separator and the folder's scan from index 3 (so sub-folders come before the
// top-level shortcuts).
QList<FavoriteMenuItem> FavoritesMenuModel(const QString& folder, const QString& addText,
                                           const QString& organizeText, FavoriteIndex& store);

// The "URL" of the "[InternetShortcut]" section of a shortcut file's text (names in any letter
// case, at most 2047 characters); "" when there is none.
QString ShortcutFileUrl(const QByteArray& fileText);
// The same from a file (read up to 64 KiB).
QString ReadShortcutFile(const QString& path);
// Writes a shortcut file for `url` named after `title` in `folder` (characters that cannot be
// in a file name become '_'); answers the path, "" when it could not be written.
QString WriteShortcutFile(const QString& folder, const QString& title, const QString& url);

class CDlg_BrowserBar : public platform::Window {
public:
    CDlg_BrowserBar();
    ~CDlg_BrowserBar() override;

    // Stores the panel as owner and creates the toolbar as its child.
    bool Create(CWND_Inform* panel);
    void Layout();
    void FocusUrlBox();

    // Kept in step by the active page.
    void EnableBackButton(bool enable);
    void EnableForwardButton(bool enable);
    void EnableStopButton(bool enable);
    void ShowPageLocation(const QString& url, bool withButtons);
    void EnableAddFeedButton(bool given, bool enable);

    // The URL box's text.
    QString GetUrlText() const { return m_strURL; }
    void SetUrlText(const QString& text);

    // The Favorites folder ('/'-ended): "Favorites/" in the user data folder.
    QString FavoritesFolder() const;
    // Rebuilds the Favorites menu (fixed items, separator, the folder's shortcuts).
    void BuildFavoritesMenu();
    QMenu* FavoritesMenu() const;
    const FavoriteIndex& Favorites() const { return m_favorites; }
    // Runs a command of the Favorites menu.
    void OnFavoriteCommand(int command);

    // Opens the typed address (Enter, go, a chosen list entry) in the current web tab.
    void OpenTypedUrl();

    CImageFlatCombo* UrlBox() { return &m_cbURL; }
    CHoverButton* Button(int id);

    const platform::MessageMap* messageMap() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool OnInitDialog();
    void LoadButtonImages();
    platform::LRESULT OnCommand(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnSkinChanged(platform::WPARAM, platform::LPARAM);
    void OnUrlSelChange(int index);
    void OnPageButton(int id);
    void OnAddFeed();
    void OnFavoritesButton();
    void OnAddFavorite();
    void OnOrganizeFavorites();
    class CDlg_Browser* ActivePage() const;

    CWND_Inform* m_pOwner = nullptr;
    QFont m_font;
    QString m_strURL;
    CHoverButton m_btnFavorites, m_btnAddFeed, m_btnGo, m_btnRefresh, m_btnStop, m_btnForward, m_btnBack;
    CImageFlatCombo m_cbURL;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<CSkinPopupMenu> m_menuFavorites;  // the menu's skinned drawing
    FavoriteIndex m_favorites;
    bool m_bLaidOut = false;
};
