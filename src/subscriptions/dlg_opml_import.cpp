// CDlg_OpmlImport: pages, reading the source, the records and rows, renaming, writing the checked
// rows and the import.

#include "subscriptions/dlg_opml_import.h"

#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "controls/skin_menu.h"
#include "controls/vexo_message_box.h"
#include "core/ez_xml.h"
#include "core/language_strings.h"
#include "platform/device_context.h"
#include "platform/font.h"
#include "platform/paths.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>

using namespace opml_import;

namespace {

constexpr platform::COLORREF kStaticBackground = platform::RGB(0xF8, 0xF8, 0xF8);
constexpr int kPartMark = 132;
constexpr int kButtonHeight = 25;
// Item ids are the low 16 bits of a row's data.
constexpr int kLargestWizardId = 0xFFFF;

// Auto-fill is switched on because Qt otherwise lets a label show its parent's background. The
// colours go through QRgbFromColorRef because a COLORREF holds red in its lowest byte, where a
// QRgb holds blue.
void SetColours(QWidget* widget, platform::COLORREF text)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(platform::QRgbFromColorRef(kStaticBackground)));
    palette.setColor(QPalette::Base, QColor::fromRgb(platform::QRgbFromColorRef(kStaticBackground)));
    palette.setColor(QPalette::WindowText, QColor::fromRgb(platform::QRgbFromColorRef(text)));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

}  // namespace

// The labels, the edit field and the tree are heap children that Qt deletes with the dialog. The
// buttons are members, destroyed before the base class, and take themselves off the parent's child
// list. pane may be null; the code below tests for that before each call to it.
CDlg_OpmlImport::CDlg_OpmlImport(QWidget* parent, IOpmlImportPane* pane)
    : CSkinDialog(IDD_OPML_IMPORT, parent, QString()),
      m_pane(pane),
      m_btnCancel(this),
      m_btnOK(this),
      m_btnBrowse(this),
      m_btnNext(this),
      m_btnPrevious(this)
{
    setModal(false);
    m_stcChannelCount = new QLabel(this);
    m_stcGroupCount = new QLabel(this);
    m_stcPrompt = new QLabel(this);
    m_stcNote = new QLabel(this);
    m_stcChannelCount->setProperty("controlId", IDC_CHANNEL_COUNT);
    m_stcGroupCount->setProperty("controlId", IDC_GROUP_COUNT);
    m_stcPrompt->setProperty("controlId", IDC_PROMPT);
    m_stcNote->setProperty("controlId", IDC_NOTE);
    m_editSource = new QLineEdit(this);
    m_editSource->setProperty("controlId", IDC_SOURCE);
    // The field has no frame of its own because OnPaintContent draws one around it.
    m_editSource->setFrame(false);
    m_btnCancel.Create(QStringLiteral("취소"), QRect(), this, IDC_CANCEL);
    m_btnOK.Create(QStringLiteral("확인"), QRect(), this, IDC_OK);
    m_btnBrowse.Create(QStringLiteral("..."), QRect(), this, IDC_BROWSE);
    m_btnNext.Create(QStringLiteral("다음"), QRect(), this, IDC_NEXT);
    m_btnPrevious.Create(QStringLiteral("이전"), QRect(), this, IDC_PREVIOUS);
    m_tree = new CChannelCheckTree(this);
    m_tree->setControlId(IDC_TREE);
    m_tree->SetRenameOwner(this);
    m_tree->hide();
}

CDlg_OpmlImport::~CDlg_OpmlImport() = default;

const platform::MessageMap* CDlg_OpmlImport::messageMap() const
{
    // Built on the first call and then shared by all dialogs of this class; messages without an
    // entry here are left to the base class's map.
    static const platform::MessageMap map = platform::MessageMapOf<CDlg_OpmlImport>(CSkinDialog::messageMap())
                                                .onCommand(IDC_BROWSE, &CDlg_OpmlImport::OnBrowse)
                                                .onCommand(IDC_NEXT, &CDlg_OpmlImport::OnNext)
                                                .onCommand(IDC_PREVIOUS, &CDlg_OpmlImport::OnPrevious)
                                                .onCommand(IDC_OK, &CDlg_OpmlImport::OnOkButton)
                                                .onCommand(IDC_CANCEL, &CDlg_OpmlImport::OnCancelButton)
                                                .onCommand(ID_RENAME, &CDlg_OpmlImport::OnRenameCommand)
                                                .build();
    return &map;
}

// Call this before the dialog is initialised: OnInitDialog takes the size and the first page from
// m_nPage, and SetupButtons and ShowPage read m_nFileMode.
void CDlg_OpmlImport::SetKind(int kind)
{
    m_nKind = kind;
    // What creating the window decides: the file mode, and the document kind's page.
    m_nFileMode = kind == kKindFile ? 1 : 0;
    if (kind == kKindDocument)
        m_nPage = 2;
}

CSkinButton* CDlg_OpmlImport::Button(int id)
{
    switch (id) {
        case IDC_CANCEL:
            return &m_btnCancel;
        case IDC_OK:
            return &m_btnOK;
        case IDC_BROWSE:
            return &m_btnBrowse;
        case IDC_NEXT:
            return &m_btnNext;
        case IDC_PREVIOUS:
            return &m_btnPrevious;
        default:
            return nullptr;
    }
}

// ---- set-up and pages ----

bool CDlg_OpmlImport::OnInitDialog()
{
    resize(m_nPage == 2 ? kPage2Size : kPage1Size);
    CSkinDialog::OnInitDialog();
    // Text stored before this point is dropped, so a document has to be handed over after
    // initialisation.
    m_strDocument.clear();
    setWindowTitle(LoadLangString(IDS_CAPTION));
    m_tree->SetItemHeight(check_tree::kRowHeight);
    m_fontText = platform::CreateFont(15, platform::FW_NORMAL, QStringLiteral("Tahoma"));
    SetupButtons();
    SetColours(m_stcPrompt, SkinColorRef(SC_OPML_IMPORT_TITLE_TEXT));
    for (QLabel* label : {m_stcGroupCount, m_stcChannelCount, m_stcNote})
        SetColours(label, SkinColorRef(SC_PROPERTIES_REGISTER_TEXT));
    // This comes after the font and the button pictures, since ShowPage gives m_fontText to the
    // labels.
    ShowPage(m_nPage);
    m_editSource->setFocus(Qt::OtherFocusReason);
    return true;
}

void CDlg_OpmlImport::SetupButtons()
{
    // Without a skin manager no pictures are set and the mark bitmap is left alone; OnPaintContent
    // tests it before drawing.
    CSkinManager* skins = GetSkinManager();
    if (skins == nullptr)
        return;
    // A button takes four consecutive skin parts: Cancel, starting at 16, uses 16 to 19, and
    // Previous starts at 20. The sizes are narrowed to unsigned char, so neither may exceed 255.
    auto set = [skins](CSkinButton& button, int first, int cx, int cy) {
        button.SetBitmaps(skins->GetPart(first), skins->GetPart(first + 1), skins->GetPart(first + 2),
                          skins->GetPart(first + 3), static_cast<unsigned char>(cx),
                          static_cast<unsigned char>(cy));
    };
    // ShowPage shows the browse button only in file mode, so the other kinds need no pictures for
    // it.
    if (m_nFileMode != 0)
        set(m_btnBrowse, 48, 25, 25);
    set(m_btnCancel, 16, 73, 25);
    set(m_btnOK, 12, 73, 25);
    set(m_btnNext, 24, 73, 25);
    set(m_btnPrevious, 20, 73, 25);
    CopyBitmap(skins->GetPart(kPartMark), &m_bmpMark);
}

void CDlg_OpmlImport::PlaceButton(CSkinButton& button, const QRect& rect)
{
    // Only the position and width come from rect; the height is fixed at kButtonHeight.
    button.setGeometry(rect.left(), rect.top(), rect.width(), kButtonHeight);
    button.ShowText(false);
    button.SetFocusRect(true, 0);
}

// Clears the mark on one button while setting it on the other. Enter does not look at this mark:
// keyPressEvent chooses by page number, so a change to one must be matched in the other.
void CDlg_OpmlImport::SetDefaultButton(CSkinButton* button)
{
    for (CSkinButton* each : {&m_btnNext, &m_btnOK})
        each->SetDefault(each == button);
}

void CDlg_OpmlImport::CentreWindow(const QSize& size)
{
    resize(size);
    QRect bounds;
    // Going through window() centres over the whole top-level window even when the parent is a
    // widget inside it.
    if (parentWidget() != nullptr)
        bounds = parentWidget()->window()->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        bounds = screen->availableGeometry();
    if (bounds.isValid())
        move(bounds.center() - QPoint(size.width() / 2, size.height() / 2));
}

// Lays out and shows the controls of one page and hides those of the other; a value other than 1
// gives page 2. It does not change m_nPage, so callers set that first, because painting and the
// Enter key go by the field.
void CDlg_OpmlImport::ShowPage(int page)
{
    if (page == 1) {
        // AddTreeItem adds to these counters during a parse. Going back to page 1 clears them, or
        // a second document would be counted on top of the first.
        m_nGroupCount = 0;
        m_nFeedCount = 0;
        m_nChannelTitleCount = 0;
        CentreWindow(kPage1Size);
        const QRect prompt(28, 40, 314, 25);
        m_stcPrompt->setGeometry(prompt);
        m_stcPrompt->setFont(m_fontText);
        m_stcPrompt->setText(LoadLangString(m_nFileMode != 0 ? IDS_PROMPT_FILE : IDS_PROMPT_URL));
        m_stcPrompt->show();
        // File mode gives up 35 pixels for the browse button: the field is 279 wide and ends at x
        // = 307, and the button runs from 317 to 342, level with the end of the prompt (28 + 314).
        const int fieldWidth = m_nFileMode != 0 ? prompt.width() - 35 : prompt.width();
        const QRect field(prompt.left(), prompt.top() + prompt.height() + 13, fieldWidth, 16);
        m_editSource->setGeometry(field);
        m_editSource->setTextMargins(3, 0, 3, 0);
        m_editSource->setReadOnly(m_nFileMode != 0);
        m_editSource->show();
        if (m_nFileMode != 0) {
            PlaceButton(m_btnBrowse, QRect(field.left() + field.width() + 10, field.top() - 3, 25, 25));
            m_btnBrowse.show();
        } else {
            m_btnBrowse.hide();
        }
        // A 73-pixel button and an 18-pixel margin make 91. Next lies 83 further left, one button
        // width and a gap of 10.
        const QRect cancel(width() - 91, height() - 40, 73, kButtonHeight);
        PlaceButton(m_btnCancel, cancel);
        PlaceButton(m_btnNext, cancel.translated(-83, 0));
        m_btnCancel.show();
        m_btnNext.show();
        for (QWidget* widget :
             {static_cast<QWidget*>(m_tree), static_cast<QWidget*>(m_stcNote),
              static_cast<QWidget*>(m_stcGroupCount), static_cast<QWidget*>(m_stcChannelCount),
              static_cast<QWidget*>(&m_btnOK), static_cast<QWidget*>(&m_btnPrevious)})
            widget->hide();
        SetDefaultButton(&m_btnNext);
        update();
        return;
    }

    CentreWindow(kPage2Size);
    const QRect prompt(28, 40, 314, 25);
    m_stcPrompt->setGeometry(prompt);
    m_stcPrompt->setFont(m_fontText);
    m_stcPrompt->setText(LoadLangString(IDS_PROMPT_PICK));
    m_stcPrompt->show();
    const QRect groupText(28, prompt.top() + prompt.height(), 332, 15);
    m_stcGroupCount->setGeometry(groupText);
    const QRect channelText(28, groupText.top() + groupText.height() + 3, 332, 15);
    m_stcChannelCount->setGeometry(channelText);
    for (QLabel* label : {m_stcGroupCount, m_stcChannelCount}) {
        label->setFont(m_fontText);
        label->show();
    }
    // For the document kind the first call comes before anything is parsed; ParseOpml refreshes
    // the texts once the rows are in.
    UpdateCountTexts();
    // The two count lines end at y = 98 (65 + 15 + 3 + 15), so the tree starts at 101 and ends at
    // 431.
    m_tree->setGeometry(18, channelText.top() + channelText.height() + 3, width() - 36, 330);
    m_tree->show();
    m_stcNote->setText(LoadLangString(IDS_NOTE));
    m_stcNote->setFont(m_fontText);
    m_stcNote->setGeometry(18, height() - 70, 332, 25);
    m_stcNote->show();
    const QRect ok(width() / 2 - 36, height() - 40, 73, kButtonHeight);
    PlaceButton(m_btnOK, ok);
    PlaceButton(m_btnCancel, ok.translated(73 + 10, 0));
    PlaceButton(m_btnPrevious, ok.translated(-83, 0));
    m_btnOK.show();
    m_btnCancel.show();
    m_btnPrevious.show();
    // The document kind starts on page 2 and has no source step to go back to.
    m_btnPrevious.setEnabled(m_nKind != kKindDocument);
    m_btnNext.hide();
    m_editSource->hide();
    m_btnBrowse.hide();
    SetDefaultButton(&m_btnOK);
    update();
}

void CDlg_OpmlImport::UpdateCountTexts()
{
    m_stcGroupCount->setText(
        QStringLiteral("현재 등록된 그룹 이름과 중복된 그룹 이름이 %1개 있습니다.").arg(m_nGroupCount));
    // This number counts channels whose feed address is already subscribed, not channels whose
    // title is in use.
    m_stcChannelCount->setText(
        QStringLiteral("현재 등록된 채널 주소와 중복된 채널 주소가 %1개 있습니다.").arg(m_nFeedCount));
}

void CDlg_OpmlImport::OnPaintContent(platform::DeviceContext& dc)
{
    if (!m_bmpMark.isNull())
        dc.bitBlt(18, 45, m_bmpMark.width(), m_bmpMark.height(), m_bmpMark.image(), 0, 0, platform::SRCCOPY);
    const platform::COLORREF line = SkinColorRef(SC_CUSTOMDLG_DOTLINE);
    const platform::Pen framePen{platform::PenStyle::Solid, 1, line};
    if (m_nPage == 1 && m_editSource->isVisible()) {
        const QRect field = m_editSource->geometry();
        const platform::Pen old = dc.selectPen(framePen);
        const platform::Brush oldBrush = dc.selectBrush(platform::HollowBrush());
        // The frame is four pixels larger at the top and one on the other sides: for a field at y
        // 78 to 93 it runs from 74 to 94.
        dc.rectangle(field.adjusted(-1, -4, 1, 1));
        dc.selectBrush(oldBrush);
        dc.selectPen(old);
    } else if (m_nPage == 2 && m_tree->isVisible()) {
        const QRect frame = m_tree->geometry().adjusted(-1, -1, 1, 1);
        platform::Pen old = dc.selectPen(framePen);
        const platform::Brush oldBrush = dc.selectBrush(platform::HollowBrush());
        dc.rectangle(frame);
        dc.selectBrush(oldBrush);
        // The solid pen returned here is dropped on purpose, since old already holds the one to
        // restore.
        dc.selectPen(platform::Pen{platform::PenStyle::Dot, 1, line});
        const QRect note = m_stcNote->geometry();
        dc.moveTo(QPoint(note.left(), note.top() - 10));
        dc.lineTo(QPoint(frame.left() + frame.width() + 1, note.top() - 10));
        dc.selectPen(old);
    }
}

// ---- reading the source ----

void CDlg_OpmlImport::OnBrowse()
{
    const QString path = QFileDialog::getOpenFileName(this, QString(), platform::SuggestedFilePath(QString()),
                                                      QStringLiteral("OPML file(.xml;.opml) (*.xml *.opml);;"
                                                                     "All file (*)"));
    // A cancelled dialog leaves the earlier choice in place.
    if (path.isEmpty())
        return;
    m_strSource = path;
    m_editSource->setText(path);
}

void CDlg_OpmlImport::OnNext()
{
    // The Enter key calls this directly and takes no notice of the disabled button, so a running
    // fetch has to be tested for here as well.
    if (IsFetching())
        return;
    // Read from the field again, because a typed address has not been stored until now.
    m_strSource = m_editSource->text().trimmed();
    if (m_strSource.isEmpty()) {
        VexoMessageBox(LoadLangString(m_nKind == kKindFile ? IDS_NEED_FILE : IDS_NEED_URL),
                       VMB_OK | VMB_ICONINFORMATION);
        return;
    }
    if (m_nKind == kKindFile) {
        CEzXml xml;
        if (!xml.Load(m_strSource, 0) || !xml.IsLoaded())
            return;
        // A file and a fetched address both end up as text in m_strDocument, which gives ParseOpml
        // a single input.
        m_strDocument = xml.GetDocument().xml();
        AfterDocumentRead();
        return;
    }
    // The address is fetched off this thread; the page stays usable meanwhile.
    const QString address = m_strSource;
    m_btnNext.setEnabled(false);
    // Asked for before the start, so the fetching function needs no access to the pane.
    const platform::WindowHandle loginWindow =
        m_pane != nullptr ? m_pane->LoginWindow() : platform::WindowHandle();
    // The first function runs off the window's thread and captures a copy of the address instead
    // of this, so it touches no member of the dialog. The stop flag is atomic because it is shared
    // between threads. The second function passes the result to OnFetched.
    m_fetch.Start(
        [address](const OpmlLoginAsker& ask, const std::atomic<bool>& stop) {
            return FetchOpmlForWizard(address, LoadOpmlAddress, ask, stop);
        },
        loginWindow, this, [this](const OpmlFetchResult& result) { OnFetched(result); });
}

void CDlg_OpmlImport::OnFetched(const OpmlFetchResult& result)
{
    // Done ahead of the returns below, so that Next can be pressed again after a failure.
    m_btnNext.setEnabled(true);
    // A fetch can outlast the page it was started from; its result is dropped once the dialog has
    // ended or page 1 is no longer current.
    if (m_ended || m_nPage != 1)
        return;
    if (!result.loaded || result.text.isEmpty()) {
        VexoMessageBox(LoadLangString(IDS_BAD_URL), VMB_OK | VMB_ICONINFORMATION);
        return;
    }
    m_strDocument = result.text;
    AfterDocumentRead();
}

void CDlg_OpmlImport::AfterDocumentRead()
{
    // When the parse fails, the wizard stays on page 1 and the source is still in the field.
    if (!ParseOpml())
        return;
    m_nPage = 2;
    ShowPage(2);
}

void CDlg_OpmlImport::OnPrevious()
{
    m_nPage = 1;
    ShowPage(1);
}

// ---- records and rows ----

CRSSChannel* CDlg_OpmlImport::Record(int id) const
{
    const auto it = m_records.find(id);
    // An unknown id gives null, which the callers test for. The record belongs to m_records and
    // the next parse empties that map, so do not keep the pointer.
    return it == m_records.end() ? nullptr : it->second.Get();
}

int CDlg_OpmlImport::AddRecord(const QString& title, bool group, int groupId,
                               const OpmlImportChannel* channel)
{
    // The smallest free positive id; the map only grows until the next parse.
    int id = static_cast<int>(m_records.size()) + 1;
    // After ParseOpml has emptied the map the ids run 1, 2, 3, and this loop finds nothing to
    // skip.
    while (m_records.count(id) != 0)
        ++id;
    // Row data has room for a 16-bit id: 65535 still fits, while 65536 would be cut to 0.
    // Returning 0 makes ParseOpml stop.
    if (id > kLargestWizardId)
        return 0;
    CRefPtr<CRSSChannel> record(new CRSSChannel(id, title, QString(), group ? 1 : 0,
                                                channel != nullptr ? channel->description : QString(), 0, 0));
    record->groupId = groupId;
    if (channel != nullptr) {
        record->xmlUrl = channel->xmlUrl;
        record->htmlUrl = channel->htmlUrl;
    }
    m_records.emplace(id, record);
    return id;
}

// Files one record as a ticked or unticked row and counts its clashes with what the pane already
// has. A channel's group must be filed first, because its row is looked up in m_groupRows. False
// makes ParseOpml stop.
bool CDlg_OpmlImport::AddTreeItem(int id)
{
    CRSSChannel* record = Record(id);
    if (record == nullptr)
        return false;
    uint16_t marks = 0;
    if (record->nodeKind == 1) {
        if (m_pane != nullptr && m_pane->GroupNameExists(record->title)) {
            marks |= CCT_MARK_TITLE_IN_USE;
            ++m_nGroupCount;
        }
        const HTREEITEM row = m_tree->InsertItem(record->title);
        if (row == 0)
            return false;
        m_tree->SetItemData(row, CChannelCheckTree::MakeItemData(static_cast<uint16_t>(id), marks));
        m_tree->SetCheck(row, true);
        m_groupRows[id] = row;
        return true;
    }
    const auto group = m_groupRows.find(record->groupId);
    if (group == m_groupRows.end() || !m_tree->ItemExists(group->second))
        return false;
    if (m_pane != nullptr && m_pane->ChannelNameExists(record->title)) {
        marks |= CCT_MARK_TITLE_IN_USE;
        ++m_nChannelTitleCount;
    }
    // Title and address are tested separately, so one channel can carry both marks.
    if (m_pane != nullptr && m_pane->FeedSubscribed(record->xmlUrl)) {
        marks |= CCT_MARK_FEED_IN_USE;
        ++m_nFeedCount;
    }
    const HTREEITEM row = m_tree->InsertItem(record->title, group->second);
    if (row == 0)
        return false;
    m_tree->SetItemData(row, CChannelCheckTree::MakeItemData(static_cast<uint16_t>(id), marks));
    // An already subscribed feed starts unticked. A title clash alone leaves the box ticked,
    // because WriteCheckedOpml still passes the title through ImportChannelTitle.
    m_tree->SetCheck(row, (marks & CCT_MARK_FEED_IN_USE) == 0);
    return true;
}

bool CDlg_OpmlImport::ParseOpml()
{
    if (m_strDocument.isEmpty())
        return false;
    // Row handles and ids of the previous document mean nothing for the next one, so the tree, the
    // records, the group rows and the remembered context row are cleared together.
    m_tree->DeleteAllItems();
    m_records.clear();
    m_groupRows.clear();
    m_contextRow = 0;
    QList<OpmlImportGroup> groups;
    if (!ReadOpmlImportList(m_strDocument, LoadLangString(IDS_NEW_GROUP), groups))
        return false;
    // Thousands of rows are filed before the tree paints once.
    m_tree->setUpdatesEnabled(false);
    bool ok = true;
    for (const OpmlImportGroup& group : groups) {
        const int groupId = AddRecord(group.title, true, 0, nullptr);
        // A failure leaves by break and not by return, so that the tree's updates are switched on
        // again below.
        if (groupId == 0 || !AddTreeItem(groupId)) {
            ok = false;
            break;
        }
        for (const OpmlImportChannel& channel : group.channels) {
            const int id = AddRecord(channel.title, false, groupId, &channel);
            if (id == 0 || !AddTreeItem(id)) {
                ok = false;
                break;
            }
        }
        // The inner break ends only the channel loop; this one ends the group loop as well.
        if (!ok)
            break;
    }
    m_tree->setUpdatesEnabled(true);
    UpdateCountTexts();
    update();
    return ok;
}

// ---- renaming ----

HTREEITEM CDlg_OpmlImport::RenameRowAt(const QPoint& screenPoint) const
{
    if (!m_tree->isVisible())
        return 0;
    // The menu event gives a screen position, while the bounds test and HitTest work in the
    // viewport's coordinates.
    const QPoint point = m_tree->viewport()->mapFromGlobal(screenPoint);
    if (!m_tree->viewport()->rect().contains(point))
        return 0;
    const HTREEITEM row = m_tree->HitTest(point);
    // An unticked row and an already subscribed feed are left out of the import, so no renaming is
    // offered for them.
    if (row == 0 || !m_tree->GetCheck(row) || (m_tree->GetItemMarks(row) & CCT_MARK_FEED_IN_USE) != 0)
        return 0;
    return row;
}

void CDlg_OpmlImport::contextMenuEvent(QContextMenuEvent* event)
{
    const HTREEITEM row = RenameRowAt(event->globalPos());
    if (row == 0) {
        CSkinDialog::contextMenuEvent(event);
        return;
    }
    // Kept in a member because OnRenameCommand takes no argument and can also be reached through
    // the message map.
    m_contextRow = row;
    QMenu menu(this);
    QAction* rename = menu.addAction(QStringLiteral("이름 바꾸기"));
    rename->setData(ID_RENAME);
    CSkinMenu skin;
    skin.MakeOwnerDraw(&menu);
    QAction* chosen = menu.exec(event->globalPos());
    // exec() returns null when the menu is dismissed without a choice.
    if (chosen != nullptr && chosen->data().toInt() == ID_RENAME)
        OnRenameCommand();
}

void CDlg_OpmlImport::OnRenameCommand()
{
    // The handle is tested again because the row may have been removed since the menu recorded it.
    if (m_contextRow != 0 && m_tree->ItemExists(m_contextRow))
        m_tree->EditLabel(m_contextRow);
}

// Gives a row and its record a new title; on false both stay as they were. The record has to
// change along with the row, because WriteCheckedOpml takes titles from the record and not from
// the tree.
bool CDlg_OpmlImport::RenameItem(HTREEITEM item, const QString& newTitle)
{
    CRSSChannel* record = Record(m_tree->GetItemId(item));
    if (record == nullptr)
        return false;
    // A blank title would import an entry nobody can tell apart.
    if (newTitle.trimmed().isEmpty())
        return false;
    const bool group = record->nodeKind == 1;
    // Groups are compared with group names and channels with channel names, so a group may share
    // its title with a channel.
    if (m_pane != nullptr &&
        (group ? m_pane->GroupNameExists(newTitle) : m_pane->ChannelNameExists(newTitle)))
        return false;
    record->title = newTitle;
    m_tree->SetItemText(item, newTitle);
    // The new title has just been found free, so the title mark is taken off, while a feed mark
    // stored beside it stays.
    const uint16_t marks = m_tree->GetItemMarks(item);
    if ((marks & CCT_MARK_TITLE_IN_USE) != 0) {
        m_tree->SetItemData(
            item, CChannelCheckTree::MakeItemData(m_tree->GetItemId(item), marks & ~CCT_MARK_TITLE_IN_USE));
        // Only a group changes a displayed number: the channel line counts feed addresses, which a
        // rename does not touch.
        if (group) {
            m_nGroupCount = std::max(0, m_nGroupCount - 1);
            UpdateCountTexts();
        }
    }
    return true;
}

// ---- the import ----

bool CDlg_OpmlImport::WriteCheckedOpml(const QString& path)
{
    CEzXml xml;
    if (!NewImportDocument(xml, platform::DateTime::CurrentTime()))
        return false;
    auto taken = [this](const QString& title) {
        return m_pane != nullptr && m_pane->ChannelNameExists(title);
    };
    for (HTREEITEM root : m_tree->Children(0)) {
        // An unticked group drops out with all of its channels, even those still ticked.
        if (!m_tree->GetCheck(root))
            continue;
        const CRSSChannel* group = Record(m_tree->GetItemId(root));
        // A group without a record abandons the whole file, whereas a channel without one is
        // merely skipped below.
        if (group == nullptr)
            return false;
        QList<OpmlImportChannel> channels;
        for (HTREEITEM row : m_tree->Children(root)) {
            const CRSSChannel* record = Record(m_tree->GetItemId(row));
            if (!m_tree->GetCheck(row) || record == nullptr)
                continue;
            // A subscribed feed is never imported twice, whatever its box shows.
            if ((m_tree->GetItemMarks(row) & CCT_MARK_FEED_IN_USE) != 0)
                continue;
            channels.append({ImportChannelTitle(record->title, taken), record->description, record->xmlUrl,
                             record->htmlUrl});
        }
        // The group is passed on even when none of its channels were picked and the list is empty.
        if (!AppendImportGroup(xml, group->title, channels))
            return false;
    }
    // Saving is the last step, so an early return above writes nothing to path.
    return SaveImportDocument(xml, path);
}

void CDlg_OpmlImport::keyPressEvent(QKeyEvent* event)
{
    // Enter presses the page's default button: NEXT on page 1, OK on page 2.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (m_nPage == 1)
            OnNext();
        else
            OnOkButton();
        return;
    }
    CSkinDialog::keyPressEvent(event);
}

void CDlg_OpmlImport::OnOK()
{
    OnOkButton();
}

void CDlg_OpmlImport::OnOkButton()
{
    if (m_ended)
        return;
    // The user's private temp folder: no other user can plant a file or link under that name.
    const QString folder = platform::TempFolder();
    const QString path = folder + QLatin1String(kImportFileName);
    // The check boxes are read while the dialog is still open. With an empty folder name the write
    // is not attempted.
    const bool written = !folder.isEmpty() && WriteCheckedOpml(path);
    // The wizard is gone from the screen before a long list is filed.
    m_ended = true;
    done(IDOK);
    if (m_pane == nullptr)
        return;
    if (written)
        m_pane->ImportOpmlFile(path);
    // The pane is told last, whether or not a file was imported, and nothing in the dialog is
    // touched after this call.
    m_pane->CloseOpmlDialog(1);
}

void CDlg_OpmlImport::OnCancelButton()
{
    EndDialog(IDCANCEL);
}

// m_ended is shared with OnOkButton, so whichever ending comes first wins and the pane is told
// once. It is set before done() so that a nested call returns at the test.
void CDlg_OpmlImport::EndDialog(int result)
{
    if (m_ended)
        return;
    m_ended = true;
    done(result);
    if (m_pane != nullptr)
        m_pane->CloseOpmlDialog(1);
}
