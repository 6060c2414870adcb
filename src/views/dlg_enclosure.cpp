/*
 * Shows the enclosure downloads as rows in a modeless window and turns buttons, keys, menu choices
 * and double clicks into calls on CEnclosureManager. Job messages carry an EnclosureJob pointer,
 * which the dialog uses as a key: ReadJob fills a local copy, and the row's texts are written from
 * that copy. The list keeps a vector of job pointers parallel to its rows, so rows must be added
 * and deleted through its job methods. A job's row must go before RemoveJob frees the job. The
 * holder's factory initialises the dialog and then sets the placement read from the registry.
 */
#include "views/dlg_enclosure.h"

#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "controls/skin_menu.h"
#include "controls/vexo_message_box.h"
#include "core/language_strings.h"
#include "core/registry_access.h"
#include "platform/colour_ref.h"
#include "platform/device_context.h"
#include "platform/message_queue.h"
#include "views/dlg_enclosure_info.h"
#include "views/enclosure_manager.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QUrl>
#include <QWindow>
#include <memory>

using namespace platform;

namespace {

// Kept apart from the run 51802 to 51807, which BuildContextMenu counts through for its fixed
// entries.
constexpr int IDS_ENC_INFO = 51808;
// Shared by the mouse hit test and the region built in resizeEvent, so both agree on the band's
// width.
constexpr int kBand = 5;
// The minimum is applied twice: as the window's minimum size and to the size restored from the
// registry.
constexpr int kMinWidth = 500;
constexpr int kMinHeight = 200;
constexpr int kDefaultWidth = 621;
constexpr int kDefaultHeight = 500;

// False for a missing, blank or non-numeric value. A failed toInt also sets value to 0, so after a
// false answer the caller must not rely on what value held before.
bool ReadPlacement(const QString& name, int& value)
{
    const QString text = RegReadString(QString(), name, true, true).trimmed();
    if (text.isEmpty()) {
        return false;
    }
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

}  // namespace

// ENC_STATE_NEW has no case and takes the default text. DrawCell recognises a finished row by
// comparing its text with string 51724, so ENC_STATE_DONE must keep that string here or change in
// both places.
QString EnclosureStateText(int state)
{
    switch (state) {
        case ENC_STATE_RUNNING:
            return LoadLangString(51721);
        case ENC_STATE_DONE:
            return LoadLangString(51724);
        case ENC_STATE_FAILED:
            return LoadLangString(51723);
        case ENC_STATE_STOPPED:
            return LoadLangString(51722);
        default:
            return LoadLangString(51725);
    }
}

QString EnclosureUrlName(const QString& url)
{
    // "host/a/b.mp3" gives "b.mp3", and "host/a/" comes back whole, so the row's name is not
    // blank. A query stays in the name: "host/b.mp3?x=1" gives "b.mp3?x=1".
    const qsizetype slash = url.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || slash == url.size() - 1) {
        return url;
    }
    return url.mid(slash + 1);
}

QString EnclosureFileName(const QString& path)
{
    // Just "/" counts as a separator. A path ending in "/" gives an empty name, unlike
    // EnclosureUrlName.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString EnclosurePercentText(uint64_t received, int64_t length)
{
    if (length <= 0) {
        return QString();
    }
    // Working in double keeps received * 100 from overflowing 64 bits. The cast cuts the fraction
    // off: 999 of 1000 bytes gives "99%", not "100%". More bytes than the stated length give a
    // figure above 100, such as "150%", for which DrawCell draws neither bar nor text.
    const int percent = static_cast<int>(static_cast<double>(received) * 100.0 / static_cast<double>(length));
    return QStringLiteral("%1%").arg(percent);
}

Qt::Edges EnclosureResizeEdges(const QRect& client, const QPoint& point)
{
    if (!client.contains(point)) {
        return {};
    }
    // QRect::right() and bottom() are the last pixels inside, so both sides get five pixels: in a
    // client 100 wide, x from 0 to 4 is the left band and x from 95 to 99 the right. The else
    // branches keep opposite edges from being set together, while one horizontal and one vertical
    // edge combine into a corner.
    Qt::Edges edges;
    if (point.x() < client.left() + kBand) {
        edges |= Qt::LeftEdge;
    } else if (point.x() > client.right() - kBand) {
        edges |= Qt::RightEdge;
    }
    if (point.y() < client.top() + kBand) {
        edges |= Qt::TopEdge;
    } else if (point.y() > client.bottom() - kBand) {
        edges |= Qt::BottomEdge;
    }
    return edges;
}

// ---------------------------------------------------------------------------------------------
// The list

CEnclosureListCtrl::CEnclosureListCtrl(QWidget* parent) : CSkinListCtrl(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // jobs_ is matched to rows by index alone. Reordering the rows without it would make the
    // commands act on the wrong jobs.
    DisableSorting();
    AddEnclosureListColumns(Header());
    Header().InsertVisibleColumns();
}

CEnclosureListCtrl::~CEnclosureListCtrl() = default;

int CEnclosureListCtrl::AddJobRow(const QString& name, EnclosureJob* job)
{
    // The job goes in at the index InsertItem answers, not simply at the end, which keeps jobs_ in
    // step with the rows. When the insertion fails with a negative index, no job is recorded.
    const int index = InsertItem(GetItemCount(), name);
    if (index >= 0) {
        jobs_.insert(jobs_.begin() + index, job);
    }
    return index;
}

void CEnclosureListCtrl::DeleteJobRow(int index)
{
    if (index < 0 || index >= static_cast<int>(jobs_.size())) {
        return;
    }
    // Row and pointer go together; dropping just one would shift the job of the rows below. The
    // job itself is not freed here, so the caller must fetch it with JobOfRow beforehand if it
    // still needs it.
    DeleteItem(index);
    jobs_.erase(jobs_.begin() + index);
}

void CEnclosureListCtrl::DeleteAllJobRows()
{
    // Forgets the pointers without freeing the jobs. OnCancelAll therefore collects them before
    // calling this.
    DeleteAllItems();
    jobs_.clear();
}

EnclosureJob* CEnclosureListCtrl::JobOfRow(int index) const
{
    return index >= 0 && index < static_cast<int>(jobs_.size()) ? jobs_[static_cast<size_t>(index)] : nullptr;
}

int CEnclosureListCtrl::RowOfJob(const EnclosureJob* job) const
{
    // Compares addresses and does not read the job, so a pointer that no longer has a row simply
    // answers -1. If a job had two rows, the upper one would be found.
    for (size_t i = 0; i < jobs_.size(); ++i) {
        if (jobs_[i] == job) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

QList<int> CEnclosureListCtrl::SelectedRows() const
{
    // The rows come in ascending order and are a snapshot: deleting a row makes the later indices
    // stale.
    QList<int> rows;
    for (int i = 0; i < GetItemCount(); ++i) {
        if (GetItemState(i) & LVIS_SELECTED) {
            rows.append(i);
        }
    }
    return rows;
}

void CEnclosureListCtrl::DrawCell(DeviceContext& dc, const QRect& cell, int row, int column, bool selected,
                                  bool focused) const
{
    QPainter& painter = dc.painter();
    CSkinManager* skin = GetSkinManager();
    // The stripe follows the row's number, not its place on screen, so a row keeps its colour
    // while the list scrolls.
    const int background = selected ? (focused ? SC_LIST_LINE_SEL_BG : SC_LIST_LINE_SEL_NOFOCUS_BG)
                                    : (row % 2 ? SC_LIST_LINE_ODD_BG : SC_LIST_LINE_EVEN_BG);
    painter.fillRect(cell, SkinQColor(background));
    painter.setPen(SkinQColor(listcell::GridSlot(selected, focused)));
    painter.drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());

    const QString text = GetItemText(row, column);
    // column is the header item's data, not its position on screen: 0 is the name, 1 the progress
    // and 2 the state, as AddRow and UpdateRow fill them.
    if (column == 1) {
        // The bar: the percentage in the cell's text ("0%" when empty); 0-100 draw.
        bool ok = false;
        QString digits = (text.isEmpty() ? QStringLiteral("0%") : text).left(5);
        digits.remove(QLatin1Char('%'));
        const int percent = digits.toInt(&ok);
        // An empty text, which EnclosurePercentText gives for an unknown length, also stops here,
        // leaving the cell with its background and grid line.
        if (!ok || percent < 0 || percent > 100 || text.isEmpty()) {
            return;
        }
        // A complete bar has its own image, 85, instead of 84. A missing image is skipped further
        // down, and 13 stands in for its height so that the text still has a rectangle.
        const QImage done = skin->GetPart(percent == 100 ? 85 : 84)->image();
        const QImage rest = skin->GetPart(86)->image();
        const int height = done.isNull() ? 13 : done.height();
        const QRect bar(cell.left() + 8, cell.top() + 3, cell.width() - 16, height);
        if (bar.width() <= 0) {
            return;
        }
        // The remainder goes to the second part, so the two together fill the bar exactly. In a
        // cell 80 wide the bar is 64; at 33 percent, 64 * 33 / 100 gives 21 filled pixels and 43
        // for the rest.
        const int filled = bar.width() * percent / 100;
        const QRect filledRect(bar.left(), bar.top(), filled, bar.height());
        const QRect restRect(bar.left() + filled, bar.top(), bar.width() - filled, bar.height());
        if (filled > 0 && !done.isNull()) {
            painter.drawImage(filledRect, done);
        }
        if (restRect.width() > 0 && !rest.isNull()) {
            painter.drawImage(restRect, rest);
        }
        painter.setFont(TextFont());
        // The same text is drawn twice in the same place, clipped first to the filled part and
        // then to the rest, so its colour changes exactly at the bar's edge, even within a letter.
        // The restore drops the clip, which would otherwise cut off the cells painted next.
        painter.save();
        painter.setClipRect(filledRect);
        painter.setPen(SkinQColor(SC_LIST_PROGRESS_ALREADY_TEXT));
        painter.drawText(bar, Qt::AlignCenter | Qt::TextSingleLine, text);
        painter.setClipRect(restRect);
        painter.setPen(SkinQColor(SC_LIST_PROGRESS_YET_TEXT));
        painter.drawText(bar, Qt::AlignCenter | Qt::TextSingleLine, text);
        painter.restore();
        return;
    }
    // A finished download is known by its state text, so the colour changes as soon as UpdateRow
    // writes that text. Selection takes precedence over it.
    const QString state = GetItemText(row, 2);
    const int colour =
        selected ? SC_LIST_SEL_TEXT
                 : (state == LoadLangString(51724) ? SC_LIST_UNSEL_READ_TEXT : SC_LIST_UNSEL_UNREAD_TEXT);
    painter.setFont(TextFont());
    painter.setPen(SkinQColor(colour));
    // The text is shortened to the same inset rectangle it is drawn in, so a long name ends in an
    // ellipsis before the grid line.
    const QRect r = cell.adjusted(5, 2, -2, -2);
    painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(text, Qt::ElideRight, r.width()));
}

void CEnclosureListCtrl::paintEvent(QPaintEvent*)
{
    DeviceContext dc(viewport());
    QPainter& painter = dc.painter();
    const QRect client = viewport()->rect();
    const int count = GetItemCount();
    const int first = GetFirstVisibleRow();
    const bool focused = hasFocus();
    CListHeaderCtrl& header = const_cast<CEnclosureListCtrl*>(this)->Header();

    // The stripes and column lines are painted first, over the full height, so the area below the
    // last row looks like empty rows. The cells then paint over them.
    painter.fillRect(QRect(0, listcell::kHeaderHeight, client.width(), 2), SkinQColor(SC_LIST_LINE_EVEN_BG));
    for (int band = 0, y = listcell::kFirstRowTop; y < client.height(); ++band, y += listcell::kRowHeight) {
        painter.fillRect(QRect(0, y, client.width(), listcell::kRowHeight),
                         SkinQColor(listcell::StripeSlot(first, band)));
    }
    painter.setPen(SkinQColor(SC_LIST_UNSEL_LINE));
    for (int i = 0; i < header.ItemCount(); ++i) {
        const QRect item = header.ItemRect(i);
        painter.drawLine(item.right(), listcell::kHeaderHeight, item.right(), client.height());
    }
    // The division drops a partly visible row and the + 1 brings it back. With rows 20 high and 90
    // pixels to fill, it gives 4 + 1 = 5. The min with count - 1 stops at the last row, and for an
    // empty list it gives -1, so no row is drawn.
    const int visible = (client.height() - listcell::kFirstRowTop) / listcell::kRowHeight + 1;
    const int last = std::min(count - 1, first + visible);
    for (int row = first; row <= last; ++row) {
        const int top = listcell::kFirstRowTop + (row - first) * listcell::kRowHeight;
        const bool selected = (GetItemState(row) & LVIS_SELECTED) != 0;
        for (int sub = 0; sub < header.ItemCount(); ++sub) {
            const QRect item = header.ItemRect(sub);
            // Columns scrolled wholly out of view are skipped.
            if (item.right() < 0 || item.left() > client.width()) {
                continue;
            }
            // ItemData tells which column the header item stands for, so a cell shows the right
            // text even when the header's order differs from the column numbers.
            DrawCell(dc, QRect(item.left(), top, item.width(), listcell::kRowHeight), row,
                     header.ItemData(sub), selected, focused);
        }
    }
}

void CEnclosureListCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    if (onContextMenu) {
        onContextMenu(event->globalPos());
    }
}

// ---------------------------------------------------------------------------------------------
// The dialog

CEnclosureDialogHolder::CEnclosureDialogHolder(EnclosureDialogServices services)
    : CProgramMadeOnUse<CDlg_Enclosure>([services = std::move(services)] {
          std::unique_ptr<CDlg_Enclosure> dialog(new CDlg_Enclosure(services));
          // This comes before setGeometry because OnInitDialog centres the window; the position
          // set below then replaces the centred one.
          dialog->InitDialog();
          int x = 0;
          int y = 0;
          int cx = 0;
          int cy = 0;
          // The four values count as a set. If one is missing or unreadable, the earlier ones may
          // already be filled in, so all four are reset to the defaults.
          if (!ReadPlacement(QStringLiteral("ENC_cx"), x) || !ReadPlacement(QStringLiteral("ENC_cy"), y) ||
              !ReadPlacement(QStringLiteral("ENC_width"), cx) ||
              !ReadPlacement(QStringLiteral("ENC_height"), cy)) {
              x = 0;
              y = 0;
              cx = kDefaultWidth;
              cy = kDefaultHeight;
          }
          // A stored size below the minimum is raised: 300 by 150 becomes 500 by 200.
          dialog->setGeometry(x, y, std::max(cx, kMinWidth), std::max(cy, kMinHeight));
          return dialog;
      })
{
}

CDlg_Enclosure* CDlg_Enclosure::Open()
{
    return CEnclosureDialogHolder::Made();
}

platform::WindowHandle ShowEnclosureDialog()
{
    CDlg_Enclosure* dialog = CDlg_Enclosure::Open();
    if (dialog == nullptr) {
        return {};
    }
    // Besides showing a hidden window, this restores one that is minimized.
    dialog->showNormal();
    return dialog->handle();
}

void CDlg_Enclosure::Destroy()
{
    CEnclosureDialogHolder::EndInnermost();
}

void RunEnclosureInfoWindow(CDlg_Enclosure* parent, const QString& url, int64_t length)
{
    CDlg_EnclosureInfo info(parent, url, length);
    info.DoModal();
}

// The list and buttons are members that also have the dialog as their Qt parent. Members are
// destroyed before the base class, and each leaves the parent's child list as it goes, so Qt does
// not delete it a second time.
CDlg_Enclosure::CDlg_Enclosure(EnclosureDialogServices services)
    : CSkinDialog(IDD_ENCLOSURE, nullptr, LoadLangString(51717)),
      m_list(this),
      m_btnClear(this),
      m_btnFolder(this),
      m_services(std::move(services))
{
    setModal(false);
    setMinimumSize(kMinWidth, kMinHeight);
    resize(kDefaultWidth, kDefaultHeight);
    // The double-click entry in messageMap matches on this id; without it the notification would
    // not reach OnListDblClk.
    m_list.setControlId(IDC_ENCLOSURE_LIST);
    m_list.onContextMenu = [this](const QPoint& pos) { ShowContextMenu(pos); };
    // Without tracking, Qt reports moves only while a button is held, and the cursor would not
    // change when the pointer merely passes over the resize band.
    setMouseTracking(true);
}

CDlg_Enclosure::~CDlg_Enclosure() = default;

const MessageMap* CDlg_Enclosure::messageMap() const
{
    // Built on the first call and kept, so the returned pointer stays valid. The started, progress
    // and step messages share one handler because UpdateRow rereads the whole job whatever
    // changed. IDOK and IDCANCEL are the ids of the clear and folder buttons here, so neither
    // closes the window.
    static const MessageMap map = MessageMapOf<CDlg_Enclosure>(CSkinDialog::messageMap())
                                      .on(WM_VEXO_ENCDLG_ADDED, &CDlg_Enclosure::OnJobAdded)
                                      .on(WM_VEXO_ENCDLG_STARTED, &CDlg_Enclosure::OnJobChanged)
                                      .on(WM_VEXO_ENCDLG_PROGRESS, &CDlg_Enclosure::OnJobChanged)
                                      .on(WM_VEXO_ENCDLG_STEP, &CDlg_Enclosure::OnJobChanged)
                                      .on(WM_VEXO_ENCDLG_CLEAR, &CDlg_Enclosure::OnClearMessage)
                                      .on(WM_VEXO_ENCDLG_FOLDER, &CDlg_Enclosure::OnFolderMessage)
                                      .onCommand(IDOK, &CDlg_Enclosure::OnClearButton)
                                      .onCommand(IDCANCEL, &CDlg_Enclosure::OnFolderButton)
                                      .onCommand(ID_ENC_STOP, &CDlg_Enclosure::OnStop)
                                      .onCommand(ID_ENC_RESTART, &CDlg_Enclosure::OnRestart)
                                      .onCommand(ID_ENC_CANCEL, &CDlg_Enclosure::OnCancelJobs)
                                      .onCommand(ID_ENC_CANCELALL, &CDlg_Enclosure::OnCancelAll)
                                      .onCommand(ID_ENC_CLEARDONE, &CDlg_Enclosure::OnClearDone)
                                      .onCommand(ID_ENC_OPENFOLDER, &CDlg_Enclosure::OnOpenFolder)
                                      .onCommand(ID_ENC_INFO, &CDlg_Enclosure::OnEnclosureInfo)
                                      .onNotify(NM_DBLCLK, IDC_ENCLOSURE_LIST, &CDlg_Enclosure::OnListDblClk)
                                      .build();
    return &map;
}

bool CDlg_Enclosure::OnInitDialog()
{
    CSkinDialog::OnInitDialog();
    // The rectangles give just a size; LayoutControls places both buttons below.
    m_btnClear.Create(LoadLangString(51716), QRect(0, 0, 170, 24), this, IDOK);
    m_btnFolder.Create(LoadLangString(51715), QRect(0, 0, 150, 24), this, IDCANCEL);
    m_list.show();
    LayoutControls();
    UpdateClearButton();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // rect().center() is half the dialog's size, so the difference is the top left corner. On
        // a free area of 1920 by 1040 at the origin, a 621 by 500 dialog goes to (959 - 310, 519 -
        // 249) = (649, 270).
        move(screen->availableGeometry().center() - rect().center());
    }
    return true;
}

void CDlg_Enclosure::LayoutControls()
{
    const QRect client = rect();
    // In a 621 by 500 client the list runs from (10, 37) to (610, 459) and the buttons start at y
    // 463, which leaves three free pixel rows between them. A change to the button height or
    // either bottom offset has to keep that gap.
    m_list.setGeometry(QRect(QPoint(client.left() + 10, client.top() + 37),
                             QPoint(client.right() - 10, client.bottom() - 40)));
    const QRect clear(QPoint(client.left() + 10, client.bottom() - 36), QSize(170, 24));
    m_btnClear.setGeometry(clear);
    m_btnClear.LoadSkinImages(clear.width(), clear.height());
    // right() is the button's last pixel, hence the + 1 before the gap of 10: 179 + 1 + 10 puts
    // the folder button at x 190.
    m_btnFolder.setGeometry(clear.right() + 1 + 10, clear.top(), 150, 24);
    m_btnFolder.LoadSkinImages(150, 24);
}

void CDlg_Enclosure::RedrawDownloads()
{
    // Laying out again also calls LoadSkinImages, so the buttons' images are loaded anew before
    // the repaint.
    LayoutControls();
    m_list.viewport()->update();
    m_btnClear.update();
    m_btnFolder.update();
    update();
}

void CDlg_Enclosure::UpdateClearButton()
{
    // Rows in any state enable the button, not just finished ones, so a click may find nothing to
    // clear.
    m_btnClear.setEnabled(m_list.GetItemCount() > 0);
}

void CDlg_Enclosure::resizeEvent(QResizeEvent* event)
{
    CSkinDialog::resizeEvent(event);
    const QRect client = rect();
    // The band is the client less the same rectangle drawn in by kBand on each side. The mouse
    // handlers do not consult this region but call EnclosureResizeEdges; a band of another shape
    // would need both changed.
    m_rgnResize = QRegion(client).subtracted(QRegion(client.adjusted(kBand, kBand, -kBand, -kBand)));
    const QRect box = m_rgnResize.boundingRect();
    m_rcZones = {QRect(box.left(), box.top() + kBand, kBand, box.height() - 2 * kBand),
                 QRect(box.right() - kBand + 1, box.top() + kBand, kBand, box.height() - 2 * kBand),
                 QRect(box.left() + kBand, box.top(), box.width() - 2 * kBand, kBand),
                 QRect(box.left() + kBand, box.bottom() - kBand + 1, box.width() - 2 * kBand, kBand),
                 QRect(box.left(), box.top(), kBand, kBand),
                 QRect(box.right() - kBand + 1, box.top(), kBand, kBand),
                 QRect(box.left(), box.bottom() - kBand + 1, kBand, kBand),
                 QRect(box.right() - kBand + 1, box.bottom() - kBand + 1, kBand, kBand)};
    // Until initialised_ is set the controls are left alone. OnInitDialog creates the buttons and
    // does the first layout itself.
    if (m_list.parentWidget() == this && initialised_) {
        LayoutControls();
    }
    update();
}

void CDlg_Enclosure::mouseMoveEvent(QMouseEvent* event)
{
    // Uses the same test as mousePressEvent, so the cursor shown matches the edges a press would
    // drag. Opposite corners share a diagonal cursor.
    const Qt::Edges edges = EnclosureResizeEdges(rect(), event->position().toPoint());
    if (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge)) {
        setCursor(Qt::SizeFDiagCursor);
    } else if (edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge)) {
        setCursor(Qt::SizeBDiagCursor);
    } else if (edges == Qt::TopEdge || edges == Qt::BottomEdge) {
        setCursor(Qt::SizeVerCursor);
    } else if (edges == Qt::LeftEdge || edges == Qt::RightEdge) {
        setCursor(Qt::SizeHorCursor);
    } else {
        // Needed when the pointer leaves the band for the interior, or the resize cursor would
        // stay. Only these moves go on to the base class.
        unsetCursor();
        CSkinDialog::mouseMoveEvent(event);
    }
}

void CDlg_Enclosure::mousePressEvent(QMouseEvent* event)
{
    const Qt::Edges edges = EnclosureResizeEdges(rect(), event->position().toPoint());
    // windowHandle() is null while there is no native window to resize. Once the window system has
    // taken over the drag, the base class must not handle the same press, hence the early return.
    if (event->button() == Qt::LeftButton && edges != Qt::Edges() && windowHandle() != nullptr) {
        ReleaseCapture();
        windowHandle()->startSystemResize(edges);
        return;
    }
    CSkinDialog::mousePressEvent(event);
}

void CDlg_Enclosure::OnPaintContent(DeviceContext& dc)
{
    QPainter& painter = dc.painter();
    painter.setPen(SkinQColor(SC_ENCLIST_OUTLINE));
    painter.setBrush(Qt::NoBrush);
    // drawRect with a thin pen reaches one pixel beyond the rectangle's width and height, so only
    // the left and top are moved out. For a list from (10, 37) to (610, 459) the lines fall at x 9
    // and 611 and at y 36 and 460, just outside it on all sides.
    painter.drawRect(m_list.geometry().adjusted(-1, -1, 0, 0));
    // Catches rows changed directly through List(), which bypass AddRow and the commands.
    UpdateClearButton();
}

// ---------------------------------------------------------------------------------------------
// Rows

LRESULT CDlg_Enclosure::OnJobAdded(WPARAM wParam, LPARAM)
{
    // wParam carries the job's address. It is not read through here; AddRow hands it to ReadJob.
    if (wParam != 0) {
        AddRow(reinterpret_cast<EnclosureJob*>(wParam));
    }
    return 0;
}

LRESULT CDlg_Enclosure::OnJobChanged(WPARAM wParam, LPARAM)
{
    if (wParam != 0) {
        UpdateRow(reinterpret_cast<EnclosureJob*>(wParam));
    }
    return 0;
}

void CDlg_Enclosure::AddRow(EnclosureJob* job)
{
    CEnclosureManager* manager = CEnclosureManager::Existing();
    // A blank job for ReadJob to fill. When ReadJob answers false, no row is added and the window
    // is not shown.
    EnclosureJob copy(QString(), RSSEnclosure(QString(), QString(), 0), ENC_STATE_NEW);
    if (manager == nullptr || !manager->ReadJob(job, copy)) {
        return;
    }
    // The url's name serves until the job has a local path, when UpdateRow replaces it. There is
    // no check for an existing row, so a job must be announced once.
    const int row = m_list.AddJobRow(EnclosureUrlName(copy.enclosure.url), job);
    m_list.SetItemText(row, 1, EnclosurePercentText(copy.received, copy.enclosure.length));
    m_list.SetItemText(row, 2, EnclosureStateText(copy.state));
    UpdateClearButton();
    // A new download brings the window back after the user has closed it; an already visible
    // window is left as it is.
    if (!isVisible()) {
        showNormal();
    }
    m_list.viewport()->update();
}

void CDlg_Enclosure::UpdateRow(EnclosureJob* job)
{
    const int row = m_list.RowOfJob(job);
    CEnclosureManager* manager = CEnclosureManager::Existing();
    EnclosureJob copy(QString(), RSSEnclosure(QString(), QString(), 0), ENC_STATE_NEW);
    // A change to a job without a row is ignored, for instance one whose row a cancel command has
    // already deleted.
    if (row < 0 || manager == nullptr || !manager->ReadJob(job, copy)) {
        return;
    }
    m_list.SetItemText(row, 1, EnclosurePercentText(copy.received, copy.enclosure.length));
    m_list.SetItemText(row, 2, EnclosureStateText(copy.state));
    // Once the job has a local path, the file's own name replaces the one taken from the url, and
    // the two can differ.
    if (!copy.enclosure.localPath.isEmpty()) {
        const QString name = EnclosureFileName(copy.enclosure.localPath);
        if (name != m_list.GetItemText(row, 0)) {
            m_list.SetItemText(row, 0, name);
        }
    }
    m_list.viewport()->update();
}

// ---------------------------------------------------------------------------------------------
// Commands

void CDlg_Enclosure::OnStop()
{
    CEnclosureManager* manager = CEnclosureManager::GetInstance();
    if (manager == nullptr) {
        return;
    }
    // No row is deleted here, so the indices stay good throughout the loop. The state text is not
    // touched either; it changes when a job message reaches UpdateRow.
    for (int row : m_list.SelectedRows()) {
        manager->StopJob(m_list.JobOfRow(row));
    }
}

void CDlg_Enclosure::OnRestart()
{
    CEnclosureManager* manager = CEnclosureManager::GetInstance();
    if (manager == nullptr) {
        return;
    }
    for (int row : m_list.SelectedRows()) {
        manager->RestartJob(m_list.JobOfRow(row));
    }
}

void CDlg_Enclosure::OnCancelJobs()
{
    CEnclosureManager* manager = CEnclosureManager::GetInstance();
    if (manager == nullptr) {
        return;
    }
    // The selection is read again in each round because a deletion moves the rows below it up.
    // With rows 1 and 3 selected, deleting 1 leaves the other at 2, and a list taken once would
    // point at the wrong row.
    for (QList<int> rows = m_list.SelectedRows(); !rows.isEmpty(); rows = m_list.SelectedRows()) {
        EnclosureJob* job = m_list.JobOfRow(rows.first());
        // The row goes first: the job is freed by its removal.
        m_list.DeleteJobRow(rows.first());
        manager->RemoveJob(job);
    }
    UpdateClearButton();
    m_list.viewport()->update();
}

void CDlg_Enclosure::OnCancelAll()
{
    CEnclosureManager* manager = CEnclosureManager::GetInstance();
    if (manager == nullptr) {
        return;
    }
    // The pointers are collected first because DeleteAllJobRows forgets them. The rows are then
    // gone before the first job is freed, so a repaint or a message in between finds no row
    // holding a freed job.
    std::vector<EnclosureJob*> jobs;
    for (int row = 0; row < m_list.GetItemCount(); ++row) {
        jobs.push_back(m_list.JobOfRow(row));
    }
    m_list.DeleteAllJobRows();
    for (EnclosureJob* job : jobs) {
        manager->RemoveJob(job);
    }
    UpdateClearButton();
    m_list.viewport()->update();
}

void CDlg_Enclosure::OnClearDone()
{
    CEnclosureManager* manager = CEnclosureManager::GetInstance();
    if (manager == nullptr) {
        return;
    }
    // Runs from the bottom so that a deletion moves only rows already visited: removing row 2 of 4
    // brings row 3 to index 2, and the loop goes on at 1. Jobs that are unfinished, failed or
    // unreadable keep their rows.
    for (int row = m_list.GetItemCount() - 1; row >= 0; --row) {
        EnclosureJob* job = m_list.JobOfRow(row);
        EnclosureJob copy(QString(), RSSEnclosure(QString(), QString(), 0), ENC_STATE_NEW);
        if (manager->ReadJob(job, copy) && copy.state == ENC_STATE_DONE) {
            m_list.DeleteJobRow(row);
            manager->RemoveJob(job);
        }
    }
    UpdateClearButton();
    m_list.viewport()->update();
}

QString CDlg_Enclosure::DownloadFolder() const
{
    // Without a manager the answer is empty, which OnOpenFolder takes as nothing to open.
    CEnclosureManager* manager = CEnclosureManager::Existing();
    return manager != nullptr ? manager->DownloadFolder() : QString();
}

void CDlg_Enclosure::OnEnclosureInfo()
{
    const QList<int> rows = m_list.SelectedRows();
    CEnclosureManager* manager = CEnclosureManager::Existing();
    EnclosureJob copy(QString(), RSSEnclosure(QString(), QString(), 0), ENC_STATE_NEW);
    // With several rows selected, just the topmost is described. The url and length passed on come
    // from the copy, so they hold even if the job is removed while the modal window is open.
    if (rows.isEmpty() || manager == nullptr || !manager->ReadJob(m_list.JobOfRow(rows.first()), copy))
        return;
    m_services.showInfo(this, copy.enclosure.url, copy.enclosure.length);
}

void CDlg_Enclosure::OnOpenFolder()
{
    const QString folder = DownloadFolder();
    if (!folder.isEmpty()) {
        m_services.open(folder);
    }
}

void CDlg_Enclosure::OnListDoubleClick()
{
    const QList<int> rows = m_list.SelectedRows();
    CEnclosureManager* manager = CEnclosureManager::Existing();
    EnclosureJob copy(QString(), RSSEnclosure(QString(), QString(), 0), ENC_STATE_NEW);
    // With no readable job to open, a double click falls back to opening the download folder.
    if (rows.isEmpty() || manager == nullptr || !manager->ReadJob(m_list.JobOfRow(rows.first()), copy)) {
        OnOpenFolder();
        return;
    }
    // The question shows the file name without its folder, and the lambda answers true for Yes
    // alone, so dismissing the box in another way counts as a refusal.
    OpenFinishedDownload(
        copy.enclosure.localPath, DownloadFolder(),
        [](const QString& path) {
            return VexoMessageBox(
                       QStringLiteral("%1\r\n이 파일을 여시겠습니까?").arg(QFileInfo(path).fileName()),
                       LoadLangString(51717), VMB_YESNO | VMB_ICONQUESTION) == IDYES;
        },
        m_services.open);
}

void CDlg_Enclosure::OnListDblClk(NotifyHeader*, LRESULT* result)
{
    OnListDoubleClick();
    *result = 0;
}

void CDlg_Enclosure::OnClearButton()
{
    // The button, Enter and OnOK all meet here. The message leads through OnClearMessage to
    // OnClearDone, so sending WM_VEXO_ENCDLG_CLEAR from elsewhere has the same effect.
    SendMessage(handle(), WM_VEXO_ENCDLG_CLEAR, 0, 0);
}

void CDlg_Enclosure::OnFolderButton()
{
    // Reached from the folder button and from Escape, then on through OnFolderMessage to
    // OnOpenFolder.
    SendMessage(handle(), WM_VEXO_ENCDLG_FOLDER, 0, 0);
}

LRESULT CDlg_Enclosure::OnClearMessage(WPARAM, LPARAM)
{
    OnClearDone();
    return 0;
}

LRESULT CDlg_Enclosure::OnFolderMessage(WPARAM, LPARAM)
{
    OnOpenFolder();
    return 0;
}

void CDlg_Enclosure::keyPressEvent(QKeyEvent* event)
{
    // Enter on the numeric keypad arrives with KeypadModifier and must pass as well. Combinations
    // with Shift, Ctrl or Alt go to the base class. The returns below keep the base class from
    // also acting on Enter or Escape, which in a dialog would normally accept or close it.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            OnClearButton();
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            OnFolderButton();
            return;
        }
    }
    CSkinDialog::keyPressEvent(event);
}

void CDlg_Enclosure::OnOK()
{
    // The base class is not called, so confirming the dialog clears finished rows and leaves the
    // window open.
    OnClearButton();
}

void CDlg_Enclosure::OnCancel()
{
    // The one place that stores the placement. The window is hidden, not destroyed, so its rows
    // remain and go on being updated.
    SavePlacement();
    hide();
}

void CDlg_Enclosure::closeEvent(QCloseEvent* event)
{
    // Closing by the window manager only hides the window; the placement stays as stored.
    event->ignore();
    hide();
}

void CDlg_Enclosure::SavePlacement()
{
    // geometry() leaves out the window frame, as does the setGeometry call that restores it, so
    // the window does not creep by the frame's size between runs. "ENC_cx" and "ENC_cy" hold the
    // position, not a size, and the numbers are stored as text because ReadPlacement parses text.
    const QRect r = geometry();
    RegWriteString(QString(), QStringLiteral("ENC_cx"), QString::number(r.x()), true, true);
    RegWriteString(QString(), QStringLiteral("ENC_cy"), QString::number(r.y()), true, true);
    RegWriteString(QString(), QStringLiteral("ENC_width"), QString::number(r.width()), true, true);
    RegWriteString(QString(), QStringLiteral("ENC_height"), QString::number(r.height()), true, true);
}

QMenu* CDlg_Enclosure::BuildContextMenu()
{
    // The dialog is the parent, but a caller that does not delete the menu would leave one more
    // behind each time until the dialog ends.
    auto* menu = new QMenu(this);
    // The order must match the strings from 51802 on: entry 0 is 51802 for stop and entry 5 is
    // 51807 for opening the folder. The command ids have a gap after 34154, so they cannot be
    // counted up in the same way. A new entry also needs the loop's limit of 6 raised.
    const int commands[] = {ID_ENC_STOP,      ID_ENC_RESTART,   ID_ENC_CANCEL,
                            ID_ENC_CANCELALL, ID_ENC_CLEARDONE, ID_ENC_OPENFOLDER};
    auto add = [this, menu](const QString& text, int command) {
        QAction* action = menu->addAction(text);
        action->setData(command);
        // A choice is sent as WM_COMMAND and so takes the route through messageMap to the command
        // methods. With the dialog as context, the connection ends when the dialog does.
        connect(action, &QAction::triggered, this,
                [this, command] { SendMessage(handle(), WM_COMMAND, static_cast<WPARAM>(command), 0); });
    };
    for (int i = 0; i < 6; ++i)
        add(LoadLangString(51802 + i), commands[i]);
    // The download's own details are offered only when there is a row to tell about.
    if (!m_list.SelectedRows().isEmpty())
        add(LoadLangString(IDS_ENC_INFO), ID_ENC_INFO);
    return menu;
}

void CDlg_Enclosure::ShowContextMenu(const QPoint& globalPos)
{
    // exec returns only after the menu has closed, so menu and skin both live while it is open.
    // Detach runs before the unique_ptr deletes the menu, so skinned is not left attached to a
    // deleted one.
    std::unique_ptr<QMenu> menu(BuildContextMenu());
    CSkinMenu skinned;
    skinned.Attach(menu.get());
    skinned.MakeOwnerDraw(menu.get());
    menu->exec(globalPos);
    skinned.Detach();
}
