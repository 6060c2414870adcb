#pragma once
// CDlg_Search20: the search pane. The keyword box (with the pop-up list of searched words), the
// search button and the network button whose antenna shows how many peers are connected; below
// them either the ticker of recommended keywords (fetched from the search service once an hour
// on a thread of its own) or the line with the chat server's user and post counts. The pane
// checks the keyword and hands it to the search manager.
//
// How the main window uses it:
//  - Construction: `new CDlg_Search20(mainWindow)`, then `SetSearchManager` (the holder table's
//    search manager), `SetGnuDoc` (the P2P engine document) and `Create(mainWindow)`, which runs
//    the pane's initialisation; the main window places and sizes it in its layout like the other
//    panes, as the second pane of the left column below the caption.
//  - Focus: the keyword box (`KeywordBox()`) is the pane's focus stop in the main window's focus
//    manager, between the subscription pane and the post view.
//  - WM_VEXO_NODEUPDATE: the main window's handler calls `SetNetworkState(node count)` and then
//    `RefreshNetworkButton()`.
//  - WM_VEXO_SEARCHKEYWORD (wParam = QString*): a keyword chosen elsewhere (the ticker here, the
//    main window's own ticker or a page) is sent to the pane's handle; the pane searches it once.
//  - The search tab: the search manager, once it has started a search, has the main window show
//    its busy indicator and the integrated-search tab (ISearchManagerUi / ISearchResultUi).
//  - WM_VEXO_CHATEVENT from the chat link reaches the pane through the main window (forward it to
//    the pane's handle); WM_VEXO_SKINCHANGED reaches it with the skin broadcast.
//  - The managers: the application makes the CSearchManager (CSearchPostStore over the post
//    store, the main window's CSearchUiLinks, CGnuSearchNetwork over the engine's core, whose
//    Attach hands the hits to the manager, and the settings' "SRL") and the CSearchResultList
//    (CSearchPageBuilder, the same CSearchUiLinks, the settings' time-zone
//    span, the post store); both are the post store's search links (IPostStoreLinks), and the main
//    window's one-second tick calls CSearchManager::OnTimer on every 31st tick.
//  - Mouse presses, double clicks and moves on the pane's own background are posted to the main
//    window (WM_LBUTTONDOWN/WM_LBUTTONDBLCLK/WM_MOUSEMOVE, main-window client coordinates) so the
//    window can be dragged by it.
//
// User-interface thread only, except the keyword loader, which shares only the keyword list
// (under its lock) and posts WM_VEXO_KEYWORDSLOADED. The loader is stopped and joined before the
// pane is destroyed.

#include "controls/skin_bitmap.h"
#include "platform/message_types.h"
#include "platform/window.h"

#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CSearchManager;
class CGnuDoc;
class CPopupCombo;
class CSkinButton;
class CTicker;
class CPPToolTip;
struct SearchPeriod;

constexpr platform::UINT WM_VEXO_KEYWORDCHANGED = 0x464;
constexpr platform::UINT WM_VEXO_KEYWORDSLOADED = 0x8142;

constexpr int IDD_SEARCH20 = 735;
constexpr int IDC_SEARCH_KEYWORD = 1055;
constexpr int IDC_SEARCH_BUTTON = 1058;
constexpr int IDC_NETWORK_BUTTON = 1073;
constexpr int IDC_SEARCH_TICKER = 7000;
constexpr platform::UINT kTimerKeywordLoader = 1;
constexpr platform::UINT kTimerSearchAllowed = 2;
constexpr platform::UINT kKeywordLoaderPeriodMs = 3600000;
constexpr platform::UINT kSearchPauseMs = 500;

class CDlg_Search20 : public platform::Window {
public:
    // How the pane shows a message to the user.
    using MessageShower = std::function<void(const QString& text)>;
    // The program's message box with an OK button.
    static void ShowMessageBox(const QString& text);

    explicit CDlg_Search20(QWidget* parent = nullptr, MessageShower showMessage = ShowMessageBox);
    ~CDlg_Search20() override;

    void SetSearchManager(CSearchManager* manager) { m_manager = manager; }
    void SetGnuDoc(CGnuDoc* doc) { m_gnuDoc = doc; }

    // Makes the pane a child of `parent` and runs its initialisation; false when the keyword
    // box's pop-up could not be made.
    bool Create(QWidget* parent);
    void SetNetworkState(int nodeCount);
    void RefreshNetworkButton();
    void SearchKeyword(const QString& keyword);
    void OnSearch();
    void ToggleView();
    void StartKeywordLoader();
    // Waits for the keyword loader to end (tests, shutdown).
    void WaitKeywordLoader();

    // The keyword rule: 3 characters when the keyword holds a Latin letter, else 2.
    static bool HasLatinLetter(const QString& text);
    static bool IsKeywordLongEnough(const QString& keyword);
    // A count with thousands separators: 12345 gives "12,345".
    static QString FormatCount(qint64 value);
    QString BuildStatusText() const;
    QString NetworkToolTipText() const;

    CPopupCombo* KeywordBox() const { return m_keywordBox; }
    CSkinButton* SearchButton() const { return m_searchButton; }
    CSkinButton* NetworkButton() const { return m_networkButton; }
    CTicker* Ticker() const { return m_ticker.get(); }
    int ViewMode() const { return m_viewMode; }
    int DisplayState() const { return m_displayState; }
    bool SearchAllowed() const { return m_searchAllowed != 0; }
    QStringList RecommendedKeywords() const;
    const CBitmap& NetworkImage() const { return m_networkImage; }

    const platform::MessageMap* messageMap() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool OnInitDialog();
    void LoadSkin();
    void RecalcLayout();
    void FillTicker(bool keepPosition);
    void SetNetworkImage(int state);
    void DrawPane(QPainter& painter);
    void LoadRecommendedKeywords();
    void RelayMouse(platform::UINT message, const QPoint& point);

    platform::LRESULT OnKeywordChanged(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnSearchKeyword(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnChatEvent(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnKeywordsLoaded(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnSkinChanged(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnTimer(platform::WPARAM wParam, platform::LPARAM lParam);
    void OnToolTipDisplay(platform::NotifyHeader* header, platform::LRESULT* result);

    CSearchManager* m_manager = nullptr;
    CGnuDoc* m_gnuDoc = nullptr;
    CPopupCombo* m_keywordBox = nullptr;
    CSkinButton* m_searchButton = nullptr;
    CSkinButton* m_networkButton = nullptr;
    QString m_keyword;
    int m_searchAllowed = 1;
    QFont m_statusFont;
    QFont m_keywordFont;
    int m_lastNodeCount = 0;
    int m_viewMode = 0;
    int m_displayState = 0;
    QString m_statusText;
    QRect m_statusRect;
    QRect m_inputRect;
    QRect m_inputBackRect;
    QSize m_backSize;
    CBitmap m_networkImage;
    CBitmap m_searchImages[4];
    std::unique_ptr<CPPToolTip> m_tooltip;
    std::unique_ptr<CTicker> m_ticker;
    QString m_keywordAddress;
    MessageShower m_showMessage;

    // Shared with the keyword loader.
    mutable std::mutex m_keywordLock;
    QStringList m_keywords;
    std::thread m_loader;
    std::atomic<bool> m_loaderRunning{false};
    std::atomic<bool> m_stopLoader{false};
};
