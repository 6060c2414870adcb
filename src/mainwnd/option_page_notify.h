#pragma once
// COptionNotifyPage: the settings of the new-post pop-up. When it opens, what it lists, when it
// hides itself, which sound it plays (with a test play) and how transparent it is (shown on the
// real pop-up while the slider moves).

#include "controls/skin_button.h"
#include "mainwnd/option_page.h"

#include <QStringList>

#include <functional>
#include <memory>

class IOptionFieldDesktop;
class CLocalProperties;
class COptionSpinButton;
class CWndNotify;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;
class QSoundEffect;

constexpr unsigned IDD_OPTION_NOTIFY = 746;
constexpr int IDC_NOTIFY_HEADER = 1213;
constexpr int IDC_NOTIFY_WHEN_LABEL = 1226;
constexpr int IDC_NOTIFY_EACH = 1233;
constexpr int IDC_NOTIFY_PERIODIC = 1234;
constexpr int IDC_NOTIFY_INTERVAL = 1229;
constexpr int IDC_NOTIFY_INTERVAL_SPIN = 1231;
constexpr int IDC_NOTIFY_INTERVAL_TEXT = 1236;
constexpr int IDC_NOTIFY_NEVER = 1235;
constexpr int IDC_NOTIFY_MINIMIZED = 1242;
constexpr int IDC_NOTIFY_HIDE_LABEL = 1218;
constexpr int IDC_NOTIFY_AUTOHIDE = 1240;
constexpr int IDC_NOTIFY_HIDETIME = 1041;
constexpr int IDC_NOTIFY_HIDETIME_SPIN = 1222;
constexpr int IDC_NOTIFY_HIDETIME_TEXT = 1241;
constexpr int IDC_NOTIFY_SOUND_LABEL = 1219;
constexpr int IDC_NOTIFY_SOUNDS = 1008;
constexpr int IDC_NOTIFY_PLAY = 1232;
constexpr int IDC_NOTIFY_BROWSE = 1217;
constexpr int IDC_NOTIFY_CONTENT_LABEL = 1227;
constexpr int IDC_NOTIFY_COUNTS = 1237;
constexpr int IDC_NOTIFY_POSTS = 1238;
constexpr int IDC_NOTIFY_POSTCNT = 1228;
constexpr int IDC_NOTIFY_POSTCNT_SPIN = 1230;
constexpr int IDC_NOTIFY_POSTCNT_TEXT = 1239;
constexpr int IDC_NOTIFY_TRANSPARENCY_LABEL = 1244;
constexpr int IDC_NOTIFY_TRANSPARENCY = 1245;
constexpr int IDC_NOTIFY_PERCENT = 1246;

// The timer that ends a test play when the sound's time is up.
constexpr platform::UINT kTestSoundTimer = 1;

// The first entry of the sound list: the pop-up plays nothing.
inline const QString kNoSoundItem = QStringLiteral("(No Sound)");

// What the page plays its test sound with.
class NotifySoundPlayer {
public:
    virtual ~NotifySoundPlayer() = default;
    // Starts playing the file without waiting; false when it cannot be played.
    virtual bool Play(const QString& path) = 0;
    virtual void Stop() = 0;
    // Called when a sound that was started turns out unplayable after all.
    void SetFailureHandler(std::function<void()> handler) { m_onFailure = std::move(handler); }

protected:
    void ReportFailure()
    {
        if (m_onFailure)
            m_onFailure();
    }

private:
    std::function<void()> m_onFailure;
};

// Plays on the desktop's sound output.
std::unique_ptr<NotifySoundPlayer> CreateDesktopSoundPlayer();

// Where the program keeps its own sounds (ends with '/').
QString ProgramSoundFolder();

class COptionNotifyPage : public COptionPage {
public:
    // Asks for a file to open, starting at `initial`; "" when the user cancels.
    using FilePicker = std::function<QString(QWidget* parent, const QString& initial)>;

    // The desktop's open-file dialog for a WAVE file.
    static QString PickFile(QWidget* parent, const QString& initial);

    // `notifier` is the pop-up the transparency preview is shown on; it may be null. The sound
    // list starts with the sounds of `programSoundFolder` (the program gives ProgramSoundFolder()).
    // The test sound plays on `player` (the program gives CreateDesktopSoundPlayer()); the browse
    // button asks `pickFile`.
    COptionNotifyPage(CLocalProperties& settings, CWndNotify* notifier, const QString& programSoundFolder,
                      IOptionFieldDesktop& desktop, QWidget* parent,
                      std::unique_ptr<NotifySoundPlayer> player = CreateDesktopSoundPlayer(),
                      FilePicker pickFile = PickFile);
    ~COptionNotifyPage() override;

    bool Apply() override;
    void Load() override;

    // Takes a sound file: true when it is another file than the current one and exists (the play
    // button is then enabled). A missing file leaves the page without a sound file.
    bool SetSoundFile(const QString& path);
    // Fills the sound list: "(No Sound)", the ".wav" files of the program's sound folder and of
    // the current sound's folder, and the file the user picked.
    void ListSounds();

    void OnSoundSelected();
    void OnBrowse();
    void OnPlay();

    QString SoundPath() const { return m_strSoundPath; }
    QString SoundFolder() const { return m_strSoundFolder; }
    QString SoundName() const { return m_strSoundName; }
    bool IsTestPlaying() const { return m_bTestPlaying != 0; }

    QRadioButton* WhenRadio(int value) const;     // 0 each post, 1 periodic, 2 never
    QRadioButton* ContentRadio(int value) const;  // 0 counts per channel, 1 posts
    QLineEdit* IntervalField() const { return m_pInterval; }
    QLineEdit* HideTimeField() const { return m_pHideTime; }
    QLineEdit* PostCountField() const { return m_pPostCnt; }
    COptionSpinButton* IntervalSpin() const { return m_pIntervalSpin; }
    COptionSpinButton* HideTimeSpin() const { return m_pHideTimeSpin; }
    COptionSpinButton* PostCountSpin() const { return m_pPostCntSpin; }
    QCheckBox* MinimizedCheck() const { return m_pMinimized; }
    QCheckBox* AutoHideCheck() const { return m_pAutoHide; }
    QComboBox* SoundList() const { return m_pSounds; }
    CSkinButton* PlayButton() { return &m_btnPlay; }
    CSkinButton* BrowseButton() { return &m_btnBrowse; }
    QSlider* TransparencySlider() const { return m_pSlider; }
    QLabel* PercentText() const { return m_pPercent; }

    const platform::MessageMap* messageMap() const override;

protected:
    bool OnInitDialog() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    platform::LRESULT OnTimer(platform::WPARAM wParam, platform::LPARAM lParam);
    void EndTestSound(bool stopSound);
    void SetPlayImages(bool playing);
    void OnSliderMoved(int position);
    void EndPreview();
    void Layout() override;
    void ShowValues();
    void AddSoundItem(const QString& name, const QString& path);
    void AddFolderSounds(const QString& folder);
    // Sets a field's number to its floor when it lost the focus below it.
    void RaiseFieldToMinimum(QLineEdit* field);

    CLocalProperties& m_settings;
    IOptionFieldDesktop& m_desktop;
    CWndNotify* m_pNotifier;

    QLabel* m_pHeader;
    QLabel* m_pWhenLabel;
    QRadioButton* m_pEach;
    QRadioButton* m_pPeriodic;
    QLineEdit* m_pInterval;
    COptionSpinButton* m_pIntervalSpin;
    QLabel* m_pIntervalText;
    QRadioButton* m_pNever;
    QCheckBox* m_pMinimized;
    QLabel* m_pHideLabel;
    QCheckBox* m_pAutoHide;
    QLineEdit* m_pHideTime;
    COptionSpinButton* m_pHideTimeSpin;
    QLabel* m_pHideTimeText;
    QLabel* m_pSoundLabel;
    QComboBox* m_pSounds;
    CSkinButton m_btnPlay;
    CSkinButton m_btnBrowse;
    QLabel* m_pContentLabel;
    QRadioButton* m_pCounts;
    QRadioButton* m_pPosts;
    QLineEdit* m_pPostCnt;
    COptionSpinButton* m_pPostCntSpin;
    QLabel* m_pPostCntText;
    QLabel* m_pTransparencyLabel;
    QSlider* m_pSlider;
    QLabel* m_pPercent;

    int m_nNotifyType = 0;
    int m_nNotifyAs = 0;
    int m_nPostCnt = 10;
    int m_nInterval = 5;
    int m_nHideTime = 2;
    int m_nTransparent = 0;
    int m_nAutoDisAppear = 0;
    int m_nMinimized = 0;
    QString m_strSoundPath;
    QString m_strSoundFolder;
    QString m_strSoundName;
    QString m_strProgramSoundFolder;
    // The user chose another sound (or none) on this page; only then is the sound stored.
    bool m_bSoundChosen = false;
    int m_bTestPlaying = 0;
    bool m_bShowing = false;
    bool m_bPreviewing = false;
    std::unique_ptr<NotifySoundPlayer> m_player;
    FilePicker m_pickFile;
};
