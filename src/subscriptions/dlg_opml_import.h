#pragma once
// CDlg_OpmlImport: the modeless two-page wizard through which the user imports an OPML list.
// Page 1 asks for the source (a file, or an address); page 2 shows the document's groups and
// channels in a channel check tree, marks those whose title ("*") or feed address ("&", locked)
// the subscription already has, and lets the user uncheck and rename rows. OK writes the checked
// rows to the import document in the user's private temp folder and has the subscription pane
// import it with its report.
//
// Kinds: 1 file (page 1, read-only path and a browse button), 2 address (page 1, editable), 3 a
// document the pane already fetched (page 2 at once, Previous disabled).
//
// How the pane opens one:
//   auto* wizard = new CDlg_OpmlImport(mainWindow, &importLink);
//   wizard->SetKind(kind);
//   wizard->InitDialog();
//   // kind 3: wizard->SetDocumentText(text); wizard->ParseOpml(); wizard->ShowPage(2);
//   wizard->show();
// The wizard asks the pane to close it (IOpmlImportPane::CloseOpmlDialog(1)) when it ends; the
// pane then deletes it. An address is fetched on a worker thread (see opml_fetch.h), which asks
// the pane for log-ins with WM_VEXO_FEEDLOGIN.
//
// User-interface thread only.

#include "controls/skin_bitmap.h"
#include "controls/skin_button.h"
#include "controls/skin_dialog.h"
#include "core/ref_ptr.h"
#include "core/rss_channel.h"
#include "subscriptions/channel_check_tree.h"
#include "subscriptions/opml_fetch.h"
#include "subscriptions/opml_import_model.h"

#include <QFont>
#include <QString>
#include <map>

class QLabel;
class QLineEdit;

constexpr unsigned IDD_OPML_IMPORT = 572;

namespace opml_import {
// Control ids.
constexpr int IDC_CHANNEL_COUNT = 1075;
constexpr int IDC_GROUP_COUNT = 1071;
constexpr int IDC_PROMPT = 1064;
constexpr int IDC_NOTE = 1066;
constexpr int IDC_CANCEL = 1151;
constexpr int IDC_OK = 1150;
constexpr int IDC_SOURCE = 1029;
constexpr int IDC_BROWSE = 1149;
constexpr int IDC_NEXT = 1102;
constexpr int IDC_PREVIOUS = 1104;
constexpr int IDC_TREE = 1205;
// The rename entry of the context menu.
constexpr int ID_RENAME = 1;
// Source kinds.
constexpr int kKindFile = 1;
constexpr int kKindUrl = 2;
constexpr int kKindDocument = 3;
// Strings.
constexpr int IDS_CAPTION = 51575;
constexpr int IDS_PROMPT_FILE = 51737;
constexpr int IDS_PROMPT_URL = 51709;
constexpr int IDS_PROMPT_PICK = 51738;
constexpr int IDS_NOTE = 51739;
constexpr int IDS_NEED_FILE = 51744;
constexpr int IDS_NEED_URL = 51745;
constexpr int IDS_BAD_URL = 51746;
constexpr int IDS_NEW_GROUP = 51667;
// Page sizes.
constexpr QSize kPage1Size(350, 150);
constexpr QSize kPage2Size(400, 600);
// The import document's name in the temp folder.
inline constexpr char kImportFileName[] = "tempopml.xml";
}  // namespace opml_import

// What the wizard asks of the subscription pane.
class IOpmlImportPane {
public:
    virtual ~IOpmlImportPane() = default;
    virtual bool GroupNameExists(const QString& title) const = 0;
    virtual bool ChannelNameExists(const QString& title) const = 0;
    // A channel of the subscription has this feed address.
    virtual bool FeedSubscribed(const QString& xmlUrl) const = 0;
    // Imports the written file with the pane's import mode and report; false when nothing loaded.
    virtual bool ImportOpmlFile(const QString& path) = 0;
    // The window that answers WM_VEXO_FEEDLOGIN for the address fetch.
    virtual platform::WindowHandle LoginWindow() const = 0;
    // The wizard has ended (kind 1 is the import wizard): the pane lets it go.
    virtual void CloseOpmlDialog(int kind) = 0;
};

class CDlg_OpmlImport : public CSkinDialog, public ICheckTreeRenameOwner {
public:
    CDlg_OpmlImport(QWidget* parent, IOpmlImportPane* pane);
    ~CDlg_OpmlImport() override;

    // Before the set-up: 1 file, 2 address, 3 document.
    void SetKind(int kind);
    int Kind() const { return m_nKind; }
    IOpmlImportPane* ImportPane() const { return m_pane; }
    int Page() const { return m_nPage; }
    void SetDocumentText(const QString& text) { m_strDocument = text; }
    const QString& DocumentText() const { return m_strDocument; }

    // Fills the records and the tree from the document text; false for an empty text, a text
    // that is no XML, a document without outline, or a failure to file a record or a row.
    bool ParseOpml();
    void ShowPage(int page);
    // The check tree's rename decision.
    bool RenameItem(HTREEITEM item, const QString& newTitle) override;
    // Writes the checked rows as an import document to `path`.
    bool WriteCheckedOpml(const QString& path);
    // The row a right click at a screen point would rename (checked and not locked), or 0.
    HTREEITEM RenameRowAt(const QPoint& screenPoint) const;

    // ---- the commands ----
    void OnBrowse();
    void OnNext();
    void OnPrevious();
    void OnOkButton();
    void OnCancelButton();
    void OnRenameCommand();

    // ---- state and controls (the counts of the page-2 texts) ----
    int GroupCount() const { return m_nGroupCount; }
    int FeedCount() const { return m_nFeedCount; }
    int ChannelTitleCount() const { return m_nChannelTitleCount; }
    bool IsFetching() const { return m_fetch.IsRunning(); }
    // The record of a wizard id (null when none).
    CRSSChannel* Record(int id) const;
    int RecordCount() const { return static_cast<int>(m_records.size()); }
    CChannelCheckTree* Tree() const { return m_tree; }
    QLineEdit* SourceEdit() const { return m_editSource; }
    QLabel* Prompt() const { return m_stcPrompt; }
    QLabel* GroupCountText() const { return m_stcGroupCount; }
    QLabel* ChannelCountText() const { return m_stcChannelCount; }
    QLabel* Note() const { return m_stcNote; }
    CSkinButton* Button(int id);

    const platform::MessageMap* messageMap() const override;

protected:
    bool OnInitDialog() override;
    void OnCancel() override { OnCancelButton(); }
    void OnOK() override;
    void OnPaintContent(platform::DeviceContext& dc) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SetupButtons();
    void PlaceButton(CSkinButton& button, const QRect& rect);
    void SetDefaultButton(CSkinButton* button);
    void CentreWindow(const QSize& size);
    void UpdateCountTexts();
    void OnFetched(const OpmlFetchResult& result);
    void AfterDocumentRead();
    int AddRecord(const QString& title, bool group, int groupId, const OpmlImportChannel* channel);
    bool AddTreeItem(int id);
    void EndDialog(int result);

    IOpmlImportPane* m_pane;
    QLabel* m_stcChannelCount = nullptr;
    QLabel* m_stcGroupCount = nullptr;
    QLabel* m_stcPrompt = nullptr;
    QLabel* m_stcNote = nullptr;
    CSkinButton m_btnCancel;
    CSkinButton m_btnOK;
    QLineEdit* m_editSource = nullptr;
    CSkinButton m_btnBrowse;
    QString m_strSource;
    CSkinButton m_btnNext;
    CSkinButton m_btnPrevious;
    CChannelCheckTree* m_tree = nullptr;
    CBitmap m_bmpMark;
    int m_nFileMode = 0;
    QFont m_fontText;
    int m_nPage = 1;
    int m_nKind = opml_import::kKindFile;
    HTREEITEM m_contextRow = 0;
    int m_nGroupCount = 0;
    int m_nFeedCount = 0;
    int m_nChannelTitleCount = 0;
    QString m_strDocument;
    std::map<int, CRefPtr<CRSSChannel>> m_records;
    std::map<int, HTREEITEM> m_groupRows;
    COpmlFetchThread m_fetch;
    bool m_ended = false;
};
