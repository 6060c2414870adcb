/*
 * Builds an options dialog from a table of pages, switches between the pages and stores their
 * values. Initialisation has each page made by the factory, registers it under its index and then
 * creates them all. After that, a row change in the list leads through OnSelChange to ShowPage,
 * which swaps the visible page. Pages report edits by message, which sets the modified flag that
 * OnApply checks and clears. Two flags, one for the buttons and one for the pages, let Layout and
 * the selection handler run early without touching what is not ready.
 */
#include "mainwnd/option_dlg.h"

#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "core/language_strings.h"
#include "platform/colour_ref.h"
#include "platform/device_context.h"
#include "platform/font.h"

#include <QKeyEvent>
#include <QPainter>

using namespace platform;

namespace {
// Columns are page index, template id, name string id, title string id and sync-only flag. Row
// order sets the order of the names in the list, while the index is the key used to find a page.
const OptionPageRow kPageTable[] = {
    {0, 455, 51560, 51561, false}, {1, 456, 51558, 51559, false}, {2, 573, 51563, 51564, false},
    {3, 716, 51565, 51566, false}, {4, 746, 51834, 51835, false}, {5, 584, 51567, 51568, false},
    {6, 662, 51569, 51570, true},  {7, 679, 51571, 51572, false}, {9, 667, 51853, 51854, false},
};

constexpr int kButtonWidth = 73;
constexpr int kButtonHeight = 25;
}  // namespace

const OptionPageRow* OptionPageTable(int* count)
{
    // The count is optional; a null pointer just skips it.
    if (count != nullptr)
        *count = static_cast<int>(std::size(kPageTable));
    return kPageTable;
}

COptionDlg::COptionDlg(QWidget* parent)
    : CSkinDialog(IDD_OPTION_DLG, parent, QString()),
      m_listPages(this),
      m_btnApply(this),
      m_btnCancel(this),
      m_btnOK(this)
{
    setModal(true);
    resize(550, 500);
    m_listPages.setControlId(IDC_OPTION_PAGELIST);
    m_listPages.setGeometry(18, 40, 120, 410);
    // The handler is connected here but does nothing until m_bPagesCreated is set during
    // initialisation.
    QObject::connect(&m_listPages, &QListWidget::currentRowChanged, this, [this](int) { OnSelChange(); });
}

COptionDlg::~COptionDlg()
{
    // The table owns the pages: release them before the window deletes its remaining children.
    m_pCurrentPage = CRefPtr<COptionPage>();
    m_pages.clear();
}

const MessageMap* COptionDlg::messageMap() const
{
    static const MessageMap map = MessageMapOf<COptionDlg>(CSkinDialog::messageMap())
                                      .on(WM_VEXO_OPTIONPAGEINIT, &COptionDlg::OnPageInit)
                                      .on(WM_VEXO_OPTIONMODIFIED, &COptionDlg::OnOptionModified)
                                      .onCommand(IDC_OPTION_APPLY, &COptionDlg::OnApplyButton)
                                      .onCommand(IDOK, &COptionDlg::OnOkButton)
                                      .onCommand(IDCANCEL, &COptionDlg::OnCancelButton)
                                      .build();
    return &map;
}

COptionPage* COptionDlg::Page(int index) const
{
    const auto it = m_pages.find(index);
    return it == m_pages.end() ? nullptr : it->second.Get();
}

bool COptionDlg::OnInitDialog()
{
    CSkinDialog::OnInitDialog();
    setWindowTitle(LoadLangString(51562));
    m_strTitle = windowTitle();

    m_penGrey = QPen(QColor(0xB9, 0xB9, 0xB9), 1, Qt::SolidLine);
    m_fontList = CreateFont(15, FW_NORMAL, QStringLiteral("Tahoma"));

    m_btnApply.Create(QStringLiteral("적용"), QRect(0, 0, kButtonWidth, kButtonHeight), this,
                      IDC_OPTION_APPLY);
    m_btnOK.Create(QStringLiteral("OK"), QRect(0, 0, kButtonWidth, kButtonHeight), this, IDOK);
    m_btnCancel.Create(QStringLiteral("Cancel"), QRect(0, 0, kButtonWidth, kButtonHeight), this, IDCANCEL);
    // From here on Layout may place the buttons, which were all created at (0, 0).
    m_bButtonsCreated = true;
    m_btnApply.setEnabled(false);

    int rows = 0;
    const OptionPageRow* table = OptionPageTable(&rows);
    for (int k = 0; k < rows; ++k) {
        const OptionPageRow& row = table[k];
        if (row.syncOnly && !m_nUseSync)
            continue;
        // Without a factory, or when it returns null, the row is skipped and gets no list entry.
        COptionPage* page = m_factory ? m_factory(row, this) : nullptr;
        if (page == nullptr)
            continue;
        AddPage(page, row.index, LoadLangString(row.nameId), LoadLangString(row.titleId));
        // A page the table did not take is not kept.
        if (Page(row.index) != page)
            delete page;
    }
    // Creation waits until all pages are registered and runs in ascending index order, because the
    // map is sorted by key.
    for (auto& [index, page] : m_pages) {
        page->Create(this);
    }

    // Must be set before a row is selected, since OnSelChange ignores selections while it is 0.
    m_bPagesCreated = 1;
    m_listPages.SetCurSel(0);
    CSkinManager* skin = GetSkinManager();
    m_listPages.SetColors(skin->GetColor(SC_CONFIG_MENU_SEL_BG), skin->GetColor(SC_CONFIG_MENU_SEL_TEXT),
                          skin->GetColor(SC_CONFIG_MENU_UNSEL_BG), skin->GetColor(SC_CONFIG_MENU_UNSEL_TEXT),
                          RGB(255, 255, 255), RGB(255, 255, 255));
    m_listPages.SetItemFont(&m_fontList);
    m_listPages.SetSelectionFont(&m_fontCaption);
    m_listPages.SetItemHeight(0, 25);
    m_listPages.SetLineWidths(3, 3);
    m_listPages.SetTextInsets(4, 4);

    // Each button takes four consecutive skin parts from its first number, so Apply uses 28 to 31.
    const struct {
        CSkinButton* button;
        int first;
    } images[] = {{&m_btnOK, 12}, {&m_btnCancel, 16}, {&m_btnApply, 28}};
    for (const auto& image : images) {
        // Skin parts: normal, hover, pressed, disabled.
        image.button->SetNormalBitmap(skin->GetPart(image.first));
        image.button->SetHoverBitmap(skin->GetPart(image.first + 1));
        image.button->SetPressedBitmap(skin->GetPart(image.first + 2));
        image.button->SetDisabledBitmap(skin->GetPart(image.first + 3));
        image.button->ShowText(false);
        image.button->SetFocusRect(true, 0);
    }

    resize(550, 500);
    // The default of -1 matches no page, so the dialog falls back to page 0. For a valid index the
    // list row is searched by its stored index, as the two can differ: with all pages made, index
    // 9 sits in row 8.
    if (ShowPage(m_nInitialPage)) {
        for (int row = 0; row < m_listPages.count(); ++row) {
            if (m_listPages.item(row)->data(Qt::UserRole).toInt() == m_nInitialPage) {
                m_listPages.SetCurSel(row);
                break;
            }
        }
    } else {
        ShowPage(0);
    }
    // Computes m_rcPage now that the pages exist and places the page already shown, which ShowPage
    // could not position while that rectangle was null.
    Layout();
    return true;
}

// Registers a page and its list row. An empty name or title leaves the page's own value in place.
// A page without a name, or with an index already taken, is refused and stays the caller's to
// delete.
void COptionDlg::AddPage(COptionPage* page, int index, const QString& name, const QString& title)
{
    if (page == nullptr)
        return;
    if (!title.isEmpty())
        page->SetTitle(title);
    if (!name.isEmpty())
        page->SetListName(name);
    if (page->ListName().isEmpty() || m_pages.count(index) != 0)
        return;
    auto* item = new QListWidgetItem(page->ListName());
    // The row carries the page index, which OnSelChange reads back to find the page.
    item->setData(Qt::UserRole, index);
    {
        // Adding the first item selects nothing by itself; keep the selection handler quiet.
        const QSignalBlocker blocker(&m_listPages);
        m_listPages.insertItem(m_listPages.count(), item);
    }
    m_listPages.setGeometry(18, 40, 120, 410);
    // ShowPage compares this value with the requested index to tell whether the page is already
    // current, so it must equal the map key.
    page->SetPageIndex(index);
    m_pages.emplace(index, CRefPtr<COptionPage>(page));
}

// Returns false for an unknown index and leaves the current page showing. Asking for the current
// page succeeds without hiding or showing anything.
bool COptionDlg::ShowPage(int index)
{
    const auto it = m_pages.find(index);
    if (it == m_pages.end())
        return false;
    bool changed = false;
    if (!m_pCurrentPage) {
        m_pCurrentPage = it->second;
        changed = true;
    } else if (m_pCurrentPage->PageIndex() != index) {
        m_pCurrentPage->hide();
        m_pCurrentPage = it->second;
        changed = true;
    }
    if (changed) {
        if (!m_rcPage.isNull())
            m_pCurrentPage->setGeometry(m_rcPage);
        m_pCurrentPage->show();
    }
    return true;
}

void COptionDlg::OnSelChange()
{
    QListWidgetItem* item = m_listPages.currentItem();
    if (item == nullptr || !m_bPagesCreated)
        return;
    ShowPage(item->data(Qt::UserRole).toInt());
}

// Returns true at once when nothing was modified, so OK can close without calling the pages. In
// the loop, Apply stands left of && so that an earlier false result cannot short-circuit the call.
bool COptionDlg::OnApply()
{
    if (!m_bModified)
        return true;
    bool result = true;
    // Every page stores what it can, even after another failed.
    for (auto& [index, page] : m_pages)
        result = page->Apply() && result;
    // After a failure the flag and the button stay on, and the next attempt calls all pages again,
    // including those that succeeded.
    if (result) {
        m_bModified = 0;
        m_btnApply.setEnabled(false);
    }
    return result;
}

void COptionDlg::OnOK()
{
    // A failed page keeps the dialog open.
    if (OnApply())
        done(IDOK);
}

LRESULT COptionDlg::OnOptionModified(WPARAM, LPARAM)
{
    m_bModified = 1;
    m_btnApply.setEnabled(true);
    return 0;
}

// Anchors the buttons to the bottom right corner and gives the page the remaining space. For a 550
// by 500 client, top is 460 and Cancel, OK and Apply start at x 459, 376 and 293, leaving gaps of
// 10.
void COptionDlg::Layout()
{
    if (m_bButtonsCreated) {
        const QRect client = rect();
        const int top = client.bottom() + 1 - 40;
        const int cancelLeft = client.right() + 1 - 91;
        m_btnCancel.setGeometry(cancelLeft, top, kButtonWidth, kButtonHeight);
        m_btnOK.setGeometry(cancelLeft - 83, top, kButtonWidth, kButtonHeight);
        m_btnApply.setGeometry(cancelLeft - 166, top, kButtonWidth, kButtonHeight);
    }
    if (!m_bPagesCreated)
        return;
    const QRect client = rect();
    const QRect list = m_listPages.geometry();
    // QRect's right and bottom are inclusive, hence the +1 and -1 terms. With the list at x 18 and
    // 120 wide, in a 550 by 500 client, the page spans x 160 to 531 and y 42 to 454.
    m_rcPage = QRect(QPoint(list.right() + 1 + 22, client.top() + 42),
                     QPoint(client.right() + 1 - 18 - 1, m_btnOK.geometry().top() - 5 - 1));
    if (m_pCurrentPage)
        m_pCurrentPage->setGeometry(m_rcPage);
}

void COptionDlg::resizeEvent(QResizeEvent* event)
{
    CSkinDialog::resizeEvent(event);
    Layout();
}

void COptionDlg::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        // Handled before the base class sees the key, so Return stores the pages first and closes
        // only on success.
        OnOK();
        return;
    }
    CSkinDialog::keyPressEvent(event);
}

void COptionDlg::OnPaintContent(DeviceContext& dc)
{
    QPainter& painter = dc.painter();
    const QPainter::RenderHints hints = painter.renderHints();
    painter.setPen(m_penGrey);
    painter.setBrush(Qt::NoBrush);
    const QRect list = m_listPages.geometry();
    // drawRect with a one-pixel pen covers one pixel more than the width and height, so moving
    // just the top left corner puts the line right outside the list on all four sides.
    painter.drawRect(list.adjusted(-1, -1, 0, 0));
    painter.setRenderHints(hints);
}
