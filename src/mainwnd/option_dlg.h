#pragma once
// COptionDlg: the options dialog. A list of page names on the left, one page on the right; the
// Apply button is enabled exactly while some page reported a change, and Apply (or OK) asks every
// page to store its values.

#include "controls/skin_button.h"
#include "controls/skin_dialog.h"
#include "controls/skin_list_box.h"
#include "core/ref_ptr.h"
#include "mainwnd/option_page.h"

#include <QFont>
#include <QPen>
#include <QRect>

#include <functional>
#include <map>

constexpr unsigned IDD_OPTION_DLG = 454;
constexpr int IDC_OPTION_PAGELIST = 1006;
constexpr int IDC_OPTION_APPLY = 1110;

// One row of the dialog's page table.
struct OptionPageRow {
    int index;
    unsigned templateId;
    int nameId;     // the list name's string id
    int titleId;    // the title's string id
    bool syncOnly;  // only when the installation turns on subscription sync ("UseSync")
};

// The pages in the order they are made; index 8 is not used.
const OptionPageRow* OptionPageTable(int* count);

class COptionDlg : public CSkinDialog {
public:
    // Makes the page of a table row with the dialog as parent; null when that page is not
    // available in this build.
    using PageFactory = std::function<COptionPage*(const OptionPageRow& row, QWidget* parent)>;

    explicit COptionDlg(QWidget* parent);
    ~COptionDlg() override;

    void SetInitialPage(int index) { m_nInitialPage = index; }
    void SetPageFactory(PageFactory factory) { m_factory = std::move(factory); }
    // Whether the sync page is made: the caller passes the settings' "UseSync" (off until set).
    void SetUseSync(bool useSync) { m_nUseSync = useSync ? 1 : 0; }

    void AddPage(COptionPage* page, int index, const QString& name, const QString& title);
    bool ShowPage(int index);
    bool OnApply();

    bool IsModified() const { return m_bModified != 0; }
    COptionPage* CurrentPage() const { return m_pCurrentPage.Get(); }
    COptionPage* Page(int index) const;
    int PageCount() const { return static_cast<int>(m_pages.size()); }
    CSkinListBox* PageList() { return &m_listPages; }
    CSkinButton* ApplyButton() { return &m_btnApply; }
    CSkinButton* OkButton() { return &m_btnOK; }
    CSkinButton* CancelButton() { return &m_btnCancel; }
    QRect PageRect() const { return m_rcPage; }

    const platform::MessageMap* messageMap() const override;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnPaintContent(platform::DeviceContext& dc) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    platform::LRESULT OnOptionModified(platform::WPARAM, platform::LPARAM);
    platform::LRESULT OnPageInit(platform::WPARAM, platform::LPARAM) { return 0; }
    void OnApplyButton() { OnApply(); }
    void OnOkButton() { OnOK(); }
    void OnCancelButton() { OnCancel(); }
    void OnSelChange();
    void Layout();

    CSkinListBox m_listPages;
    CSkinButton m_btnApply;
    CSkinButton m_btnCancel;
    CSkinButton m_btnOK;
    std::map<int, CRefPtr<COptionPage>> m_pages;
    CRefPtr<COptionPage> m_pCurrentPage;
    int m_nInitialPage = -1;
    int m_bPagesCreated = 0;
    int m_bModified = 0;
    int m_nUseSync = 0;
    bool m_bButtonsCreated = false;
    QPen m_penGrey;
    QFont m_fontList;
    QRect m_rcPage;
    PageFactory m_factory;
};
