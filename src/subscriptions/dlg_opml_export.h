#pragma once
// CDlg_OpmlExport: the modeless dialog in which the user picks the groups and channels to write to an OPML
// file. Its check tree shows the subscription's groups with their plain feed channels, all checked; OK asks
// for a file name and has the subscription pane write the checked rows. Scrap boxes and search channels
// cannot be exported and are never shown.
//
// How the pane uses it (one at a time):
//   auto* dialog = new CDlg_OpmlExport(mainWindow);
//   dialog->SetCloseHandler([] { ...delete it later... });
//   dialog->InitDialog();
//   dialog->FillTree(paneTree, repository);
//   dialog->show();
//
// User-interface thread only.

#include "controls/skin_bitmap.h"
#include "controls/skin_dialog.h"
#include "subscriptions/channel_check_tree.h"
#include "subscriptions/channel_pick_rows.h"

#include <QFont>
#include <functional>

class QLabel;
class CRepositoryTree;

constexpr unsigned IDD_OPML_EXPORT = 717;
constexpr int IDC_EXPORT_PROMPT = 1064;
constexpr int IDC_EXPORT_TREE = 1203;
constexpr int IDC_PICK_OK = 1150;
constexpr int IDC_PICK_CANCEL = 1151;
// The size the pick dialogs take when they open.
constexpr int kPickDialogWidth = 400;
constexpr int kPickDialogHeight = 500;

class CDlg_OpmlExport : public CSkinDialog {
public:
    // Asks for the file to write; "" when cancelled.
    using FileChooser = std::function<QString(QWidget* parent)>;
    // The save-file dialog for an OPML file.
    static QString ChooseFile(QWidget* parent);

    explicit CDlg_OpmlExport(QWidget* parent, FileChooser chooseFile = ChooseFile);
    ~CDlg_OpmlExport() override;

    // Copies the pane's groups and plain feed channels into the check tree, all checked.
    void FillTree(const CRepositoryTree& paneTree, CDlg_Repository& repository);
    // Called when the dialog has ended (OK or Cancel): the pane forgets and deletes it.
    void SetCloseHandler(std::function<void()> handler) { m_onClose = std::move(handler); }

    // The rows as the user has checked them.
    QList<ChannelPickRow> CheckedRows() const;

    // The records the tree was filled from (null before FillTree).
    CDlg_Repository* Repository() const { return m_repository; }
    CChannelCheckTree* Tree() { return &m_tree; }
    QLabel* Prompt() const { return m_stcPrompt; }
    CSkinButton* OkButton() { return &m_btnOK; }
    CSkinButton* CancelButton() { return &m_btnCancel; }
    QRect NoteRect() const { return m_rcNote; }

    const platform::MessageMap* messageMap() const override;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnPaintContent(platform::DeviceContext& dc) override;
    // Enter closes the dialog as Cancel does: only the OK button exports.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnOkButton();
    void OnCancelButton() { OnCancel(); }
    void Close(int result);

    QLabel* m_stcPrompt = nullptr;
    CChannelCheckTree m_tree;
    CSkinButton m_btnOK;
    CSkinButton m_btnCancel;
    platform::COLORREF m_crDotLine = 0;
    QFont m_fontText;
    CBitmap m_bmpMark;
    QRect m_rcNote;
    CDlg_Repository* m_repository = nullptr;
    std::function<void()> m_onClose;
    FileChooser m_chooseFile;
    bool m_closing = false;
};

// Fills a check tree with pick rows: each row's record id as its item data, its check state set.
void FillCheckTree(CChannelCheckTree& tree, const QList<ChannelPickRow>& rows);
// Reads the rows back with the check states the user left.
QList<ChannelPickRow> ReadCheckTree(const CChannelCheckTree& tree);
