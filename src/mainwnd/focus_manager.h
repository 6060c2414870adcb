#pragma once
// CFocusManager: one keyboard order across the main window's panes. Each pane is a dialog of its
// own, so Tab stops at the pane's border; the panes call FocusNext on Tab and FocusPrevious on
// Shift+Tab, and the manager moves the focus along one cycle:
//   subscription pane buttons 1015 (channel), 1052 (scrap box), 1054 (refresh), 1013 (sync),
//   subscription tree 1001, the post list's list control 1002, the search pane's keyword box 1055
//   (left out while it is disabled), and round again.
// FocusPostList and FocusSubscriptionTree are the direct jumps between the tree and the list.
//
// How it is wired: the main window's set-up stores the search pane and the subscription pane
// (m_pSearchPane, m_pRepository), the tabbed web panel stores its browser toolbar and the post list
// view (m_pBrowserBar, m_pPostList) when it builds its panes. A pane's controls are found by their
// control id (platform::WindowBase::controlId) among the pane's descendants. The main window owns
// the program's one focus manager, hands it to its panes and holds it as the program's
// (CProgramObject, core/program_holder.h): GetInstance answers that object.
//
// User-interface thread only.

#include "core/program_holder.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class CFocusManager {
public:
    // Control ids of the focus stops.
    static constexpr int kChannelButton = 1015;
    static constexpr int kScrapBoxButton = 1052;
    static constexpr int kRefreshButton = 1054;
    static constexpr int kSyncButton = 1013;
    static constexpr int kSubscriptionTree = 1001;
    static constexpr int kPostListControl = 1002;
    static constexpr int kKeywordBox = 1055;

    // The focus manager of the main window that exists (in the innermost
    // CProgramObject<CFocusManager> alive), null while there is none. The parent is not used.
    // The program's windows are handed the manager instead; kept as its named accessor, which
    // the tests of the wiring use.
    static CFocusManager* GetInstance(QWidget* parent = nullptr);

    // How a Tab before all four panes are known is reported: the text and the title.
    using ErrorReporter = std::function<void(const QString& text, const QString& title)>;
    // The program's message box with an OK button.
    static void ShowErrorBox(const QString& text, const QString& title);

    explicit CFocusManager(ErrorReporter report = ShowErrorBox) : m_report(std::move(report)) {}
    virtual ~CFocusManager() = default;
    CFocusManager(const CFocusManager&) = delete;
    CFocusManager& operator=(const CFocusManager&) = delete;

    // Move the focus to the next / previous stop; 0.
    int FocusNext();
    int FocusPrevious();
    // The direct jumps; false when there is no focus now or the target is missing.
    bool FocusPostList();
    bool FocusSubscriptionTree();

    // The panes, set directly by the windows that own them (null until then).
    QPointer<QWidget> m_pSearchPane;
    QPointer<QWidget> m_pBrowserBar;
    QPointer<QWidget> m_pRepository;
    QPointer<QWidget> m_pPostList;

private:
    enum class Stop { None, Channel, ScrapBox, Refresh, Sync, Tree, List, Keyword };

    bool PanesKnown();
    QWidget* Control(Stop stop) const;
    Stop FocusedStop() const;
    void Focus(Stop stop);
    bool KeywordBoxUsable() const;

    ErrorReporter m_report;
};

// The descendant of `pane` (or `pane` itself) whose control id is `id`; null when there is none.
QWidget* FindControlById(QWidget* pane, int id);
