/*
 * Edits the properties of a subscription entry and, for a new channel, leads through a wizard that
 * searches an address for feeds first. m_nMode is what the dialog was opened for, while
 * LayoutForMode can be given another mode to show. UpdateData moves values between the controls
 * and the members. OnStartDiscovery starts m_discovery, whose messages arrive in OnDiscovery and
 * feed m_wizard; UpdateWizardStep then fills and lays out the step reached. OnRegister closes with
 * IDOK, OnCancel with IDCANCEL after ending a running search.
 */
#include "subscriptions/dlg_channel.h"

#include "controls/skin_color_table.h"
#include "controls/skin_list_box.h"
#include "controls/skin_manager.h"
#include "controls/vexo_message_box.h"
#include "core/language_strings.h"
#include "core/ui_thread_utils.h"
#include "platform/colour_ref.h"
#include "platform/device_context.h"
#include "platform/font.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>

using namespace platform;
using namespace channel_dlg;

namespace {

// Row geometry at 1x.
constexpr int kRowsStart = 90;  // top of the first row, 10 below the header's dotted line
constexpr int kRowGap = 10;
constexpr int kLabelX = 18;
constexpr int kLabelWidth = 65;
constexpr int kLabelHeight = 21;
// Fields start at 18 + 65 + 10 = 93. PlaceRows makes a full field the dialog width less 109, which
// leaves 16 pixels at the right.
constexpr int kControlX = kLabelX + kLabelWidth + 10;
constexpr int kControlHeight = 16;
constexpr int kCheckHeight = 21;
constexpr int kButtonWidth = 73;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 10;
constexpr int kButtonBottom = 12;
// Hidden controls lie below every mode's visible area.
constexpr int kParkedY = 2000;
// A COLORREF keeps red in its lowest byte; with three equal bytes the order makes no difference
// here.
constexpr COLORREF kEditFrame = 0xB9B9B9;

// Maps a box to 0 off, 1 on and 2 mixed, the values the members hold; SetCheckValue is the way
// back.
int CheckValue(const QCheckBox* check)
{
    switch (check->checkState()) {
        case Qt::Checked:
            return 1;
        case Qt::PartiallyChecked:
            return 2;
        default:
            return 0;
    }
}

// A value of 2 on a two-state box shows as checked. Passing PartiallyChecked on would make Qt turn
// the box into a three-state one, so the tristate setting has to be right before values are
// loaded.
void SetCheckValue(QCheckBox* check, int value)
{
    if (value == 2 && check->isTristate()) {
        check->setCheckState(Qt::PartiallyChecked);
    } else {
        check->setCheckState(value != 0 ? Qt::Checked : Qt::Unchecked);
    }
}

// The "%s" and "%d" of a string-table text filled in order.
QString FillPlaceholders(const QString& pattern, const QStringList& values)
{
    // Filled values are not scanned again, so a "%s" inside a name stays as it is. Once the values
    // run out, further placeholders are copied literally, as is a percent sign followed by
    // anything else: "%s: %d%" with "A" and "3" gives "A: 3%".
    QString text;
    qsizetype next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == QLatin1Char('%') && i + 1 < pattern.size() &&
            (pattern[i + 1] == QLatin1Char('s') || pattern[i + 1] == QLatin1Char('d')) &&
            next < values.size()) {
            text += values[next++];
            ++i;
        } else {
            text += pattern[i];
        }
    }
    return text;
}

// findData gives -1 for a value that is not offered, which leaves the combo without a selection.
void SelectComboValue(QComboBox* combo, int value)
{
    combo->setCurrentIndex(combo->findData(value));
}

}  // namespace

CDlg_Channel::CDlg_Channel(QWidget* parent)
    : CSkinDialog(IDD_CHANNEL, parent, QString()),
      m_btnRegister(this),
      m_btnCancel(this),
      m_btnNext(this),
      m_btnBack(this),
      m_btnNewGroup(this)
{
    setModal(true);
    resize(kChannelDialogWidth, 340);
    CreateControls();
}

CDlg_Channel::~CDlg_Channel()
{
    // A search still running reports to this window: it is ended first.
    m_discovery.Cancel();
}

const MessageMap* CDlg_Channel::messageMap() const
{
    static const MessageMap map = MessageMapOf<CDlg_Channel>(CSkinDialog::messageMap())
                                      .onCommand(IDC_CANCEL, &CDlg_Channel::OnCancelButton)
                                      .onCommand(IDC_REGISTER, &CDlg_Channel::OnRegister)
                                      .onCommand(IDC_NEXT, &CDlg_Channel::OnStartDiscovery)
                                      .onCommand(IDC_BACK, &CDlg_Channel::OnBack)
                                      .onCommand(IDC_NEW_GROUP, &CDlg_Channel::OnNewGroupButton)
                                      .onCommand(IDC_TOGGLE_LAYOUT, &CDlg_Channel::OnToggleLayout)
                                      .on(WM_VEXO_DISCOVERY, &CDlg_Channel::OnDiscovery)
                                      .on(WM_VEXO_FEEDLOGIN, &CDlg_Channel::OnFeedLogin)
                                      .on(WM_TIMER, &CDlg_Channel::OnTimer)
                                      .build();
    return &map;
}

// Gives null for an id without an entry. RowControls puts the result into its list unchecked and
// the layout code uses it directly, so each id named there needs its entry before the first
// layout.
QWidget* CDlg_Channel::Control(int id) const
{
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second.data();
}

// Each helper makes a child of the dialog and enters it in m_controls under its id, which is how
// the row, colour and cursor code finds it. Qt deletes the children with the dialog.
void CDlg_Channel::CreateControls()
{
    const auto label = [this](int id, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setContentsMargins(0, 2, 0, 0);
        m_controls[id] = l;
        return l;
    };
    const auto edit = [this](int id) {
        auto* e = new QLineEdit(this);
        e->setFrame(false);
        e->setTextMargins(3, 0, 3, 0);
        m_controls[id] = e;
        return e;
    };
    const auto check = [this](int id, const QString& text) {
        auto* c = new QCheckBox(text, this);
        // Three states are only the starting point: the plain options are cut back to two below,
        // and OnInitDialog decides for the others by mode.
        c->setTristate(true);
        m_controls[id] = c;
        return c;
    };
    const auto combo = [this](int id) {
        auto* c = new QComboBox(this);
        m_controls[id] = c;
        return c;
    };
    const auto radio = [this](int id, const QString& text) {
        auto* r = new QRadioButton(text, this);
        // The four radio buttons share one parent, so Qt's automatic exclusion would make them a
        // single group. They are two independent pairs, and the clicked handlers below keep each
        // pair exclusive.
        r->setAutoExclusive(false);
        m_controls[id] = r;
        return r;
    };

    m_pList = new CSkinListBox(this);
    m_pList->setControlId(IDC_CANDIDATES);
    m_controls[IDC_CANDIDATES] = m_pList;
    m_pName = edit(IDC_NAME);
    m_pDescription = new QPlainTextEdit(this);
    m_pDescription->setFrameShape(QFrame::NoFrame);
    m_pDescription->document()->setDocumentMargin(3);
    m_pDescription->setTabChangesFocus(true);
    m_controls[IDC_DESCRIPTION] = m_pDescription;
    m_pFeedUrl = edit(IDC_FEED_URL);
    m_pHomeUrl = edit(IDC_HOME_URL);
    m_pKeyword = edit(IDC_KEYWORD);
    m_pKeepCount = edit(IDC_KEEP_COUNT);
    m_pKeepCount->setMaxLength(kKeepCountMaxChars);
    m_pInterval = combo(IDC_INTERVAL);
    m_pGroup = combo(IDC_GROUP);
    m_pKeepValue = combo(IDC_KEEP_VALUE);
    m_pSpin = new QSpinBox(this);
    m_controls[IDC_SPIN] = m_pSpin;
    m_pProgress = new QProgressBar(this);
    m_pProgress->setRange(0, 100);
    m_pProgress->setTextVisible(false);
    m_controls[IDC_PROGRESS] = m_pProgress;

    m_pLabelName = label(IDC_LABEL_NAME, QStringLiteral("채널명"));
    label(IDC_LABEL_DESCRIPTION, QStringLiteral("설명"));
    label(IDC_LABEL_KEYWORD, QStringLiteral("키워드"));
    label(IDC_LABEL_INTERVAL, QStringLiteral("갱신주기"));
    m_pLabelFeedUrl = label(IDC_LABEL_FEED_URL, QStringLiteral("XML 주소"));
    label(IDC_LABEL_HOME_URL, QStringLiteral("HTML 주소"));
    label(IDC_LABEL_GROUP, QStringLiteral("등록위치"));
    m_pWizardComment = label(IDC_WIZARD_COMMENT, QString());
    label(IDC_LABEL_AUTO_DELETE, QStringLiteral("자동 삭제"));
    label(IDC_LABEL_KEEP_SUFFIX, QStringLiteral("개 이상 삭제"));
    m_pReadUnread = label(IDC_READ_UNREAD, QString());
    label(IDC_LABEL_KIND, QStringLiteral("채널 표시"));
    label(IDC_LABEL_NOTIFY, QStringLiteral("알림창"));
    label(IDC_LABEL_SOURCE, QStringLiteral("본문보기"));

    m_pScanOption = check(IDC_SCAN_OPTION, QStringLiteral("RSS URL이 아닐 경우 페이지 내의 RSS URL 검사"));
    m_pExclude = check(IDC_EXCLUDE_SEARCH, QStringLiteral("검색 대상에서 제외"));
    m_pAutoDelete = check(IDC_AUTO_DELETE, QStringLiteral("자동삭제 사용"));
    m_pSyncGroup = check(IDC_SYNC_GROUP, QStringLiteral("동기화 그룹으로  설정"));
    m_pAutoInterval = check(IDC_AUTO_INTERVAL, QStringLiteral("갱신주기 자동 설정 사용"));
    m_pNoNotify = check(IDC_NO_NOTIFY, QStringLiteral("알림창 사용하지 않음"));
    m_pOpenSource = check(IDC_OPEN_SOURCE, QStringLiteral("목록에서 포스트 선택시 원문 페이지를 바로 열기"));
    // Plain on/off options: only the group modes show the mixed state of these.
    m_pScanOption->setTristate(false);
    m_pExclude->setTristate(false);
    m_pSyncGroup->setTristate(false);
    m_pKindPodcast = radio(IDC_KIND_PODCAST, QStringLiteral("Podcast 채널"));
    m_pKindChannel = radio(IDC_KIND_CHANNEL, QStringLiteral("일반 채널"));
    m_pRadio1215 = radio(IDC_RADIO_1215, QString());
    m_pRadio1216 = radio(IDC_RADIO_1216, QString());
    // Without automatic exclusion a click on the button already chosen would switch it off, so the
    // handler checks it again before it clears its partner. The other three handlers do the same.
    connect(m_pKindPodcast, &QRadioButton::clicked, this, [this] {
        m_pKindPodcast->setChecked(true);
        m_pKindChannel->setChecked(false);
    });
    connect(m_pKindChannel, &QRadioButton::clicked, this, [this] {
        m_pKindChannel->setChecked(true);
        m_pKindPodcast->setChecked(false);
    });
    connect(m_pRadio1215, &QRadioButton::clicked, this, [this] {
        m_pRadio1215->setChecked(true);
        m_pRadio1216->setChecked(false);
    });
    connect(m_pRadio1216, &QRadioButton::clicked, this, [this] {
        m_pRadio1216->setChecked(true);
        m_pRadio1215->setChecked(false);
    });
    connect(m_pExclude, &QCheckBox::clicked, this, [this] { OnExcludeTouched(); });
    connect(m_pAutoInterval, &QCheckBox::clicked, this, [this] { OnAutoInterval(); });
    connect(m_pList, &QListWidget::itemDoubleClicked, this, [this] {
        // Outside the step with the candidate list a double click does nothing.
        if (m_wizard.State() == kWizardChooseFeed) {
            OnStartDiscovery();
        }
    });

    // The filter lets eventFilter see Return before the edits do. The skin buttons enter
    // m_controls later, in OnInitDialog, and are not covered here.
    for (auto& entry : m_controls) {
        entry.second->installEventFilter(this);
    }
}

// The order matters: the buttons must exist before LoadSkinImages and LayoutForMode use them, the
// check boxes need their two or three states before UpdateData loads values, and the combos must
// be filled before anything is selected in them. The result is false only where the focus has been
// placed here.
bool CDlg_Channel::OnInitDialog()
{
    if (QWidget* owner = parentWidget()) {
        const QPoint corner = owner->window()->geometry().topLeft();
        move(corner + QPoint(200, 150));
    }
    resize(kChannelDialogWidth, 340);
    CSkinDialog::OnInitDialog();

    m_fontNormal = CreateFont(-12, FW_NORMAL, QStringLiteral("Tahoma"));
    m_fontBold = CreateFont(-14, FW_BOLD, QStringLiteral("Tahoma"));
    // Read before LayoutForMode, which passes it on to choose the rows. Without a pane the
    // synchronisation counts as off.
    m_bSyncOn = m_pPane != nullptr && m_pPane->IsSyncOn();

    m_pList->SetLineWidths(1, 0);
    m_pList->SetColors(0xD8B393, 0xFFFFFF, 0xFFFFFF, 0x414141, 0xFFFFFF, 0xE1E1E1);
    m_pList->SetItemFont(&m_fontNormal);
    m_pList->setFont(m_fontNormal);
    m_pList->SetItemHeight(0, 20);
    m_pList->SetTextInsets(4, 4);
    m_pList->SetFrameBelowLast(true);

    m_btnRegister.Create(QString(), QRect(0, 0, kButtonWidth, kButtonHeight), this, IDC_REGISTER);
    m_btnCancel.Create(QString(), QRect(0, 0, kButtonWidth, kButtonHeight), this, IDC_CANCEL);
    m_btnNext.Create(QString(), QRect(0, 0, kButtonWidth, kButtonHeight), this, IDC_NEXT);
    m_btnBack.Create(QString(), QRect(0, 0, kButtonWidth, kButtonHeight), this, IDC_BACK);
    m_btnNewGroup.Create(LoadLangString(51527), QRect(0, 0, 100, 24), this, IDC_NEW_GROUP);
    // Entered before the first layout because the group row looks up the new-group button by its
    // id.
    m_controls[IDC_REGISTER] = &m_btnRegister;
    m_controls[IDC_CANCEL] = &m_btnCancel;
    m_controls[IDC_NEXT] = &m_btnNext;
    m_controls[IDC_BACK] = &m_btnBack;
    m_controls[IDC_NEW_GROUP] = &m_btnNewGroup;
    m_btnBack.hide();
    m_btnNewGroup.hide();

    LoadSkinImages();
    m_btnNext.hide();
    LayoutForMode(m_nMode);

    // The text area begins 12 pixels right of the header image, which is painted at x 18: an image
    // 50 wide gives 50 + 30 = 80. The second corner of this QRect constructor is the last pixel
    // inside, hence each - 1.
    if (const QSize size = m_sizeHeader; size.isValid()) {
        m_rcHeader = QRect(QPoint(size.width() + 30, 40), QPoint(width() - 18 - 1, 40 + size.height() - 1));
    }

    // Two-state where a single entry is edited; the group modes keep the mixed state.
    for (int id : {IDC_AUTO_DELETE, IDC_AUTO_INTERVAL, IDC_NO_NOTIFY, IDC_OPEN_SOURCE}) {
        static_cast<QCheckBox*>(Control(id))->setTristate(IsTriStateCheck(m_nMode, id));
    }
    m_pName->setReadOnly(m_nMode == kModeSystemGroupProperties);

    // Each entry carries its minutes as item data, but InitialIntervalIndex and OnRegister deal in
    // positions, so the order of the entries matters too.
    for (const auto& [text, minutes] : RefreshIntervalEntries(m_nMode)) {
        m_pInterval->addItem(text, minutes);
    }
    for (int value : kKeepValueChoices) {
        m_pKeepValue->addItem(QString::number(value), value);
    }
    FillGroupCombo(m_pPane != nullptr ? m_pPane->CurrentGroupId() : 0);

    for (CSkinButton* button : {&m_btnRegister, &m_btnCancel, &m_btnNext, &m_btnBack}) {
        button->SetFocusRect(true, 0);
    }
    m_pSpin->hide();

    UpdateData(false);
    // UpdateData does not touch the interval, so its entry is selected apart.
    m_pInterval->setCurrentIndex(InitialIntervalIndex(m_nMode, m_nRefreshInterval));
    // A fixed interval can only be picked while the automatic one is off. Only 0 enables the
    // combo, so the mixed state of a group, 2, locks it as well.
    if (m_nMode == kModeGroupProperties) {
        m_pInterval->setEnabled(m_nAutoInterval == 0);
    } else if (m_nMode == kModeChannelProperties) {
        m_pInterval->setEnabled(m_nAutoInterval == 0);
    }

    if (m_nMode == kModeNewChannel) {
        // An address given by the opener is searched at once. This has to follow
        // UpdateData(false), since OnStartDiscovery reads the address back from the edit.
        if (!m_strFeedUrl.isEmpty()) {
            OnStartDiscovery();
            return true;
        }
        const QString address = ClipboardPrefill(GetClipboardText());
        // A clipboard text that ClipboardPrefill turns down gives an empty address and leaves the
        // edit as it was.
        if (!address.isEmpty()) {
            m_strFeedUrl = address;
            UpdateData(false);
        }
        FocusWizardEdit();
        return false;
    }
    return true;
}

void CDlg_Channel::LoadSkinImages()
{
    CSkinManager* skin = GetSkinManager();
    m_penDot = QPen(SkinQColor(SC_CUSTOMDLG_DOTLINE), 1, Qt::DotLine);
    // A button's pictures are four parts in a row, in the order normal, hover, pressed, disabled:
    // 12 stands for 12 to 15. The texts are switched off in favour of the pictures.
    const auto states = [skin](CSkinButton& button, int first) {
        button.SetNormalBitmap(skin->GetPart(first));
        button.SetHoverBitmap(skin->GetPart(first + 1));
        button.SetPressedBitmap(skin->GetPart(first + 2));
        button.SetDisabledBitmap(skin->GetPart(first + 3));
        button.ShowText(false);
        button.resize(kButtonWidth, kButtonHeight);
    };
    states(m_btnRegister, 12);
    states(m_btnCancel, 16);
    states(m_btnBack, 20);
    states(m_btnNext, 24);
    m_btnNewGroup.LoadSkinImages(100, 24);
    m_btnNewGroup.resize(100, 24);
    // For a mode without an entry the header part and the name label keep what they had.
    if (const ChannelModeInfo* info = FindChannelMode(m_nMode)) {
        m_nHeaderPart = info->headerSkinPart;
        if (info->nameLabelStringId != 0) {
            m_pLabelName->setText(LoadLangString(info->nameLabelStringId));
        }
    }
    m_sizeHeader = skin->GetPart(m_nHeaderPart)->size();
    m_sizeIcon = skin->GetPart(132)->size();

    // Labels in the dialog's text colour over its background.
    const QColor text = SkinQColor(SC_PROPERTIES_REGISTER2_TEXT);
    for (auto& entry : m_controls) {
        if (auto* l = qobject_cast<QLabel*>(entry.second.data())) {
            QPalette palette = l->palette();
            palette.setColor(QPalette::WindowText, text);
            l->setPalette(palette);
        }
        // Check boxes and radio buttons take the text colour like the labels; a button that
        // WindowBase recognises as its own is passed over.
        if (auto* b = qobject_cast<QAbstractButton*>(entry.second.data()); b && !WindowBase::FromWidget(b)) {
            QPalette palette = b->palette();
            palette.setColor(QPalette::WindowText, text);
            b->setPalette(palette);
        }
    }
}

// The order inside each list is a contract with PlaceRows, which takes the first of several
// controls as the row's label and addresses the others by index. A list of one has no label.
// Reordering ids here misplaces controls there.
QList<QWidget*> CDlg_Channel::RowControls(ChannelRow row) const
{
    using R = ChannelRow;
    const auto c = [this](std::initializer_list<int> ids) {
        QList<QWidget*> list;
        for (int id : ids) {
            list.append(Control(id));
        }
        return list;
    };
    switch (row) {
        case R::WizardComment:
            return c({IDC_WIZARD_COMMENT});
        case R::Name:
            return c({IDC_LABEL_NAME, IDC_NAME});
        case R::Group:
            return c({IDC_LABEL_GROUP, IDC_GROUP, IDC_NEW_GROUP});
        case R::Description:
            return c({IDC_LABEL_DESCRIPTION, IDC_DESCRIPTION});
        case R::HomeAddress:
            return c({IDC_LABEL_HOME_URL, IDC_HOME_URL});
        case R::FeedAddress:
            return c({IDC_LABEL_FEED_URL, IDC_FEED_URL});
        case R::RefreshInterval:
            return c({IDC_LABEL_INTERVAL, IDC_INTERVAL, IDC_AUTO_INTERVAL});
        case R::Keyword:
            return c({IDC_LABEL_KEYWORD, IDC_KEYWORD});
        case R::ScanOption:
            return c({IDC_SCAN_OPTION});
        case R::ExcludeFromSearch:
            return c({IDC_EXCLUDE_SEARCH});
        case R::Progress:
            return c({IDC_PROGRESS});
        case R::AutoDelete:
            return c({IDC_LABEL_AUTO_DELETE, IDC_AUTO_DELETE, IDC_KEEP_COUNT, IDC_LABEL_KEEP_SUFFIX});
        case R::ChannelKind:
            return c({IDC_LABEL_KIND, IDC_KIND_PODCAST, IDC_KIND_CHANNEL});
        case R::SyncGroup:
            return c({IDC_SYNC_GROUP});
        case R::Notification:
            return c({IDC_LABEL_NOTIFY, IDC_NO_NOTIFY});
        case R::OpenSourcePage:
            return c({IDC_LABEL_SOURCE, IDC_OPEN_SOURCE});
        case R::ReadUnread:
            return c({IDC_READ_UNREAD});
    }
    return {};
}

// The mode given is the one to lay out and may differ from m_nMode: the wizard shows its last step
// with the rows of kModeChannelProperties, while title and buttons still follow m_nMode.
void CDlg_Channel::LayoutForMode(int mode)
{
    m_nLayoutMode = mode;
    // Begin has to come first, because the rows chosen next depend on the wizard's state.
    if (m_nMode == kModeNewChannel && m_wizard.State() == kWizardNone) {
        m_wizard.Begin();
    }
    m_rows = ChannelModeRows(mode, m_wizard.State(), m_bSyncOn);
    static const ChannelRow kAllRows[] = {
        ChannelRow::WizardComment,     ChannelRow::Name,        ChannelRow::Group,
        ChannelRow::Description,       ChannelRow::HomeAddress, ChannelRow::FeedAddress,
        ChannelRow::RefreshInterval,   ChannelRow::Keyword,     ChannelRow::ScanOption,
        ChannelRow::ExcludeFromSearch, ChannelRow::Progress,    ChannelRow::AutoDelete,
        ChannelRow::ChannelKind,       ChannelRow::SyncGroup,   ChannelRow::Notification,
        ChannelRow::OpenSourcePage,    ChannelRow::ReadUnread,
    };
    // Walks all rows and not just the chosen ones, so controls left over from the previous layout
    // are hidden.
    for (ChannelRow row : kAllRows) {
        const bool shown = m_rows.contains(row);
        for (QWidget* w : RowControls(row)) {
            w->setVisible(shown);
            // Each layout enables all controls of the rows it shows. Locks such as those on the
            // keyword, the sync group or the interval are lost here and must be set again
            // afterwards, below or by the caller.
            w->setEnabled(shown);
            if (shown && w != &m_btnNewGroup) {
                w->setFont(m_fontNormal);
            }
        }
    }
    m_pList->hide();
    m_pList->setEnabled(false);
    // Never placed: below the visible area in every mode, their values still travel.
    for (int id : {IDC_KEEP_VALUE, IDC_RADIO_1215, IDC_RADIO_1216, IDC_SPIN}) {
        // UpdateData still exchanges the keep value and the two radio buttons while they are
        // parked here.
        Control(id)->move(kLabelX, kParkedY);
        Control(id)->hide();
    }

    const ChannelModeInfo* info = FindChannelMode(mode);
    const ChannelModeInfo* own = FindChannelMode(m_nMode);
    setWindowTitle(LoadLangString((own != nullptr ? own : info)->titleStringId));
    m_strTitle = windowTitle();
    // A failed channel's cause goes under the read/unread line, wrapped at words to the line's
    // width; the dialog grows by the lines it takes.
    const bool failureShown = m_rows.contains(ChannelRow::ReadUnread) && !m_strFetchFailure.isEmpty();
    if (m_rows.contains(ChannelRow::ReadUnread)) {
        const QString what = LoadLangString(mode == kModeGroupProperties ? 51698 : 51699);
        QString line = FillPlaceholders(
            LoadLangString(51523), {what, QString::number(m_nTotalCount), QString::number(m_nUnreadCount)});
        if (failureShown)
            line += QLatin1Char('\n') + m_strFetchFailure;
        m_pReadUnread->setWordWrap(failureShown);
        m_pReadUnread->setText(line);
    }
    m_nReadUnreadHeight = failureShown ? ReadUnreadHeight(m_pReadUnread->text()) : kLabelHeight;
    // The mode's own height allows for one line of 21 pixels; a read/unread text 42 high makes the
    // dialog 21 taller.
    resize(kChannelDialogWidth, (info != nullptr ? info->height : 340) + m_nReadUnreadHeight - kLabelHeight);
    UpdateTitleRect();

    // Showing the row is not enough: the box stays locked unless m_nSyncAllowed permits the
    // change.
    m_pSyncGroup->setEnabled(m_rows.contains(ChannelRow::SyncGroup) && m_nSyncAllowed != 0);
    if (mode == kModeAutoSearchProperties || mode == kModeSearchProperties) {
        m_pKeyword->setEnabled(false);
    }
    // An address that needed a log-in keeps the exclude option locked; its value comes from
    // UpdateWizardStep for a new channel.
    if (m_nLoginUsed != 0) {
        m_pExclude->setEnabled(false);
    }
    if (mode == kModeNewChannel) {
        m_pLabelFeedUrl->setText(LoadLangString(51497));
        m_pLabelFeedUrl->setFont(m_fontBold);
        m_pProgress->hide();  // shown only while the search runs
    } else {
        m_pLabelFeedUrl->setText(LoadLangString(51496));
        m_pLabelFeedUrl->setFont(m_fontNormal);
    }
    // Rows and buttons are placed after resize, since both are computed from the dialog's current
    // width and height.
    PlaceRows(m_rows);
    PlaceButtons();
    update();
}

int CDlg_Channel::ReadUnreadHeight(const QString& text) const
{
    // The label's own measure: its font, its width in the dialog, its top margin; at least the
    // two lines the read/unread line and a short cause take.
    const QFontMetrics metrics(m_fontNormal);
    // The height of 100000 is no real limit, so only the width makes the text wrap. It is the 36
    // pixels narrower that PlaceRows gives the label. A text measured at 28 gives max(42, 30) =
    // 42, one measured at 56 gives 58.
    const QRect needed = metrics.boundingRect(QRect(0, 0, kChannelDialogWidth - 36, 100000),
                                              Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    return std::max(2 * kLabelHeight, needed.height() + 2);
}

// Stacks the rows from the top, each starting 10 pixels under the lowest control the previous row
// reported. The first starts at 80 + 10 = 90; a name edit of 16 there reaches 106, so the next row
// starts at 116. A row that is left out takes no space.
void CDlg_Channel::PlaceRows(const QList<ChannelRow>& rows)
{
    const int clientWidth = width();
    const int fieldWidth = clientWidth - 109;
    int below = kRowsStart - kRowGap;  // lowest control of the row above
    for (ChannelRow row : rows) {
        int top = below + kRowGap;
        const QList<QWidget*> controls = RowControls(row);
        QWidget* label = controls.size() > 1 ? controls.first() : nullptr;
        // The label does not count towards `lowest`, so a 21 pixel label beside a 16 pixel edit
        // does not push the next row down.
        if (label != nullptr) {
            label->setGeometry(kLabelX, top, kLabelWidth, kLabelHeight);
        }
        int lowest = top;
        // Places a control and extends the row to its lower edge. A control moved with setGeometry
        // alone leaves the row's height unchanged.
        const auto put = [&lowest](QWidget* w, int x, int y, int cx, int cy) {
            w->setGeometry(x, y, cx, cy);
            lowest = std::max(lowest, y + cy);
        };
        switch (row) {
            case ChannelRow::WizardComment:
                put(controls[0], 28, top, clientWidth - 46, 21);
                break;
            case ChannelRow::Description:
                put(controls[1], kControlX, top + 3, fieldWidth, 48);
                break;
            case ChannelRow::Group:
                put(controls[1], kControlX, top - 3, 120, kControlHeight);
                // The button is the tallest control of this row: from top - 3 and 24 high it ends
                // at top + 21, which sets where the next row begins.
                put(controls[2], kControlX + 120 + 10, top - 3, 100, 24);
                break;
            case ChannelRow::RefreshInterval:
                put(controls[1], kControlX, top - 3, 100, kControlHeight);
                put(controls[2], kControlX + 100 + 10, top - 3, 150, kCheckHeight);
                break;
            case ChannelRow::ScanOption:
            case ChannelRow::ExcludeFromSearch:
            case ChannelRow::SyncGroup:
                put(controls[0], kControlX, top - 3, fieldWidth, kCheckHeight);
                break;
            case ChannelRow::Progress:
                // The progress bar keeps 20 pixels of distance instead of the usual 10, so its top
                // is worked out again from the row above.
                top = below + 20;
                put(controls[0], 18, top, clientWidth - 36, 18);
                break;
            case ChannelRow::AutoDelete: {
                put(controls[1], kControlX, top - 3, 100, kCheckHeight);
                const int editX = kControlX + 100 + 20;
                put(controls[2], editX, top, 35, kControlHeight);
                put(controls[3], editX + 35 + 3, top - 3, 100, kCheckHeight);
                // The call before reports the row's extent, ending at top + 18; this one sets the
                // final position at top, level with the edit, without making the row taller.
                controls[3]->setGeometry(editX + 35 + 3, top, 100, kLabelHeight);
                break;
            }
            case ChannelRow::ChannelKind:
                put(controls[1], kControlX, top - 3, 100, kCheckHeight);
                put(controls[2], kControlX + 100 + 10, top - 3, 100, kCheckHeight);
                break;
            case ChannelRow::Notification:
            case ChannelRow::OpenSourcePage:
                put(controls[1], kControlX, top - 3, clientWidth - 10 - kControlX, kCheckHeight);
                break;
            case ChannelRow::ReadUnread:
                put(controls[0], kLabelX, top, clientWidth - 36, m_nReadUnreadHeight);
                break;
            default:  // name, addresses, keyword: one edit
                put(controls[1], kControlX, top, fieldWidth, kControlHeight);
                break;
        }
        below = lowest;
    }
}

// Needs the dialog's final size, as the buttons hang from its lower edge: their top is 12 + 25 =
// 37 pixels above it. It also decides which buttons show and which is the default, from m_nMode
// and the wizard's state.
void CDlg_Channel::PlaceButtons()
{
    const int y = height() - kButtonBottom - kButtonHeight;
    const int centre = (width() - kButtonWidth) / 2;
    if (m_nMode != kModeNewChannel) {
        // Centres the pair as one block of 73 + 10 + 73 = 156 pixels.
        const int left = (width() - 2 * kButtonWidth - kButtonGap) / 2;
        m_btnRegister.move(left, y);
        m_btnCancel.move(left + kButtonWidth + kButtonGap, y);
        m_btnRegister.show();
        m_btnCancel.show();
        m_btnNext.hide();
        m_btnBack.hide();
        SetDefaultButton(&m_btnRegister);
        return;
    }
    // Next and Register share the middle place; the visibility set below shows just one of them,
    // Register in the last step and Next before it.
    m_btnNext.move(centre, y);
    m_btnRegister.move(centre, y);
    m_btnCancel.move(centre + kButtonWidth + kButtonGap, y);
    m_btnBack.move(centre - kButtonWidth - kButtonGap, y);
    m_btnCancel.show();
    m_btnBack.show();
    const int state = m_wizard.State();
    // There is no step before the address, so Back stays visible but disabled. UpdateWizardStep
    // enables it for the later steps.
    if (state == kWizardEnterAddress) {
        m_pWizardComment->setText(LoadLangString(51489));
        m_btnBack.setEnabled(false);
    }
    m_btnRegister.setVisible(state == kWizardProperties);
    m_btnNext.setVisible(state != kWizardProperties);
    m_btnNewGroup.setVisible(state == kWizardProperties);
    SetDefaultButton(state == kWizardProperties ? &m_btnRegister : &m_btnNext);
}

// Marks one button and clears the mark on the rest, and remembers it for PressDefaultButton.
void CDlg_Channel::SetDefaultButton(CSkinButton* button)
{
    for (CSkinButton* b : {&m_btnRegister, &m_btnCancel, &m_btnNext, &m_btnBack}) {
        b->SetDefault(b == button);
    }
    m_pDefaultButton = button;
}

// Fills the combo and m_groupIds side by side, so that an index in one names the same group in the
// other; OnRegister relies on this when it passes an index along with the ids. In modes that do
// not choose a group both stay empty.
void CDlg_Channel::FillGroupCombo(int32_t selectId)
{
    m_pGroup->clear();
    m_groupIds.clear();
    if (m_pPane == nullptr ||
        (m_nMode != kModeNewChannel && m_nMode != kModeNewScrap && m_nMode != kModeNewAutoSearch)) {
        return;
    }
    const QFontMetrics metrics(m_fontNormal);
    // Only the drop-down list widens for long names, never below 120; the combo itself keeps the
    // width PlaceRows gives it.
    int widest = 120;
    for (const IChannelDialogPane::TopItem& item : m_pPane->TopLevelItems()) {
        if (item.system) {
            continue;
        }
        m_pGroup->addItem(item.text, item.id);
        m_groupIds.append(item.id);
        widest = std::max(widest, metrics.horizontalAdvance(item.text) + 24);
    }
    m_pGroup->view()->setMinimumWidth(widest);
    // The entry of the current item's group; the first when it is not offered (a system group).
    const int index = m_pGroup->findData(selectId);
    // Index -1, no selection, is left only when no group is offered.
    m_pGroup->setCurrentIndex(index >= 0 ? index : (m_pGroup->count() > 0 ? 0 : -1));
}

// Copies the controls into the members when `save` is true and the members into the controls when
// it is false. Code that changes a member between the two must save first, or the load overwrites
// what the user has typed. The interval and group combos are not part of it and are read by index
// in OnRegister.
void CDlg_Channel::UpdateData(bool save)
{
    if (save) {
        m_strName = m_pName->text();
        m_strDescription = m_pDescription->toPlainText();
        m_strFeedUrl = m_pFeedUrl->text().trimmed();
        m_strHomeUrl = m_pHomeUrl->text();
        m_strKeyword = m_pKeyword->text();
        // Text that is no number, or none at all, gives 0.
        m_nKeepCount = m_pKeepCount->text().trimmed().toInt();
        m_nAutoDelete = CheckValue(m_pAutoDelete);
        m_nSyncGroup = CheckValue(m_pSyncGroup);
        m_nAutoInterval = CheckValue(m_pAutoInterval);
        m_nNoNotify = CheckValue(m_pNoNotify);
        m_nOpenSource = CheckValue(m_pOpenSource);
        m_nExcludeSearch = CheckValue(m_pExclude);
        m_nScanOption = CheckValue(m_pScanOption);
        // Each pair of radio buttons becomes one number, 0 for its first button and 1 for its
        // second; the load below reverses this.
        m_nChannelKind = m_pKindPodcast->isChecked() ? 0 : 1;
        m_nRadio1215 = m_pRadio1216->isChecked() ? 1 : 0;
        return;
    }
    m_pName->setText(m_strName);
    // Setting the text again would reset the cursor and the undo history of the description, so
    // equal text is left alone.
    if (m_pDescription->toPlainText() != m_strDescription) {
        m_pDescription->setPlainText(m_strDescription);
    }
    m_pFeedUrl->setText(m_strFeedUrl);
    m_pHomeUrl->setText(m_strHomeUrl);
    m_pKeyword->setText(m_strKeyword);
    m_pKeepCount->setText(QString::number(m_nKeepCount).left(kKeepCountMaxChars));
    SetCheckValue(m_pAutoDelete, m_nAutoDelete);
    SetCheckValue(m_pSyncGroup, m_nSyncGroup);
    SetCheckValue(m_pAutoInterval, m_nAutoInterval);
    SetCheckValue(m_pNoNotify, m_nNoNotify);
    SetCheckValue(m_pOpenSource, m_nOpenSource);
    SetCheckValue(m_pExclude, m_nExcludeSearch);
    SetCheckValue(m_pScanOption, m_nScanOption);
    m_pKindPodcast->setChecked(m_nChannelKind == 0);
    m_pKindChannel->setChecked(m_nChannelKind != 0);
    m_pRadio1215->setChecked(m_nRadio1215 == 0);
    m_pRadio1216->setChecked(m_nRadio1215 != 0);
    SelectComboValue(m_pKeepValue, m_nKeepValue2);
}

// ---------------------------------------------------------------------------------------------
// Commands

void CDlg_Channel::OnRegister()
{
    // Saves the controls, lets the free function of the same name judge the input, and takes over
    // its results only when they are accepted. Any other outcome leaves the dialog open.
    UpdateData(true);
    ChannelRegisterInput input;
    input.name = m_strName;
    input.keyword = m_strKeyword;
    input.selectedInterval = m_pInterval->currentIndex();
    input.selectedKeepValue = m_pKeepValue->currentIndex();
    input.selectedGroup = m_pGroup->currentIndex();
    input.groupIds = m_groupIds;
    input.found = m_wizard.Found();
    ChannelRegisterOutput output;
    // The outputs start from the present values, so whatever the check does not set keeps its
    // value when the results are copied back.
    output.refreshInterval = m_nRefreshInterval;
    output.keepValue2 = m_nKeepValue2;
    output.groupId = m_nGroupId;
    output.keyword = m_strKeyword;
    // The leading :: selects the free function; without it the name would mean this method.
    switch (::OnRegister(m_nMode, input, output)) {
        case RegisterOutcome::EmptyName:
            VexoMessageBox(LoadLangString(51526), LoadLangString(51524), VMB_OK | VMB_ICONINFORMATION);
            return;
        case RegisterOutcome::NotFound:
            return;
        case RegisterOutcome::Accepted:
            break;
    }
    m_nRefreshInterval = output.refreshInterval;
    m_nKeepValue2 = output.keepValue2;
    m_nGroupId = output.groupId;
    m_strKeyword = output.keyword;
    // A new channel also hands on the record that was found and whether fetching it used a log-in,
    // both as they stand at this moment.
    if (m_nMode == kModeNewChannel) {
        m_foundRecord = m_wizard.FoundRecord();
        m_nLoginUsed = m_discovery.GetLoginUsed() ? 1 : 0;
    }
    done(IDOK);
}

// While a wizard step is active this goes to OnStartDiscovery, which acts only in the address and
// the candidate step; without a wizard it registers.
void CDlg_Channel::OnOK()
{
    if (m_wizard.State() != kWizardNone) {
        OnStartDiscovery();
    } else {
        OnRegister();
    }
}

void CDlg_Channel::OnCancel()
{
    if (m_discovery.IsRunning()) {
        // Serves the reports still in flight while the search ends; no end report follows.
        m_discovery.Cancel();
        // The progress timer and the wait cursor are normally undone by the end report in
        // OnDiscovery. As none comes after Cancel, it is done here.
        KillTimer(TIMER_PROGRESS);
        UpdateCursor();
    }
    done(IDCANCEL);
}

// QDialog calls this for Escape; going through OnCancel ends a running search before the dialog
// closes.
void CDlg_Channel::reject()
{
    OnCancel();
}

void CDlg_Channel::keyPressEvent(QKeyEvent* event)
{
    // In the description Return belongs to the text, so it is left to the normal handling.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !m_pDescription->hasFocus()) {
        OnOK();
        return;
    }
    CSkinDialog::keyPressEvent(event);
}

bool CDlg_Channel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Returning true consumes the key, so it does not go on to keyPressEvent and run OnOK a
        // second time.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && watched != m_pDescription &&
            qobject_cast<QLineEdit*>(watched) != nullptr) {
            OnOK();
            return true;
        }
    }
    return CSkinDialog::eventFilter(watched, event);
}

void CDlg_Channel::OnAutoInterval()
{
    // The click has changed only the box; the member tested next is current only after this save.
    UpdateData(true);
    m_pInterval->setEnabled(m_nAutoInterval == 0);
    UpdateData(false);
}

void CDlg_Channel::OnNewGroupButton()
{
    if (m_pPane == nullptr) {
        return;
    }
    // Saves what has been typed, because the load at the end writes the members back into the
    // controls.
    UpdateData(true);
    const int32_t id = m_pPane->NewGroup(this);
    if (id != 0 &&
        (m_nMode == kModeNewChannel || m_nMode == kModeNewScrap || m_nMode == kModeNewAutoSearch)) {
        // Counts only the groups the combo offers, so the position fits both the combo and
        // m_groupIds. With a system group, group 4, the new group and group 5 in the tree, the new
        // one goes in at 1, and the later entries move up in both lists.
        int position = 0;
        for (const IChannelDialogPane::TopItem& item : m_pPane->TopLevelItems()) {
            if (item.system) {
                continue;
            }
            if (item.id == id) {
                m_pGroup->insertItem(position, item.text, item.id);
                m_groupIds.insert(position, item.id);
                m_pGroup->setCurrentIndex(position);
                break;
            }
            ++position;
        }
    }
    UpdateData(false);
}

void CDlg_Channel::OnToggleLayout()
{
    // Switches between the full property rows and a short form of three. The short form hides the
    // other rows and stacks the rest again, but leaves the dialog's height and the enabled states
    // alone.
    m_bToggle = !m_bToggle;
    if (m_bToggle) {
        LayoutForMode(kModeChannelProperties);
        return;
    }
    m_rows = {ChannelRow::Name, ChannelRow::Description, ChannelRow::OpenSourcePage};
    const auto all = ChannelModeRows(kModeChannelProperties, m_wizard.State(), m_bSyncOn);
    for (ChannelRow row : all) {
        const bool shown = m_rows.contains(row);
        for (QWidget* w : RowControls(row)) {
            w->setVisible(shown);
        }
    }
    PlaceRows(m_rows);
    update();
}

void CDlg_Channel::PressDefaultButton()
{
    for (CSkinButton* b : {&m_btnRegister, &m_btnCancel, &m_btnNext, &m_btnBack}) {
        // A default button that is hidden is not pressed.
        if (b == m_pDefaultButton && b->isVisible()) {
            b->click();
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The search

void CDlg_Channel::OnStartDiscovery()
{
    // Next, Return and a double click on a candidate all arrive here, and the wizard's step
    // decides: a candidate is chosen, or an address search begins. In the last step nothing
    // happens.
    const int state = m_wizard.State();
    if (state == kWizardChooseFeed) {
        // currentRow() is -1 when no row is selected; max turns that into the first candidate.
        if (m_wizard.Choose(std::max(0, m_pList->currentRow()))) {
            UpdateWizardStep();
        }
        return;
    }
    // A second press during a search must not start another one.
    if (state != kWizardEnterAddress || m_discovery.IsRunning()) {
        return;
    }
    UpdateData(true);
    // The address, Next and the scan option are locked while the search runs, and the end report
    // in OnDiscovery releases them again. A control locked here needs its counterpart there.
    m_pFeedUrl->setReadOnly(true);
    m_btnNext.setEnabled(false);
    // Cancel stays live: a hanging address must never hold the dialog until its time-outs.
    m_pScanOption->setEnabled(false);
    m_pProgress->setValue(0);
    m_pProgress->show();
    SetTimer(TIMER_PROGRESS, 50);
    m_wizard.StartSearch();
    // Clears the log-in of an earlier search, so it is not carried over to a new address.
    m_strLoginId.clear();
    m_strLoginPassword.clear();
    if (m_discovery.Start(handle(), m_strFeedUrl, m_nScanOption != 0)) {
        UpdateCursor();
    }
}

LRESULT CDlg_Channel::OnDiscovery(WPARAM wParam, LPARAM lParam)
{
    // A non-zero wParam is a pointer to one feed that was found and is read only during this call.
    // Zero marks the end of the search, with its result in lParam.
    if (wParam != 0) {
        m_wizard.OnRecord(*reinterpret_cast<const CRSSChannel*>(wParam));
        // The list is rebuilt from the wizard's entries for each feed, so a row number always
        // matches the entry that Choose expects.
        m_pList->clear();
        for (const QString& entry : m_wizard.Entries()) {
            m_pList->AddString(entry);
        }
        return 0;
    }
    // Comes before UpdateCursor, which asks m_discovery whether a search is still running.
    m_discovery.Finish();
    m_pFeedUrl->setEnabled(true);
    m_pFeedUrl->setReadOnly(false);
    m_btnNext.setEnabled(true);
    m_btnCancel.setEnabled(true);
    m_pScanOption->setEnabled(true);
    KillTimer(TIMER_PROGRESS);
    m_pProgress->hide();
    UpdateCursor();
    // Stored before UpdateWizardStep, which derives the exclude option from it and whose layout
    // locks that box.
    m_nLoginUsed = m_discovery.GetLoginUsed() ? 1 : 0;
    const CChannelWizard::EndOutcome outcome = m_wizard.OnEnd(static_cast<int>(lParam));
    if (m_wizard.Found()) {
        m_pScanOption->hide();
        m_pList->SetCurSel(0);
        m_btnBack.setEnabled(true);
        UpdateWizardStep();
        return 0;
    }
    if (outcome.showMessage) {
        VexoMessageBox(outcome.message, LoadLangString(51491), VMB_OK);
    }
    if (outcome.closeDialog) {
        OnCancel();
        return 0;
    }
    // After a search without a result the address edit gets the focus back through a short timer,
    // once this message has been dealt with.
    SetTimer(TIMER_FOCUS, 100);
    return 0;
}

// Passes an answer to the search on each path: without a pane, or when the log-in was not given,
// both texts go on empty, so the search is not left without a reply.
LRESULT CDlg_Channel::OnFeedLogin(WPARAM, LPARAM)
{
    QString id;
    QString password;
    if (m_pPane == nullptr || !m_pPane->AskChannelLogin(this, m_strFeedUrl, id, password)) {
        id.clear();
        password.clear();
    }
    m_strLoginId = id;
    m_strLoginPassword = password;
    m_discovery.SetLogin(id, password);
    return 0;
}

LRESULT CDlg_Channel::OnTimer(WPARAM wParam, LPARAM)
{
    switch (static_cast<int>(wParam)) {
        case TIMER_PROGRESS:
            // The next position comes from the one shown now and the real progress; this runs
            // every 50 ms, as set in OnStartDiscovery.
            m_pProgress->setValue(
                NextProgressPosition(m_pProgress->value(), m_discovery.GetProgressPercent()));
            break;
        case TIMER_FOCUS:
            // Windows-style timers repeat until they are killed, so this one is ended at its first
            // tick to move the focus once.
            KillTimer(TIMER_FOCUS);
            FocusWizardEdit();
            break;
        case 1000:
        case 1001:
            KillTimer(static_cast<UINT>(wParam));
            break;
        default:
            break;
    }
    return 0;
}

// Brings the dialog to the wizard's current state: members first, then the layout, then what
// differs from that layout. Corrections such as hiding a row or locking the interval have to
// follow LayoutForMode, because it shows and enables its rows afresh.
void CDlg_Channel::UpdateWizardStep()
{
    m_btnRegister.hide();
    m_btnNext.show();
    const int state = m_wizard.State();
    if (state == kWizardEnterAddress) {
        // Reset before the layout, which would otherwise keep the exclude option locked because of
        // the previous address.
        m_nLoginUsed = 0;
        m_discovery.ClearLoginUsed();
        m_strFeedUrl.clear();
        m_pList->clear();
        m_pScanOption->show();
        LayoutForMode(kModeNewChannel);
        m_btnBack.setEnabled(false);
    } else if (state == kWizardChooseFeed) {
        // Only the candidates, the comment and the wizard's buttons.
        LayoutForMode(kModeNewChannel);
        for (QWidget* w : RowControls(ChannelRow::FeedAddress) + RowControls(ChannelRow::ScanOption) +
                              RowControls(ChannelRow::Progress)) {
            w->hide();
        }
        m_rows = {ChannelRow::WizardComment};
        m_pProgress->setValue(0);
        m_pWizardComment->setText(
            FillPlaceholders(LoadLangString(51490), {QString::number(m_wizard.Entries().size())}));
        m_pWizardComment->hide();  // its text is drawn with the count stressed
        // The list ends at height() - 61, which is 12 pixels above the dotted line that DrawHeader
        // puts over the buttons at height() - 49.
        m_pList->setGeometry(18, 112, width() - 36, height() - 173);
        m_pList->setEnabled(true);
        m_pList->show();
        m_btnBack.setEnabled(true);
    } else if (state == kWizardProperties) {
        // The feed's data goes through the members: it replaces what they held, UpdateData(false)
        // shows it, and from then on the user's edits count.
        m_strFeedUrl = m_wizard.FeedUrl();
        m_strName = m_wizard.Name();
        m_strHomeUrl = m_wizard.HomeUrl();
        m_strDescription = m_wizard.Description();
        m_foundRecord = m_wizard.FoundRecord();
        // A feed behind a log-in starts out excluded from the search, and the layout below locks
        // the box in that state.
        m_nExcludeSearch = m_nLoginUsed != 0 ? 1 : 0;
        UpdateData(false);
        LayoutForMode(kModeChannelProperties);
        m_pProgress->hide();
        m_pWizardComment->hide();
        // The chosen feed's address is edited here as a feed address, not a page to search.
        m_pLabelFeedUrl->setText(LoadLangString(51496));
        m_pLabelFeedUrl->setFont(m_fontNormal);
        // The layout has just enabled the combo, so the lock for the automatic interval is applied
        // again.
        m_pInterval->setEnabled(m_nAutoInterval == 0);
        m_btnBack.setEnabled(true);
        SetTimer(TIMER_FOCUS, 100);
    }
    // LayoutForMode has placed the buttons already; this second call settles which of Next and
    // Register shows after the changes above.
    PlaceButtons();
    update();
}

void CDlg_Channel::OnBack()
{
    if (m_wizard.State() <= kWizardEnterAddress) {
        return;
    }
    m_pFeedUrl->setEnabled(true);
    m_pFeedUrl->setReadOnly(false);
    // Read before the step changes, so it can be put back afterwards. Coming from the last step,
    // this is the chosen feed's address, which UpdateData(false) wrote into the edit, and no
    // longer the address searched.
    const QString typed = m_pFeedUrl->text();
    if (!m_wizard.Back()) {
        return;
    }
    UpdateWizardStep();
    if (m_wizard.State() == kWizardEnterAddress) {
        m_pFeedUrl->setText(typed);  // the edit keeps its text for the next start
    }
}

// The candidate step has no edit, so the focus stays where it is.
void CDlg_Channel::FocusWizardEdit()
{
    if (m_nMode != kModeNewChannel) {
        return;
    }
    if (m_wizard.State() == kWizardProperties) {
        m_pName->setFocus();
    } else if (m_wizard.State() == kWizardEnterAddress) {
        m_pFeedUrl->setFocus();
    }
}

void CDlg_Channel::UpdateCursor()
{
    if (m_discovery.IsRunning()) {
        setCursor(Qt::WaitCursor);
        // A child with a cursor of its own, such as the text cursor of an edit, does not show the
        // dialog's, so each control is set as well.
        for (auto& entry : m_controls) {
            entry.second->setCursor(Qt::WaitCursor);
        }
    } else {
        unsetCursor();
        for (auto& entry : m_controls) {
            entry.second->unsetCursor();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Painting

void CDlg_Channel::OnPaintContent(DeviceContext& dc)
{
    if (m_bSkinned) {
        DrawHeader(dc);
    }
}

// Paints what the child controls do not: edit frames, header picture, dotted lines, the question
// and the wizard's comment. It reads positions from the controls, so it depends on the layout
// having run.
void CDlg_Channel::DrawHeader(DeviceContext& dc)
{
    QPainter& painter = dc.painter();
    CSkinManager* skin = GetSkinManager();

    // Frames around the visible edits; the single-line ones reach three pixels higher.
    painter.setPen(QPen(QColor::fromRgb(QRgbFromColorRef(kEditFrame)), 1));
    painter.setBrush(Qt::NoBrush);
    for (QWidget* w : {static_cast<QWidget*>(m_pName), static_cast<QWidget*>(m_pDescription),
                       static_cast<QWidget*>(m_pKeyword), static_cast<QWidget*>(m_pHomeUrl),
                       static_cast<QWidget*>(m_pFeedUrl)}) {
        if (w->isVisible()) {
            // drawRect with a one pixel pen covers one pixel more than the rectangle at the right
            // and bottom, so 0 there already lies outside the control. An edit at y 90, 16 high,
            // gets lines at y 86 and 106.
            painter.drawRect(w->geometry().adjusted(-1, -4, 0, 0));
        }
    }
    for (QWidget* w : {static_cast<QWidget*>(m_pKeepCount), static_cast<QWidget*>(m_pList)}) {
        if (w->isVisible()) {
            painter.drawRect(w->geometry().adjusted(-1, -1, 0, 0));
        }
    }

    const CBitmap* header = skin->GetPart(m_nHeaderPart);
    if (!header->image().isNull()) {
        dc.transparentBlt(18, 40, header->width(), header->height(), header->image(), 0, 0, header->width(),
                          header->height());
    }
    painter.setPen(m_penDot);
    // The header is painted at y 40, so the line runs 8 pixels below it. The fixed start of the
    // rows at 90 fits a header 32 high: 32 + 48 = 80, plus 10.
    const int lineY = m_sizeHeader.height() + 48;
    painter.drawLine(18, lineY, width() - 18, lineY);
    if (m_btnCancel.isVisible() || m_btnRegister.isVisible()) {
        // Follows the Cancel button, so the line moves with the buttons when the dialog's height
        // changes.
        const int y = m_btnCancel.y() - 12;
        painter.drawLine(18, y, width() - 18, y);
    }

    // The question in three runs: subject, verb stressed, ending.
    if (const ChannelModeInfo* info = FindChannelMode(m_nMode); info != nullptr && m_rcHeader.isValid()) {
        painter.setFont(m_fontBold);
        const QFontMetrics metrics(m_fontBold);
        int x = m_rcHeader.left();
        const int colours[3] = {SC_PROPERTIES_TITLE_TEXT, SC_PROPERTIES_REGISTER_TEXT,
                                SC_PROPERTIES_TITLE_TEXT};
        // Each run starts where the previous one ended, measured in the bold font it is drawn
        // with; another font for the metrics would leave gaps or overlaps. The rectangle shrinks
        // from the left and keeps its right edge.
        for (int i = 0; i < 3; ++i) {
            const QString run = QString::fromUtf8(info->question[i]);
            painter.setPen(SkinQColor(colours[i]));
            const QRect r(x, m_rcHeader.top(), m_rcHeader.right() - x + 1, m_rcHeader.height());
            painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, run);
            x += metrics.horizontalAdvance(run);
        }
    }

    // What follows belongs to the wizard alone.
    if (m_nMode != kModeNewChannel) {
        return;
    }
    const int state = m_wizard.State();
    const CBitmap* icon = skin->GetPart(132);
    // The icon marks the address and candidate steps. It stands at x 18, left of the comment
    // label, which PlaceRows puts at 28, and follows that label's height.
    if ((state == kWizardEnterAddress || state == kWizardChooseFeed) && !icon->image().isNull()) {
        dc.transparentBlt(18, m_pWizardComment->y() + 4, icon->width(), icon->height(), icon->image(), 0, 0,
                          icon->width(), icon->height());
    }
    if (state == kWizardChooseFeed) {
        // The label is hidden in this step but still has the place PlaceRows gave it, and the text
        // is drawn there in two runs: the count in bold, the rest in the normal font.
        const QRect r = m_pWizardComment->geometry();
        const QString count = QString::number(m_wizard.Entries().size());
        painter.setFont(m_fontBold);
        painter.setPen(SkinQColor(SC_PROPERTIES_REGISTER_TEXT));
        painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, count);
        // Measured in the bold font, as the count was drawn in it, before the painter switches to
        // the normal one.
        int x = r.left() + QFontMetrics(m_fontBold).horizontalAdvance(count);
        painter.setFont(m_fontNormal);
        painter.setPen(SkinQColor(SC_PROPERTIES_TITLE_TEXT));
        const QString rest = LoadLangString(51498) + LoadLangString(51499);
        painter.drawText(QRect(x, r.top(), r.right() - x + 1, r.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, rest);
    }
}
