/*
 * Shows groups and channels in a tree with check boxes and has the ticked ones written to an OPML
 * file. FillTree remembers the repository and turns its records into tree rows that carry the
 * record ids. OnOK asks for a path first, then reads the tree back into the same kind of rows and
 * passes the ticked ones to that repository, so FillTree has to come before it. OK and Cancel both
 * finish in Close, which takes effect once and tells the owner last.
 */
#include "subscriptions/dlg_opml_export.h"

#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "core/language_strings.h"
#include "platform/device_context.h"
#include "platform/font.h"
#include "subscriptions/pick_dialog_look.h"
#include "subscriptions/repository_tree.h"

#include "platform/paths.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>

using platform::COLORREF;

namespace {

constexpr int IDS_EXPORT_TITLE = 51735;
constexpr int IDS_EXPORT_PROMPT = 51736;
constexpr int IDS_EXPORT_NOTE = 51827;
constexpr int IDS_EXPORT_FAILED = 51668;

// Centres the window over the main window (over the screen without one).
void CentreOn(QWidget* window)
{
    QRect area;
    if (QWidget* parent = window->parentWidget())
        area = parent->window()->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // For example, a 400 by 500 window over an area centred on (960, 540) moves to (760, 290).
    // With neither parent nor screen the area stays invalid and the window is not moved.
    if (area.isValid())
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

}  // namespace

void FillCheckTree(CChannelCheckTree& tree, const QList<ChannelPickRow>& rows)
{
    for (const ChannelPickRow& row : rows) {
        const HTREEITEM group = tree.InsertItem(row.text);
        // Without a group row its channels have nothing to hang under, so they are skipped with
        // it.
        if (group == 0)
            continue;
        // The signed id travels as unsigned item data; ReadCheckTree casts it back, so the id
        // returns unchanged.
        tree.SetItemData(group, static_cast<uint32_t>(row.id));
        tree.SetCheck(group, row.checked);
        for (const ChannelPickRow& channel : row.channels) {
            const HTREEITEM item = tree.InsertItem(channel.text, group);
            tree.SetItemData(item, static_cast<uint32_t>(channel.id));
            tree.SetCheck(item, channel.checked);
        }
    }
}

QList<ChannelPickRow> ReadCheckTree(const CChannelCheckTree& tree)
{
    QList<ChannelPickRow> rows;
    // Item 0 stands for the root, so this walks the groups, and the inner loop goes one level
    // down. Unticked rows are returned too, with checked false; filtering is left to the caller.
    for (HTREEITEM group : tree.Children(0)) {
        ChannelPickRow row;
        row.id = static_cast<int32_t>(tree.GetItemData(group));
        row.text = tree.GetItemText(group);
        row.checked = tree.GetCheck(group);
        for (HTREEITEM item : tree.Children(group)) {
            ChannelPickRow channel;
            channel.id = static_cast<int32_t>(tree.GetItemData(item));
            channel.text = tree.GetItemText(item);
            channel.checked = tree.GetCheck(item);
            row.channels.append(channel);
        }
        rows.append(row);
    }
    return rows;
}

QString CDlg_OpmlExport::ChooseFile(QWidget* parent)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // In the user's home, with a name that says what the file holds.
    dialog.selectFile(platform::SuggestedFilePath(QStringLiteral("vexo_subscriptions.xml")));
    // A name typed without an extension gets this one, so list becomes list.xml.
    dialog.setDefaultSuffix(QStringLiteral("xml"));
    dialog.setNameFilters(
        {QStringLiteral("OPML file(.xml;.opml) (*.xml *.opml)"), QStringLiteral("All file (*)")});
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

// chooseFile must hold a callable, because OnOK calls it without a test and an empty std::function
// throws.
CDlg_OpmlExport::CDlg_OpmlExport(QWidget* parent, FileChooser chooseFile)
    : CSkinDialog(IDD_OPML_EXPORT, parent, QString()),
      m_tree(this),
      m_btnOK(this),
      m_btnCancel(this),
      m_chooseFile(std::move(chooseFile))
{
    setModal(false);
    m_stcPrompt = new QLabel(this);
    m_stcPrompt->setProperty("controlId", IDC_EXPORT_PROMPT);
    m_tree.setControlId(IDC_EXPORT_TREE);
    m_btnOK.Create(QStringLiteral("확 인"), QRect(), this, IDC_PICK_OK);
    m_btnCancel.Create(QStringLiteral("취 소"), QRect(), this, IDC_PICK_CANCEL);
}

CDlg_OpmlExport::~CDlg_OpmlExport() = default;

const platform::MessageMap* CDlg_OpmlExport::messageMap() const
{
    static const platform::MessageMap map = platform::MessageMapOf<CDlg_OpmlExport>(CSkinDialog::messageMap())
                                                .onCommand(IDC_PICK_OK, &CDlg_OpmlExport::OnOkButton)
                                                .onCommand(IDC_PICK_CANCEL, &CDlg_OpmlExport::OnCancelButton)
                                                .build();
    return &map;
}

bool CDlg_OpmlExport::OnInitDialog()
{
    resize(kPickDialogWidth, kPickDialogHeight);
    m_strTitle = LoadLangString(IDS_EXPORT_TITLE);
    CSkinDialog::OnInitDialog();

    m_crDotLine = SkinColorRef(SC_CUSTOMDLG_DOTLINE);
    m_fontText = platform::CreateFont(15, platform::FW_NORMAL, QStringLiteral("Tahoma"));
    SetUpPickDialogParts(m_tree, m_btnOK, m_btnCancel, m_bmpMark);
    CentreOn(this);

    const int w = width();
    const int h = height();
    SetPickPrompt(m_stcPrompt, m_fontText, LoadLangString(IDS_EXPORT_PROMPT));
    m_stcPrompt->setGeometry(QRect(QPoint(28, 40), QPoint(w - 18 - 1, 65 - 1)));
    m_rcNote = QRect(QPoint(28, 70), QPoint(w - 18 - 1, 110 - 1));

    // The second point of a QRect is inclusive, hence the - 1. At 400 by 500 the button runs from
    // (122, 463) to (194, 487), which is 73 by 25 pixels, and Cancel starts at x = 205 after a gap
    // of ten.
    const QRect ok(QPoint(w / 2 - 78, h - 37), QPoint(w / 2 - 5 - 1, h - 12 - 1));
    m_btnOK.setGeometry(ok);
    m_btnCancel.setGeometry(ok.right() + 1 + 10, ok.top(), kPickButtonWidth, kPickButtonHeight);
    SetPickButtonsImageOnly(m_btnOK, m_btnCancel);
    m_tree.setGeometry(QRect(QPoint(18, 115), QPoint(w - 18 - 1, ok.top() - 10 - 1)));
    return true;
}

void CDlg_OpmlExport::FillTree(const CRepositoryTree& paneTree, CDlg_Repository& repository)
{
    // Only the address is kept, so the repository must stay alive until OnOK has used it.
    m_repository = &repository;
    m_tree.DeleteAllItems();
    FillCheckTree(m_tree, CollectPickRows(paneTree, repository, PickCheck::All));
}

QList<ChannelPickRow> CDlg_OpmlExport::CheckedRows() const
{
    return ReadCheckTree(m_tree);
}

void CDlg_OpmlExport::OnOkButton()
{
    OnOK();
}

void CDlg_OpmlExport::OnOK()
{
    if (m_closing)
        return;
    const QString path = m_chooseFile(this);
    // A cancelled file dialog leaves the picks as they are.
    if (path.isEmpty())
        return;
    // Before FillTree the pointer is null: nothing is written and no message appears. A failed
    // write is reported, and the dialog then closes as it does after a successful one.
    if (m_repository != nullptr && !m_repository->ExportOpml(path, CheckedExportGroups(CheckedRows())))
        m_repository->Links().host.MessageBox(LoadLangString(IDS_EXPORT_FAILED), QString(),
                                              repository_box::kOk);
    Close(IDOK);
}

void CDlg_OpmlExport::OnCancel()
{
    Close(IDCANCEL);
}

void CDlg_OpmlExport::keyPressEvent(QKeyEvent* event)
{
    // Enter on the number pad arrives with KeypadModifier set, so that bit is masked out. Enter
    // with Ctrl, Shift or Alt goes on to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        OnCancel();
        return;
    }
    CSkinDialog::keyPressEvent(event);
}

void CDlg_OpmlExport::Close(int result)
{
    if (m_closing)
        return;
    // Set before done() so that a second close arriving during the first returns at the test
    // above. The handler runs last and is itself a member, so it must have the dialog deleted
    // later; deleting it inside the call would destroy the function while it runs.
    m_closing = true;
    done(result);
    if (m_onClose)
        m_onClose();
}

void CDlg_OpmlExport::OnPaintContent(platform::DeviceContext& dc)
{
    if (m_bmpMark.HasBitmap())
        dc.transparentBlt(18, 45, m_bmpMark.width(), m_bmpMark.height(), m_bmpMark.image(), 0, 0,
                          m_bmpMark.width(), m_bmpMark.height());
    const QFont oldFont = dc.selectFont(m_fontText);
    const int oldMode = dc.setBkMode(platform::TRANSPARENT);
    const COLORREF oldColour = dc.setTextColor(SkinColorRef(SC_OPML_IMPORT_TITLE_TEXT));
    QRect note = m_rcNote;
    dc.drawText(LoadLangString(IDS_EXPORT_NOTE), note, platform::DT_WORDBREAK | platform::DT_NOPREFIX);
    dc.setTextColor(oldColour);
    dc.setBkMode(oldMode);
    dc.selectFont(oldFont);

    // The frame lies two pixels outside the tree, so the child window does not cover it. The
    // hollow brush keeps rectangle() from filling the inside.
    const QRect frame = m_tree.geometry().adjusted(-2, -2, 2, 2);
    const platform::Brush oldBrush = dc.selectBrush(platform::HollowBrush());
    const platform::Pen oldPen = dc.selectPen(platform::Pen{platform::PenStyle::Solid, 1, m_crDotLine});
    dc.rectangle(frame);
    dc.selectPen(platform::Pen{platform::PenStyle::Dot, 1, m_crDotLine});
    // With the tree ending at y = 452 the frame ends at 454 and the dotted line lies at 459, just
    // above the buttons at 463.
    const int y = frame.bottom() + 5;
    dc.moveTo(QPoint(frame.left(), y));
    dc.lineTo(QPoint(frame.right() + 1, y));
    dc.selectPen(oldPen);
    dc.selectBrush(oldBrush);
}
