#pragma once
// The search pane's keyword box: a flat combo box whose drop-down list is replaced by a small
// pop-up window (CPopupBrowserDlg) that shows the words searched so far as a page in a browser
// view. It opens whenever the user asks (the drop button, F4), also before the first search, and
// it never takes the keyboard from the box. Clicking a word runs its search again; the arrow
// beside it saves its result channel; "모두 삭제" forgets every searched word. User-interface
// thread only.

#include "controls/flat_combo.h"
#include "platform/browser_view.h"
#include "platform/message_types.h"
#include "platform/window.h"

#include <QLabel>
#include <QString>
#include <memory>

class CSearchManager;

constexpr platform::UINT WM_VEXO_SEARCHLIST = 0x8321;
constexpr int IDD_POPUP_BROWSER = 729;
constexpr int IDC_POPUP_BROWSER = 1209;
constexpr int IDC_POPUP_TITLE = 1210;
constexpr int IDC_POPUP_DELETEALL = 1211;
constexpr int kPopupKindSearchedWords = 5;
constexpr int kPopupDefaultDropHeight = 150;
constexpr int kPopupWidth = 268;
constexpr int kPopupTitleBand = 27;
constexpr int kSearchKeywordMaxLength = 128;
inline const QString kLinkActionPrefix = QStringLiteral("rezozi:?action=");

class CPopupCombo;

class CPopupBrowserDlg : public platform::Window, public platform::BrowserEvents {
public:
    explicit CPopupBrowserDlg(CPopupCombo* combo);
    ~CPopupBrowserDlg() override;

    void SetSearchManager(CSearchManager* manager) { m_manager = manager; }
    // Where the searched-word file and the page file lie, and the images of the page.
    void SetFolders(const QString& tempFolder, const QString& imageFolder);

    // Rebuilds the page while the pop-up is visible.
    void RebuildPage();
    // A link of the page: "rezozi:?action=<name>|<arg>[|<arg>]". True when it was one.
    bool HandleLinkAction(const QString& url);
    void DeleteAll();
    void RecalcLayout();

    int SelectedId() const { return m_selectedId; }
    QString SelectedKeyword() const { return m_selectedKeyword; }
    QString PageFile() const;
    QString LastPageHtml() const { return m_lastHtml; }
    platform::BrowserView* Browser() const { return m_browser; }
    QLabel* TitleLabel() const { return m_title; }
    QLabel* DeleteAllLabel() const { return m_deleteAll; }

    // BrowserEvents
    bool BeforeNavigate(const QString& url, bool topLevel) override;

    const platform::MessageMap* messageMap() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Losing activation closes the drop-down, as a list does.
    bool event(QEvent* event) override;

private:
    platform::LRESULT OnSearchList(platform::WPARAM wParam, platform::LPARAM lParam);
    void EnsureBrowser();

    CPopupCombo* m_combo;
    CSearchManager* m_manager = nullptr;
    platform::BrowserView* m_browser = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_deleteAll = nullptr;
    int m_selectedId = 0;
    QString m_selectedKeyword;
    QString m_tempFolder;
    QString m_imageFolder;
    QString m_lastHtml;
};

class CPopupCombo : public CImageFlatCombo {
public:
    explicit CPopupCombo(QWidget* parent = nullptr);
    ~CPopupCombo() override;

    // Makes the searched-words pop-up (kind 5); false for another kind or a second call.
    bool CreatePopup(int kind);
    // The pop-up's height; -1 (and no change) below 2.
    int SetDropHeight(int height);
    int DropHeight() const { return m_dropHeight; }
    CPopupBrowserDlg* Popup() const { return m_popup.get(); }
    bool IsDroppedDown() const;

    // The selection comes from the pop-up while one exists.
    int GetCurSel() const;
    QString GetSelectedText() const;
    // Takes the pop-up's selected keyword into the edit field, all of it selected.
    void OnSelectionChange();

    void showPopup() override;
    void hidePopup() override;
    // The frame is skin part 144; the drop button (bitmap 738: normal, then pressed while the
    // list is open) sits 18 pixels from the right edge, magenta see-through.
    void DrawCombo(int state, QPainter& painter) override;
    // Where the drop button is drawn and takes clicks, in the box's coordinates.
    QRect ButtonRect() const;

    const platform::MessageMap* messageMap() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    platform::LRESULT OnSearchList(platform::WPARAM wParam, platform::LPARAM lParam);

    int m_dropHeight = kPopupDefaultDropHeight;
    std::unique_ptr<CPopupBrowserDlg> m_popup;
};
