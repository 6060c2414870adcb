/*
 * Lets the user tick groups and channels for synchronisation and writes the ticks back to the
 * pane's records on OK. ShowSyncSelectDialog builds the object, creates the window, fills the tree
 * and shows it, in that order. The message map sends the two buttons to OnOK and OnCancel, and
 * both relayout routes end in Layout, which sets all positions. OnPaintContent derives its frame
 * and dotted line from the tree's geometry, so they follow whatever Layout decided.
 */
#include "subscriptions/dlg_sync_select.h"

#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "core/language_strings.h"
#include "platform/device_context.h"
#include "platform/font.h"
#include "subscriptions/dlg_opml_export.h"
#include "subscriptions/pick_dialog_look.h"
#include "subscriptions/repository_tree.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

using platform::COLORREF;

namespace {

constexpr int IDS_SYNC_TITLE = 51754;
constexpr int IDS_SYNC_PROMPT = 51755;

}  // namespace

// The host pointer is kept but not owned and may be null. The prompt label is a Qt child and is
// deleted with the dialog, while the tree and buttons are members. The buttons start with empty
// rectangles because Layout places them later.
CDlg_SyncSelect::CDlg_SyncSelect(QWidget* parent, ISyncSelectHost* host)
    : CSkinDialog(IDD_SYNC_SELECT, parent, QString()),
      m_host(host),
      m_tree(this),
      m_btnCancel(this),
      m_btnOK(this)
{
    setModal(false);
    m_stcPrompt = new QLabel(this);
    m_stcPrompt->setProperty("controlId", IDC_SYNC_PROMPT);
    m_tree.setControlId(IDC_SYNC_TREE);
    m_btnOK.Create(QStringLiteral("확 인"), QRect(), this, IDC_SYNC_OK);
    m_btnCancel.Create(QStringLiteral("취 소"), QRect(), this, IDC_SYNC_CANCEL);
}

CDlg_SyncSelect::~CDlg_SyncSelect() = default;

const platform::MessageMap* CDlg_SyncSelect::messageMap() const
{
    // Built on the first call and shared by all instances, so it may hold handlers only, no state
    // of one dialog.
    static const platform::MessageMap map =
        platform::MessageMapOf<CDlg_SyncSelect>(CSkinDialog::messageMap())
            .onCommand(IDC_SYNC_OK, &CDlg_SyncSelect::OnOkButton)
            .onCommand(IDC_SYNC_CANCEL, &CDlg_SyncSelect::OnCancelButton)
            .onCommand(IDC_SYNC_RELAYOUT, &CDlg_SyncSelect::OnRelayoutCommand)
            .on(WM_VEXO_SYNCSELECT_RELAYOUT, &CDlg_SyncSelect::OnRelayout)
            .build();
    return &map;
}

bool CDlg_SyncSelect::Create(QWidget* parent)
{
    // setParent with one argument would reset the window flags; passing the current ones keeps the
    // Qt::Tool flag set before Create.
    if (parent != parentWidget())
        setParent(parent, windowFlags());
    InitDialog();
    return true;
}

bool CDlg_SyncSelect::OnInitDialog()
{
    resize(kSyncSelectWidth, kSyncSelectHeight);
    m_strTitle = LoadLangString(IDS_SYNC_TITLE);
    CSkinDialog::OnInitDialog();
    m_crDotLine = SkinColorRef(SC_CUSTOMDLG_DOTLINE);
    m_fontText = platform::CreateFont(15, platform::FW_NORMAL, QStringLiteral("Tahoma"));
    SetUpPickDialogParts(m_tree, m_btnOK, m_btnCancel, m_bmpMark);
    m_tree.show();
    Layout();
    return true;
}

void CDlg_SyncSelect::Layout()
{
    // The offsets below assume this fixed size. At 400 by 500 the tree covers y 75 to 449 and the
    // buttons start at y 463, which leaves room for the dotted line painted at y 456.
    resize(kSyncSelectWidth, kSyncSelectHeight);
    const int w = width();
    const int h = height();
    SetPickPrompt(m_stcPrompt, m_fontText, LoadLangString(IDS_SYNC_PROMPT));
    m_stcPrompt->setGeometry(27, 40, 366, 25);
    m_tree.setGeometry(17, 75, w - 34, h - 125);
    m_tree.show();
    m_btnOK.setGeometry(w / 2 - 78, h - 37, kPickButtonWidth, kPickButtonHeight);
    // QRect::right() is the last column inside the button, so 1 is added to step past it and 10
    // more for the gap.
    m_btnCancel.setGeometry(m_btnOK.geometry().right() + 1 + 10, h - 37, kPickButtonWidth, kPickButtonHeight);
    SetPickButtonsImageOnly(m_btnOK, m_btnCancel);
    m_btnOK.show();
    m_btnCancel.show();
    // Centres on the parent's top-level window, else on the primary screen; with neither, the
    // dialog stays where it is. As this is part of Layout, each relayout also undoes a move by the
    // user.
    QRect area;
    if (QWidget* parent = parentWidget())
        area = parent->window()->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        move(area.center() - QPoint(w / 2, h / 2));
}

void CDlg_SyncSelect::FillTree(const CRepositoryTree& paneTree, const CDlg_Repository& repository)
{
    // Emptying the tree first lets a second call replace the rows instead of adding to them.
    m_tree.DeleteAllItems();
    FillCheckTree(m_tree, CollectPickRows(paneTree, repository, PickCheck::SyncFlag));
}

QList<ChannelPickRow> CDlg_SyncSelect::CheckedRows() const
{
    return ReadCheckTree(m_tree);
}

void CDlg_SyncSelect::OnOK()
{
    // Asked for again here rather than remembered from FillTree, so a pane that has gone since
    // then is noticed.
    CDlg_Repository* repository = m_host != nullptr ? m_host->GetSubscriptionPane() : nullptr;
    // Without the pane nothing can change: the dialog stays open with the user's picks.
    if (repository == nullptr)
        return;
    ApplySyncPicks(*repository, CheckedRows());
    done(IDOK);
}

void CDlg_SyncSelect::OnCancel()
{
    done(IDCANCEL);
}

void CDlg_SyncSelect::OnRelayoutCommand()
{
    // With a host but no active synchronisation, the picks are dropped and the log-in starts
    // instead. Without a host the check is skipped and the dialog is just laid out.
    if (m_host != nullptr && !m_host->IsSyncActive()) {
        m_host->StartAccountLogin();
        done(IDCANCEL);
        return;
    }
    Layout();
    update();
}

platform::LRESULT CDlg_SyncSelect::OnRelayout(platform::WPARAM, platform::LPARAM)
{
    Layout();
    update();
    return 0;
}

void CDlg_SyncSelect::OnPaintContent(platform::DeviceContext& dc)
{
    if (m_bmpMark.HasBitmap())
        dc.transparentBlt(17, 45, m_bmpMark.width(), m_bmpMark.height(), m_bmpMark.image(), 0, 0,
                          m_bmpMark.width(), m_bmpMark.height());
    const QRect frame = m_tree.geometry().adjusted(-2, -2, 2, 2);
    // The hollow brush keeps the rectangle from filling over the area it frames.
    const platform::Brush oldBrush = dc.selectBrush(platform::HollowBrush());
    const platform::Pen oldPen = dc.selectPen(platform::Pen{platform::PenStyle::Solid, 1, m_crDotLine});
    dc.rectangle(frame);
    // The returned pen is ignored on purpose: oldPen already holds the one to restore at the end.
    dc.selectPen(platform::Pen{platform::PenStyle::Dot, 1, m_crDotLine});
    const int y = frame.bottom() + 5;
    dc.moveTo(QPoint(frame.left(), y));
    dc.lineTo(QPoint(frame.right() + 1, y));
    dc.selectPen(oldPen);
    dc.selectBrush(oldBrush);
}

CDlg_SyncSelect* ShowSyncSelectDialog(std::shared_ptr<CDlg_SyncSelect>& holder, QWidget* mainWindow,
                                      ISyncSelectHost* host, const CRepositoryTree& paneTree,
                                      const CDlg_Repository& repository)
{
    // The new dialog is constructed before the assignment releases the old one. The returned
    // pointer is borrowed and lasts only as long as a shared owner does. Being a Qt child of the
    // main window too, the dialog must be released before that window deletes its children.
    holder = std::make_shared<CDlg_SyncSelect>(mainWindow, host);
    // A tool window of the main window: it stays above it and has no task bar entry of its own.
    holder->setWindowFlag(Qt::Tool, true);
    holder->Create(mainWindow);
    holder->FillTree(paneTree, repository);
    holder->show();
    return holder.get();
}
