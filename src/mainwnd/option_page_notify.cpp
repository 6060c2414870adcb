/*
 * Lets the user set when the notification window opens, when it hides, what it shows, its sound
 * and its transparency. Load copies the settings into members, lists the sounds and shows the
 * values; Apply reads the controls back, checks the numbers and stores the result. Two things take
 * effect before Apply: a test sound, which runs until its timer, the button or a failure ends it,
 * and a transparency preview on the notification window, which ends when the slider is released or
 * left. The destructor ends whichever of them is still running.
 */
#include "mainwnd/option_page_notify.h"

#include "core/local_properties.h"
#include "mainwnd/notify_window.h"
#include "mainwnd/option_page_controls.h"
#include "mainwnd/option_page_fields.h"
#include "mainwnd/option_spin_button.h"
#include "mainwnd/wave_duration.h"
#include "platform/paths.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSoundEffect>
#include <QUrl>

#include <climits>

using namespace option_layout;
using namespace platform;

namespace {
constexpr int kNotifyRowGap = 2;
constexpr int kBrowseFirstPart = 48;
constexpr int kPlayIdleFirstPart = 52;
constexpr int kPlayBusyFirstPart = 56;
constexpr int kSoundListWidth = 200;
constexpr int kSpinWidth = 16;
constexpr int kFieldGap = 3;
constexpr int kPercentGap = 3;
constexpr int kSliderHeight = 24;

// The limits of the three number fields.
constexpr int kIntervalMin = 1;
// The limits serve the spin button ranges and the checks in Apply, and the minimums also the
// correction made when a field is left, so a change here reaches all of these.
constexpr int kIntervalMax = 999;
constexpr int kHideTimeMin = 2;
constexpr int kHideTimeMax = 9999;
constexpr int kPostCntMin = 5;
constexpr int kPostCntMax = 999;

QString FormatPercent(int value)
{
    return QStringLiteral("%1 %").arg(value);
}

// Plays one file at a time through a QSoundEffect. The effect may load its file after Play has
// returned, so errors have two ways out: Play returns false for those known at once, and
// ReportFailure passes on those that show up later.
class DesktopSoundPlayer : public NotifySoundPlayer {
public:
    DesktopSoundPlayer()
    {
        // The effect is both sender and context of the connection, so the lambda's use of this
        // ends together with the member.
        QObject::connect(&m_effect, &QSoundEffect::statusChanged, &m_effect, [this] {
            if (m_effect.status() == QSoundEffect::Error)
                ReportFailure();
        });
    }
    bool Play(const QString& path) override
    {
        // A missing or unreadable file is turned away before the effect's current source is
        // replaced.
        if (!QFileInfo(path).isReadable())
            return false;
        const QUrl source = QUrl::fromLocalFile(path);
        // Playing the same file again keeps the source that is already set.
        if (m_effect.source() != source)
            m_effect.setSource(source);
        if (m_effect.status() == QSoundEffect::Error)
            return false;
        m_effect.play();
        // True means that playing was requested, not that the file was loaded and heard to its
        // end.
        return true;
    }
    void Stop() override { m_effect.stop(); }

private:
    QSoundEffect m_effect;
};
}  // namespace

// Callers get the interface only; the class itself stays private to this source file, and the
// returned pointer owns the player.
std::unique_ptr<NotifySoundPlayer> CreateDesktopSoundPlayer()
{
    return std::make_unique<DesktopSoundPlayer>();
}

QString ProgramSoundFolder()
{
    // The trailing slash is needed, because AddFolderSounds joins folder and file name without
    // adding one. ResourceFolder's result must end in a separator for the same reason.
    return platform::ResourceFolder() + QStringLiteral("Sound/");
}

QString COptionNotifyPage::PickFile(QWidget* parent, const QString& initial)
{
    // A cancelled dialog returns an empty string, which OnBrowse takes as no choice. The initial
    // path is the current sound, so the dialog opens where that file lies.
    return QFileDialog::getOpenFileName(parent, QString(),
                                        initial.isEmpty() ? platform::SuggestedFilePath(QString()) : initial,
                                        QStringLiteral("WAVE file(.wav) (*.wav *.wave);;All file (*)"));
}

// The notifier may be null, and then the slider moves without a preview. The player must not be
// null: it is used at the end of this constructor and by OnPlay without a check. The page owns the
// player, while the settings, the desktop and the notifier belong to others and must outlive the
// page.
COptionNotifyPage::COptionNotifyPage(CLocalProperties& settings, CWndNotify* notifier,
                                     const QString& programSoundFolder, IOptionFieldDesktop& desktop,
                                     QWidget* parent, std::unique_ptr<NotifySoundPlayer> player,
                                     FilePicker pickFile)
    : COptionPage(IDD_OPTION_NOTIFY, parent),
      m_settings(settings),
      m_desktop(desktop),
      m_pNotifier(notifier),
      m_pHeader(new QLabel(QStringLiteral("알림 창 설정"), this)),
      m_pWhenLabel(new QLabel(QStringLiteral("알림 창 여는 시점"), this)),
      m_pEach(new QRadioButton(QStringLiteral("새 글을 받을 때 마다"), this)),
      m_pPeriodic(new QRadioButton(QStringLiteral("주기적으로"), this)),
      m_pInterval(CreateNumberField(this, IDC_NOTIFY_INTERVAL, 3)),
      m_pIntervalSpin(new COptionSpinButton(this)),
      m_pIntervalText(new QLabel(QStringLiteral("분 마다 새 글이 있으면"), this)),
      m_pNever(new QRadioButton(QStringLiteral("사용하지 않음"), this)),
      m_pMinimized(new QCheckBox(QStringLiteral("최소화 되어있을 때만 알림 창을 띄움"), this)),
      m_pHideLabel(new QLabel(QStringLiteral("알림 창 자동 숨김 사용"), this)),
      m_pAutoHide(new QCheckBox(QStringLiteral("창이 뜬 후"), this)),
      m_pHideTime(CreateNumberField(this, IDC_NOTIFY_HIDETIME, 4)),
      m_pHideTimeSpin(new COptionSpinButton(this)),
      m_pHideTimeText(new QLabel(QStringLiteral("초 후에 창을 닫음"), this)),
      m_pSoundLabel(new QLabel(QStringLiteral("알림 창 소리"), this)),
      m_pSounds(new QComboBox(this)),
      m_btnPlay(this),
      m_btnBrowse(this),
      m_pContentLabel(new QLabel(QStringLiteral("알림 창 내용"), this)),
      m_pCounts(new QRadioButton(QStringLiteral("채널 별 새 글 개수"), this)),
      m_pPosts(new QRadioButton(QStringLiteral("새 글"), this)),
      m_pPostCnt(CreateNumberField(this, IDC_NOTIFY_POSTCNT, 3)),
      m_pPostCntSpin(new COptionSpinButton(this)),
      m_pPostCntText(new QLabel(QStringLiteral("개 보기"), this)),
      m_pTransparencyLabel(new QLabel(QStringLiteral("알림 창 투명도"), this)),
      m_pSlider(new QSlider(Qt::Horizontal, this)),
      m_pPercent(new QLabel(QStringLiteral("50%"), this)),
      m_strProgramSoundFolder(programSoundFolder),
      m_player(std::move(player)),
      m_pickFile(std::move(pickFile))
{
    // The number fields and the two picture buttons are left out of this table, because they are
    // given their ids where they are created.
    const struct {
        QWidget* widget;
        int id;
    } ids[] = {{m_pHeader, IDC_NOTIFY_HEADER},
               {m_pWhenLabel, IDC_NOTIFY_WHEN_LABEL},
               {m_pEach, IDC_NOTIFY_EACH},
               {m_pPeriodic, IDC_NOTIFY_PERIODIC},
               {m_pIntervalSpin, IDC_NOTIFY_INTERVAL_SPIN},
               {m_pIntervalText, IDC_NOTIFY_INTERVAL_TEXT},
               {m_pNever, IDC_NOTIFY_NEVER},
               {m_pMinimized, IDC_NOTIFY_MINIMIZED},
               {m_pHideLabel, IDC_NOTIFY_HIDE_LABEL},
               {m_pAutoHide, IDC_NOTIFY_AUTOHIDE},
               {m_pHideTimeSpin, IDC_NOTIFY_HIDETIME_SPIN},
               {m_pHideTimeText, IDC_NOTIFY_HIDETIME_TEXT},
               {m_pSoundLabel, IDC_NOTIFY_SOUND_LABEL},
               {m_pSounds, IDC_NOTIFY_SOUNDS},
               {m_pContentLabel, IDC_NOTIFY_CONTENT_LABEL},
               {m_pCounts, IDC_NOTIFY_COUNTS},
               {m_pPosts, IDC_NOTIFY_POSTS},
               {m_pPostCntSpin, IDC_NOTIFY_POSTCNT_SPIN},
               {m_pPostCntText, IDC_NOTIFY_POSTCNT_TEXT},
               {m_pTransparencyLabel, IDC_NOTIFY_TRANSPARENCY_LABEL},
               {m_pSlider, IDC_NOTIFY_TRANSPARENCY},
               {m_pPercent, IDC_NOTIFY_PERCENT}};
    for (const auto& entry : ids)
        entry.widget->setObjectName(QString::number(entry.id));

    // Two groups of radio buttons on one page.
    auto* whenGroup = new QButtonGroup(this);
    // Radio buttons under one parent exclude each other by default, so without the groups a choice
    // of content would clear the choice of time. The ids follow the stored values: 0 for each
    // post, 1 for periodic, 2 for never, as in WhenRadio and Apply.
    whenGroup->addButton(m_pEach, 0);
    whenGroup->addButton(m_pPeriodic, 1);
    whenGroup->addButton(m_pNever, 2);
    auto* contentGroup = new QButtonGroup(this);
    contentGroup->addButton(m_pCounts, 0);
    contentGroup->addButton(m_pPosts, 1);

    m_btnPlay.Create(QString(), QRect(0, 0, kBrowseSize, kBrowseSize), this, IDC_NOTIFY_PLAY);
    m_btnBrowse.Create(QStringLiteral("..."), QRect(0, 0, kBrowseSize, kBrowseSize), this, IDC_NOTIFY_BROWSE);

    // Every control that holds a setting marks the page changed, so no change is lost on OK.
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
             m_pEach, m_pPeriodic, m_pNever, m_pCounts, m_pPosts, m_pMinimized, m_pAutoHide})
        QObject::connect(button, &QAbstractButton::clicked, this, [this] { SetModified(); });
    for (QLineEdit* field : {m_pInterval, m_pHideTime, m_pPostCnt}) {
        // Typing, the spin buttons and the floor on leaving all change the number; the page's own
        // showing of its values does not.
        QObject::connect(field, &QLineEdit::textChanged, this, [this] {
            if (!m_bShowing)
                SetModified();
        });
        // The filter lets the page see the field lose focus, which is when a number that is too
        // low gets raised.
        field->installEventFilter(this);
    }
    const struct {
        COptionSpinButton* spin;
        QLineEdit* buddy;
        int lower;
        int upper;
    } spins[] = {{m_pIntervalSpin, m_pInterval, kIntervalMin, kIntervalMax},
                 {m_pHideTimeSpin, m_pHideTime, kHideTimeMin, kHideTimeMax},
                 {m_pPostCntSpin, m_pPostCnt, kPostCntMin, kPostCntMax}};
    for (const auto& s : spins) {
        s.spin->SetBuddy(s.buddy);
        s.spin->SetRange(s.lower, s.upper);
    }

    // activated comes only from a choice by the user, so filling the list or setting its index in
    // code never counts as choosing a sound.
    QObject::connect(m_pSounds, qOverload<int>(&QComboBox::activated), this, [this] { OnSoundSelected(); });
    QObject::connect(&m_btnBrowse, &QAbstractButton::clicked, this, [this] { OnBrowse(); });
    QObject::connect(&m_btnPlay, &QAbstractButton::clicked, this, [this] { OnPlay(); });
    // valueChanged covers dragging, keys and setValue alike, which is why ShowValues blocks the
    // slider's signals.
    QObject::connect(m_pSlider, &QSlider::valueChanged, this,
                     [this](int position) { OnSliderMoved(position); });
    // Released comes only after a drag with the mouse; for changes by keys the event filter ends
    // the preview when the slider loses focus.
    QObject::connect(m_pSlider, &QSlider::sliderReleased, this, [this] { EndPreview(); });
    m_pSlider->installEventFilter(this);
    // After a failure there is nothing left to stop, so only the timer and the button are reset.
    m_player->SetFailureHandler([this] { EndTestSound(false); });
}

COptionNotifyPage::~COptionNotifyPage()
{
    // Both calls need the player and the notifier, so they stand in the destructor's body, where
    // the members still exist. Without EndPreview the notification window would not be told that
    // the preview is over.
    if (m_bTestPlaying)
        EndTestSound(true);
    EndPreview();
}

const MessageMap* COptionNotifyPage::messageMap() const
{
    // Built once, on the first call, and shared by all pages of this class; it extends the map of
    // the base class by the timer message.
    static const MessageMap map = MessageMapOf<COptionNotifyPage>(COptionPage::messageMap())
                                      .on(WM_TIMER, &COptionNotifyPage::OnTimer)
                                      .build();
    return &map;
}

// A stored value outside 0 to 2 gives null, and ShowValues then checks no button. If a fresh page
// is applied like that, Apply finds neither periodic nor never checked and stores 0.
QRadioButton* COptionNotifyPage::WhenRadio(int value) const
{
    switch (value) {
        case 0:
            return m_pEach;
        case 1:
            return m_pPeriodic;
        case 2:
            return m_pNever;
        default:
            return nullptr;
    }
}

QRadioButton* COptionNotifyPage::ContentRadio(int value) const
{
    // Like WhenRadio, an unknown value gives null and leaves the choice as it is.
    return value == 0 ? m_pCounts : value == 1 ? m_pPosts : nullptr;
}

bool COptionNotifyPage::OnInitDialog()
{
    COptionPage::OnInitDialog();
    Load();
    return true;
}

// The order matters: the sound file sets the folder, the folder feeds the list, the fonts come
// before Layout measures the texts, and the values are shown last, when the list and the slider's
// range are ready to take them.
void COptionNotifyPage::Load()
{
    m_nNotifyType = m_settings.GetNotifyType();
    m_nNotifyAs = m_settings.GetNotifyAs();
    m_nPostCnt = m_settings.GetNotifyPostCnt();
    m_nInterval = m_settings.GetNotifyInterval();
    m_nHideTime = m_settings.GetNotifyHideTime();
    m_nTransparent = m_settings.GetNotifyTransparent();
    m_nAutoDisAppear = m_settings.GetAutoDisAppear();
    m_nMinimized = m_settings.GetNotifyMinimized();
    // Nothing has been chosen yet, so Apply leaves the stored sound alone until OnSoundSelected or
    // OnBrowse sets this flag.
    m_bSoundChosen = false;

    // This runs even when playing is turned off, because it also finds the folder whose files the
    // list should offer.
    SetSoundFile(m_settings.GetNotifySound());
    if (m_settings.GetPlaySound() == 0) {
        // No sound is stored: "(No Sound)" is shown, the list still offers the last folder.
        m_strSoundPath.clear();
        m_strSoundName = kNoSoundItem;
        m_btnPlay.setEnabled(false);
    }
    // The folder is empty when no sound is stored or the stored file is gone; the program's own
    // sounds then stand in.
    if (m_strSoundFolder.isEmpty())
        m_strSoundFolder = m_strProgramSoundFolder;
    ListSounds();

    SetBrowseButtonImages(m_btnBrowse, kBrowseFirstPart);
    SetPlayImages(false);
    // A new QSlider ends at 99, so the range has to be set before ShowValues, or a stored 100
    // would be shown as 99.
    m_pSlider->setRange(0, 100);
    m_pSlider->setSingleStep(1);
    m_pSlider->setPageStep(10);
    m_pSlider->setTickInterval(10);
    m_pSlider->setTickPosition(QSlider::TicksBelow);
    m_pPercent->setText(FormatPercent(m_nTransparent));

    for (QWidget* text :
         {static_cast<QWidget*>(m_pHeader), static_cast<QWidget*>(m_pWhenLabel),
          static_cast<QWidget*>(m_pHideLabel), static_cast<QWidget*>(m_pSoundLabel),
          static_cast<QWidget*>(m_pContentLabel), static_cast<QWidget*>(m_pTransparencyLabel)})
        StyleOptionTitle(text);
    for (QWidget* text : std::initializer_list<QWidget*>{m_pEach, m_pPeriodic, m_pIntervalText, m_pNever,
                                                         m_pMinimized, m_pAutoHide, m_pHideTimeText,
                                                         m_pCounts, m_pPosts, m_pPostCntText, m_pPercent})
        StyleOptionText(text);
    // Direct children only, so that widgets inside the combo box and other controls are not set
    // one by one. The header and the two picture buttons keep their own fonts.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child != m_pHeader && child != &m_btnPlay && child != &m_btnBrowse)
            child->setFont(OptionDialogFont());
    Layout();
    ShowValues();
}

// Returns true only when a different, existing file was taken over. An empty path or a missing
// file clears name, path and folder together and disables the play button, so the three members
// always describe the same file or none after that.
bool COptionNotifyPage::SetSoundFile(const QString& path)
{
    // Taking the file already in use changes nothing (it must not drop the sound).
    if (!path.isEmpty() && path == m_strSoundPath)
        return false;
    const QFileInfo info(path);
    // Paths are expected with forward slashes, as Qt gives them: "C:/Snd/a.wav" yields the name
    // "a.wav" and the folder "C:/Snd/", with the slash kept for AddFolderSounds.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (!path.isEmpty() && info.isFile() && slash >= 0) {
        m_strSoundName = info.fileName();
        m_strSoundPath = path;
        m_strSoundFolder = path.left(slash + 1);
        m_btnPlay.setEnabled(true);
        return true;
    }
    m_btnPlay.setEnabled(false);
    m_strSoundPath.clear();
    m_strSoundFolder.clear();
    m_strSoundName.clear();
    return false;
}

void COptionNotifyPage::AddSoundItem(const QString& name, const QString& path)
{
    // An item is identified by the path in its data, not by its text, so a file found twice is
    // listed once.
    if (m_pSounds->findData(path) >= 0)
        return;
    // Two folders may hold files of one name: the second is shown by its full path.
    const QString shown =
        m_pSounds->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive) >= 0 ? path : name;
    m_pSounds->addItem(shown, path);
}

void COptionNotifyPage::AddFolderSounds(const QString& folder)
{
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    // The filter takes names ending in .wav, in either case, but not .wave; such a file enters the
    // list only through AddSoundItem. A folder that does not exist yields an empty list.
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.wav")}, QDir::Files | QDir::Readable,
                                                  QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& file : files)
        AddSoundItem(file.fileName(), folder + file.fileName());
}

void COptionNotifyPage::ListSounds()
{
    const QSignalBlocker block(m_pSounds);
    m_pSounds->clear();
    // The first item must stay "(No Sound)" with an empty path: OnSoundSelected and ShowValues
    // both treat index 0 as no sound.
    m_pSounds->addItem(kNoSoundItem, QString());
    m_pSounds->setCurrentIndex(0);
    // The program's folder goes first, so its files keep their short names when the other folder
    // holds files of the same name.
    AddFolderSounds(m_strProgramSoundFolder);
    if (m_strSoundFolder != m_strProgramSoundFolder)
        AddFolderSounds(m_strSoundFolder);
    if (!m_strSoundPath.isEmpty()) {
        // Adds the current sound if neither folder supplied it, for instance a .wave file;
        // otherwise AddSoundItem returns at once.
        AddSoundItem(m_strSoundName, m_strSoundPath);
        m_pSounds->setCurrentIndex(std::max(m_pSounds->findData(m_strSoundPath), 0));
    }
}

void COptionNotifyPage::ShowValues()
{
    // While this is set, the textChanged handlers do not mark the page modified. The radio buttons
    // and check boxes need no such guard, because setChecked emits no clicked.
    m_bShowing = true;
    if (QRadioButton* when = WhenRadio(m_nNotifyType))
        when->setChecked(true);
    if (QRadioButton* content = ContentRadio(m_nNotifyAs))
        content->setChecked(true);
    m_pInterval->setText(QString::number(m_nInterval));
    m_pHideTime->setText(QString::number(m_nHideTime));
    m_pPostCnt->setText(QString::number(m_nPostCnt));
    m_pMinimized->setChecked(m_nMinimized != 0);
    m_pAutoHide->setChecked(m_nAutoDisAppear != 0);
    {
        const QSignalBlocker block(m_pSounds);
        const int index = m_strSoundPath.isEmpty() ? 0 : m_pSounds->findData(m_strSoundPath);
        m_pSounds->setCurrentIndex(std::max(index, 0));
    }
    {
        // Without the block a stored value above 100, which the slider holds at 100, would look
        // like a move by the user and start a preview.
        const QSignalBlocker block(m_pSlider);
        m_pSlider->setValue(m_nTransparent);
    }
    // The blocked slider does not update this label, so it is set here.
    m_pPercent->setText(FormatPercent(m_nTransparent));
    m_bShowing = false;
}

void COptionNotifyPage::OnSoundSelected()
{
    const int index = m_pSounds->currentIndex();
    if (index < 0)
        return;
    const QString path = index == 0 ? QString() : m_pSounds->itemData(index).toString();
    const QString name = index == 0 ? kNoSoundItem : QFileInfo(path).fileName();
    // The name is compared too, because an empty path has two meanings. If the stored file is
    // missing, the name is empty, and picking "(No Sound)" is a real choice that turns playing
    // off; if no sound was set before, the name already matches and nothing changes.
    if (path != m_strSoundPath || name != m_strSoundName) {
        m_strSoundName = name;
        m_strSoundPath = path;
        m_bSoundChosen = true;
        SetModified();
    }
    // The file may have been deleted since the list was filled, so it is looked up again.
    m_btnPlay.setEnabled(!m_strSoundPath.isEmpty() && QFileInfo(m_strSoundPath).isFile());
}

void COptionNotifyPage::OnBrowse()
{
    const QString path = m_pickFile(this, m_strSoundPath);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    if (!SetSoundFile(path))
        return;
    // The picked file joins the list, so choosing it again later finds it.
    AddSoundItem(m_strSoundName, m_strSoundPath);
    m_bSoundChosen = true;
    ShowValues();
    SetModified();
}

void COptionNotifyPage::SetPlayImages(bool playing)
{
    SetBrowseButtonImages(m_btnPlay, playing ? kPlayBusyFirstPart : kPlayIdleFirstPart);
    m_btnPlay.update();
}

// One button starts and stops the test. Starting needs a positive length and a player that accepts
// the file; if either is missing, the button keeps its idle picture and no timer runs.
void COptionNotifyPage::OnPlay()
{
    if (m_bTestPlaying) {
        EndTestSound(true);
        return;
    }
    const int seconds = GetWaveDuration(m_strSoundPath);
    if (seconds <= 0 || !m_player->Play(m_strSoundPath))
        return;
    // Seconds become milliseconds, 3 giving 3000. The product is taken in 64 bits and capped,
    // since from 2147484 seconds on it would not fit an int.
    const qint64 period = static_cast<qint64>(seconds) * 1000;
    SetTimer(kTestSoundTimer, static_cast<UINT>(std::min<qint64>(period, INT_MAX)));
    SetPlayImages(true);
    m_bTestPlaying = 1;
}

// The common end of a test, whether by the button, the timer, a player failure or the destructor.
// stopSound is false where the sound is already over or never started.
void COptionNotifyPage::EndTestSound(bool stopSound)
{
    KillTimer(kTestSoundTimer);
    m_bTestPlaying = 0;
    SetPlayImages(false);
    if (stopSound)
        m_player->Stop();
}

LRESULT COptionNotifyPage::OnTimer(WPARAM wParam, LPARAM)
{
    // The sound has ended by itself.
    if (wParam == kTestSoundTimer && m_bTestPlaying)
        EndTestSound(false);
    return 0;
}

// Keeps the working value, the label and the preview in step with the slider. Moving from 50 to 60
// sends PreviewTransparency(60, false); releasing the slider then sends the closing call from
// EndPreview. The setting itself is stored only by Apply.
void COptionNotifyPage::OnSliderMoved(int position)
{
    if (position == m_nTransparent)
        return;
    m_nTransparent = position;
    m_pPercent->setText(FormatPercent(m_nTransparent));
    if (m_pNotifier != nullptr) {
        m_bPreviewing = true;
        m_pNotifier->PreviewTransparency(m_nTransparent, false);
    }
    // A new transparency is a change like any other: OK must store it.
    SetModified();
}

void COptionNotifyPage::EndPreview()
{
    if (!m_bPreviewing)
        return;
    // Cleared before the call, so that release, loss of focus and the destructor together end one
    // preview only once.
    m_bPreviewing = false;
    if (m_pNotifier != nullptr)
        m_pNotifier->PreviewTransparency(0, true);
}

// Corrects only the lower end: a hide time of 1 becomes 2, and an empty post count becomes 5. A
// number that is too high stays in the field and is left to the check in Apply.
void COptionNotifyPage::RaiseFieldToMinimum(QLineEdit* field)
{
    int minimum = 0;
    if (field == m_pHideTime)
        minimum = kHideTimeMin;
    else if (field == m_pPostCnt)
        minimum = kPostCntMin;
    else if (field == m_pInterval)
        minimum = kIntervalMin;
    else
        return;
    // An empty field counts as 0.
    const int value = FieldLeadingNumber(field->text());
    const int raised = RaiseToMinimum(value, minimum);
    if (raised != value || field->text().trimmed().isEmpty())
        field->setText(QString::number(raised));
}

bool COptionNotifyPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        if (watched == m_pSlider)
            EndPreview();  // a preview moved by keys ends when the slider is left
        else if (auto* field = qobject_cast<QLineEdit*>(watched))
            RaiseFieldToMinimum(field);
    }
    // The event is only observed; it goes on to the base class, and the control still handles its
    // own loss of focus.
    return COptionPage::eventFilter(watched, event);
}

bool COptionNotifyPage::Apply()
{
    int interval = 0;
    int hideTime = 0;
    int postCount = 0;
    // The numbers are read into locals, and the first field that fails ends Apply, so neither the
    // members nor the settings take over a part of the input.
    if (!ReadIntField(m_desktop, m_pInterval, kIntervalMin, kIntervalMax, interval) ||
        !ReadIntField(m_desktop, m_pHideTime, kHideTimeMin, kHideTimeMax, hideTime) ||
        !ReadIntField(m_desktop, m_pPostCnt, kPostCntMin, kPostCntMax, postCount))
        return false;
    m_nInterval = interval;
    m_nHideTime = hideTime;
    m_nPostCnt = postCount;
    // With no button checked the result is 0, the same as for each new post.
    m_nNotifyType = m_pPeriodic->isChecked() ? 1 : m_pNever->isChecked() ? 2 : 0;
    m_nNotifyAs = m_pPosts->isChecked() ? 1 : 0;
    m_nAutoDisAppear = m_pAutoHide->isChecked() ? 1 : 0;
    m_nMinimized = m_pMinimized->isChecked() ? 1 : 0;
    m_nTransparent = m_pSlider->value();

    m_settings.SetNotifyType(m_nNotifyType);
    m_settings.SetNotifyAs(m_nNotifyAs);
    m_settings.SetNotifyHideTime(m_nHideTime);
    m_settings.SetNotifyInterval(m_nInterval);
    m_settings.SetNotifyPostCnt(m_nPostCnt);
    m_settings.SetAutoDisAppear(m_nAutoDisAppear);
    // The sound is stored only when the user chose one here: a file that is missing for a while
    // must not cost the user the sound they set. "(No Sound)" turns playing off.
    if (m_bSoundChosen) {
        if (m_strSoundPath.isEmpty()) {
            // Only playing is turned off. The stored path stays, and the next Load uses it to
            // offer that sound's folder.
            m_settings.SetPlaySound(0);
        } else {
            m_settings.SetNotifySound(m_strSoundPath);
            m_settings.SetPlaySound(1);
        }
    }
    m_settings.SetNotifyMinimized(m_nMinimized);
    m_settings.SetNotifyTransparent(m_nTransparent);
    return true;
}

// Places the controls from top to bottom with y as the running position, adding the height of each
// row and then a small gap within a section or kSectionGap before the next one.
void COptionNotifyPage::Layout()
{
    ClearRules();
    const int headerBottom = PlacePageHeader(this, m_pHeader);
    const int rowLeft = kLeft + kIndent;
    // Held at 0, so that a page narrower than its margins never yields a negative width.
    const int rowWidth = std::max(width() - rowLeft - 10, 0);
    const QFontMetrics metrics(OptionDialogFont());
    // As wide as the text plus the box, and never narrower than the control needs to show it whole.
    const auto textWidth = [&metrics](const QAbstractButton* button) {
        return std::max(metrics.horizontalAdvance(button->text()) + 25, button->sizeHint().width());
    };
    // A number row: the radio button or check box, the field, its spin button and the trailing text.
    const auto numberRow = [&](QAbstractButton* lead, QLineEdit* field, int fieldWidth,
                               COptionSpinButton* spin, QLabel* trailing, int y) {
        const int leadWidth = textWidth(lead);
        lead->setGeometry(rowLeft, y, leadWidth, kRowHeight);
        int x = rowLeft + leadWidth;
        field->setGeometry(x, y, fieldWidth, kRowHeight);
        x += fieldWidth;
        spin->setGeometry(x, y, kSpinWidth, kRowHeight);
        x += kSpinWidth + kFieldGap;
        trailing->setGeometry(x, y, std::max(rowLeft + rowWidth - x, 0), kRowHeight);
    };
    // One zero more than the field's largest number has digits, plus 6, leaves some room around
    // the text: four zeros for 999, five for 9999.
    const int field3 = metrics.horizontalAdvance(QStringLiteral("0000")) + 6;
    const int field4 = metrics.horizontalAdvance(QStringLiteral("00000")) + 6;

    int y = headerBottom + kFirstSectionGap;
    AddSectionLabel(m_pWhenLabel, QRect(kLeft, y, 0, 0), kRowHeight);
    y += kRowHeight + kNotifyRowGap;
    m_pEach->setGeometry(rowLeft, y, rowWidth, kRowHeight);
    y += kRowHeight + kNotifyRowGap;
    numberRow(m_pPeriodic, m_pInterval, field3, m_pIntervalSpin, m_pIntervalText, y);
    y += kRowHeight + kNotifyRowGap;
    m_pNever->setGeometry(rowLeft, y, rowWidth, kRowHeight);
    y += kRowHeight + kNotifyRowGap;
    m_pMinimized->setGeometry(rowLeft, y, rowWidth, kRowHeight);
    y += kRowHeight + kSectionGap;

    AddSectionLabel(m_pHideLabel, QRect(kLeft, y, 0, 0), kRowHeight);
    y += kRowHeight + kNotifyRowGap;
    numberRow(m_pAutoHide, m_pHideTime, field4, m_pHideTimeSpin, m_pHideTimeText, y);
    y += kRowHeight + kSectionGap;

    AddSectionLabel(m_pSoundLabel, QRect(kLeft, y, 0, 0), kRowHeight);
    y += kRowHeight + kNotifyRowGap;
    m_pSounds->setGeometry(rowLeft, y, kSoundListWidth, kRowHeight);
    m_btnPlay.setGeometry(rowLeft + kSoundListWidth + 3, y - 1, kBrowseSize, kBrowseSize);
    m_btnBrowse.setGeometry(rowLeft + kSoundListWidth + 3 + kBrowseSize + 3, y - 1, kBrowseSize, kBrowseSize);
    // The buttons start 1 above the row, so they end at y - 1 + kBrowseSize; the next section is
    // measured from there and not from the list.
    y += kBrowseSize - 1 + kSectionGap;

    AddSectionLabel(m_pContentLabel, QRect(kLeft, y, 0, 0), kRowHeight);
    y += kRowHeight + kNotifyRowGap;
    m_pCounts->setGeometry(rowLeft, y, rowWidth, kRowHeight);
    y += kRowHeight + kNotifyRowGap;
    numberRow(m_pPosts, m_pPostCnt, field3, m_pPostCntSpin, m_pPostCntText, y);
    y += kRowHeight + kSectionGap;

    AddSectionLabel(m_pTransparencyLabel, QRect(kLeft, y, 0, 0), kRowHeight);
    y += kRowHeight + kNotifyRowGap;
    // The 50 kept free holds the gap of 3 and the percentage: a row 300 wide gives a slider of 250
    // and leaves 47 for the text.
    const int sliderWidth = std::max(rowWidth - 50, 0);
    m_pSlider->setGeometry(rowLeft, y, sliderWidth, kSliderHeight);
    const int percentLeft = rowLeft + sliderWidth + kPercentGap;
    m_pPercent->setGeometry(percentLeft, y, std::max(rowLeft + rowWidth - percentLeft, 0), kSliderHeight);
    update();
}
