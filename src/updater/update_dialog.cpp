#include "updater/update_dialog.h"

#include "core/com_registration.h"
#include "core/install_data.h"
#include "core/version_info.h"
#include "updater/about_dialog.h"
#include "updater/crash_log_upload.h"
#include "updater/file_operations.h"
#include "updater/registry_helper.h"
#include "updater/unzipper.h"
#include "updater/update_downloader.h"
#include "updater/update_parts.h"
#include "updater/updater_app.h"
#include "updater/updater_texts.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QTemporaryFile>
#include <QTimerEvent>

using namespace updater_texts;

namespace {

constexpr int kFileBarMaximum = CUpdateDownloader::kProgressSteps;
constexpr int kTotalBarMaximum = 100;
constexpr int kStatusPeriodMs = 100;
constexpr int kAnimationPeriodMs = 350;
constexpr int kFrameCount = 8;
constexpr QPoint kAnimationOrigin(108, 19);
constexpr QSize kFrameSize(184, 46);
constexpr int kAboutCommandFirst = 16;
constexpr int kAboutCommandLast = 31;
constexpr qint64 kSignatureLimit = 256;
constexpr qint64 kListLimit = 4 * 1024 * 1024;

// Dialog units of the dialog's font, in pixels.
constexpr double kUnit = 1.5;
QRect Units(int x, int y, int w, int h)
{
    return QRect(qRound(x * kUnit), qRound(y * kUnit), qRound(w * kUnit), qRound(h * kUnit));
}

bool IsArchiveName(const QString& name)
{
    return name.size() > 3 && name.right(3).compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0;
}

bool IsLibraryPath(const QString& path)
{
    const QString lower = path.toLower();
    return lower.endsWith(QLatin1String("dll")) || lower.endsWith(QLatin1String("ocx")) ||
           lower.endsWith(QLatin1String(".so"));
}

QString LocalPathOf(const QString& name)
{
    QString local = name;
    local.replace(QLatin1Char('!'), QLatin1Char(' '));
    local.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return local;
}

QString ReasonOf(const CUpdateDownloader& downloader)
{
    switch (downloader.LastFailure()) {
        case DownloadFailure::BadStatus:
            return kReasonStatus.arg(downloader.LastStatus());
        case DownloadFailure::TooLarge:
            return kReasonTooLarge;
        case DownloadFailure::Short:
            return kReasonShort;
        case DownloadFailure::Mismatch:
            return kReasonMismatch;
        case DownloadFailure::WriteFailed:
            return kReasonWrite;
        case DownloadFailure::Stopped:
            return kReasonStopped;
        case DownloadFailure::None:
        case DownloadFailure::NotReached:
            break;
    }
    return kReasonNotReached;
}

QString WithSlash(const QString& folder)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    QString path = folder;
    if (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path + QLatin1Char('/');
}

}  // namespace

CKWVelgradeDlg::CKWVelgradeDlg(CVEXOUApp& app, QWidget* parent) : QDialog(parent), app_(app)
{
    setWindowTitle(QStringLiteral("Vexo Version Checking"));
    setFixedSize(Units(0, 0, 227, 111).size());
    status_ = new QLabel(QStringLiteral("파일을\r\n다운로드중..."), this);
    status_->setGeometry(Units(7, 57, 213, 19));
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    fileBar_ = new QProgressBar(this);
    fileBar_->setGeometry(Units(7, 81, 213, 10));
    fileBar_->setTextVisible(false);
    totalBar_ = new QProgressBar(this);
    totalBar_->setGeometry(Units(7, 94, 213, 10));
    totalBar_->setTextVisible(false);
}

CKWVelgradeDlg::~CKWVelgradeDlg()
{
    stop_ = true;
    if (worker_.joinable())
        worker_.join();
}

void CKWVelgradeDlg::Start()
{
    frames_ = MakeAnimationFrames();
    frameIndex_ = 0;
    animationTimer_ = startTimer(kAnimationPeriodMs);
    statusTimer_ = startTimer(kStatusPeriodMs);
    SetStatusText(kDialogStart);
    fileBar_->setRange(0, kFileBarMaximum);
    fileBar_->setValue(0);
    totalBar_->setRange(0, kTotalBarMaximum);
    totalBar_->setValue(0);
    RunUpdate();
}

void CKWVelgradeDlg::SetStatusText(const QString& text)
{
    app_.SetStatusText(text);
}

std::vector<QImage> CKWVelgradeDlg::MakeAnimationFrames()
{
    // Seven pictures of a light running along a row of dots; the last one is shown twice.
    std::vector<QImage> frames;
    for (int i = 0; i < kFrameCount; ++i) {
        const int lit = std::min(i, kFrameCount - 2);
        QImage frame(kFrameSize, QImage::Format_RGB32);
        frame.fill(QColor(0xF4, 0xF6, 0xFA));
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int dot = 0; dot < kFrameCount - 1; ++dot) {
            const QColor colour = dot == lit ? QColor(0x2B, 0x6C, 0xD4) : QColor(0xC5, 0xCF, 0xDE);
            painter.setBrush(colour);
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QPoint(20 + dot * 24, 23), dot == lit ? 8 : 6, dot == lit ? 8 : 6);
        }
        frames.push_back(frame);
    }
    return frames;
}

void CKWVelgradeDlg::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == statusTimer_) {
        status_->setText(app_.StatusText());
        if (app_.Context().done.load()) {
            killTimer(statusTimer_);
            statusTimer_ = 0;
            LaunchAndClose();
        }
        return;
    }
    if (event->timerId() == animationTimer_) {
        ++frameIndex_;
        if (frameIndex_ < 0 || frameIndex_ >= kFrameCount)
            frameIndex_ = 0;
        update(QRect(kAnimationOrigin, kFrameSize));
        return;
    }
    QDialog::timerEvent(event);
}

void CKWVelgradeDlg::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    if (frames_.empty())
        return;
    const int index = frameIndex_ >= 0 && frameIndex_ < kFrameCount ? frameIndex_ : 0;
    QPainter painter(this);
    painter.drawImage(kAnimationOrigin, frames_[static_cast<size_t>(index)]);
}

void CKWVelgradeDlg::closeEvent(QCloseEvent* event)
{
    event->accept();
    Cancel();
}

void CKWVelgradeDlg::reject()
{
    Cancel();
}

void CKWVelgradeDlg::Cancel()
{
    if (closed_)
        return;
    // The user closed the dialog: the update ends at its next step (a transfer or an unpacking
    // stops at once, a file being put in place is finished or taken back) and the installed
    // program starts, as after a failed update.
    stop_ = true;
    if (worker_.joinable())
        worker_.join();
    if (app_.Context().done.load()) {
        LaunchAndClose();
        return;
    }
    if (shown_ && !app_.Context().mainProgramRunning)
        LaunchMainProgram();
    CloseDialog();
}

void CKWVelgradeDlg::contextMenuEvent(QContextMenuEvent* event)
{
    // Stands in for the window menu's extra item.
    QMenu menu(this);
    QAction* about = menu.addAction(QStringLiteral("KWVelgrade 정보(&A)..."));
    if (menu.exec(event->globalPos()) == about)
        OnSysCommand(kAboutCommandFirst);
}

void CKWVelgradeDlg::OnSysCommand(int id)
{
    if (id >= kAboutCommandFirst && id <= kAboutCommandLast) {
        CAboutDlg about(this);
        about.exec();
    }
}

void CKWVelgradeDlg::ShowDialog()
{
    shown_ = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
}

void CKWVelgradeDlg::CloseDialog()
{
    if (closed_)
        return;
    closed_ = true;
    if (statusTimer_ != 0)
        killTimer(statusTimer_);
    if (animationTimer_ != 0)
        killTimer(animationTimer_);
    statusTimer_ = animationTimer_ = 0;
    hide();
    emit closed();
}

void CKWVelgradeDlg::PostClose()
{
    QMetaObject::invokeMethod(
        this, [this] { CloseDialog(); }, Qt::QueuedConnection);
}

void CKWVelgradeDlg::PostFailure(const QString& message, MessageIcon icon)
{
    QMetaObject::invokeMethod(
        this,
        [this, message, icon] {
            if (closed_)
                return;  // the user ended the run, and the program started then
            // The reader comes up as it was before the update; the message does not hold it back.
            if (!app_.Context().mainProgramRunning)
                LaunchMainProgram();
            app_.Environment().prompts->ShowMessage(message, icon);
            CloseDialog();
        },
        Qt::QueuedConnection);
}

void CKWVelgradeDlg::PostBars(int file, int total)
{
    QMetaObject::invokeMethod(
        this,
        [this, file, total] {
            fileBar_->setValue(std::min(file, fileBar_->maximum()));
            totalBar_->setValue(std::min(total, totalBar_->maximum()));
        },
        Qt::QueuedConnection);
}

void CKWVelgradeDlg::PostTotalRange(int maximum)
{
    QMetaObject::invokeMethod(
        this,
        [this, maximum] {
            totalBar_->setRange(0, maximum);
            totalBar_->setValue(0);
        },
        Qt::QueuedConnection);
}

void CKWVelgradeDlg::MarkVerified(const QString& path)
{
    std::lock_guard<std::mutex> guard(verifiedMutex_);
    verified_.insert(QFileInfo(path).absoluteFilePath());
}

bool CKWVelgradeDlg::IsVerified(const QString& path) const
{
    std::lock_guard<std::mutex> guard(verifiedMutex_);
    return verified_.contains(QFileInfo(path).absoluteFilePath());
}

void CKWVelgradeDlg::ReadInstallData()
{
    // Only what the program (or its installer) recorded counts: the service's configuration is
    // unsigned and never says where the installation is or what it holds.
    CUpdateContext& context = app_.Context();
    context.installDataMissing = true;
    QString value;
    if (!CRegistryHelper::Read(install_data::kKey, install_data::kInstallPath, value, 2) || value.isEmpty() ||
        !QFileInfo::exists(value))
        return;
    context.installValue = value;
    QString mainPath;
    if (!CRegistryHelper::Read(install_data::kKey, install_data::kMainPath, mainPath, 2) ||
        mainPath.isEmpty())
        return;
    context.mainPath = WithSlash(mainPath);
    if (!QFileInfo(context.mainPath + kMainProgramFile).isFile())
        return;
    QString version;
    if (!CRegistryHelper::Read(install_data::kKey, install_data::kAppVersion, version, 2) ||
        version.isEmpty())
        return;
    // No list may take the installation below the program it holds, whatever the record says:
    // the record can lag a program put in place by other means.
    const QString installed = ProgramFileVersion(context.mainPath + kMainProgramFile);
    if (!installed.isEmpty() &&
        CUpdateFileList::ParseVersion(installed) > CUpdateFileList::ParseVersion(version))
        version = installed;
    context.appVersion = version;
    context.installDataMissing = false;
}

void CKWVelgradeDlg::RunUpdate()
{
    CUpdateContext& context = app_.Context();
    const UpdaterEnvironment& environment = app_.Environment();
    UpdaterPrompts& prompts = *environment.prompts;
    ReadInstallData();
    if (!context.installDataMissing) {
        // What a run that was killed left in the installation goes now; while another run updates
        // it, this one leaves it alone.
        installLock_ = std::make_unique<CInstallationLock>(context.mainPath);
        if (installLock_->GetState() == CInstallationLock::State::Held)
            SweepUpdateParts(context.mainPath);
    }
    const bool otherRunUpdates =
        installLock_ != nullptr && installLock_->GetState() == CInstallationLock::State::Busy;
    // Without the service's configuration, without an installation the updater can recognise, or
    // while another run updates it, nothing is updated: the program starts as it is, without a
    // word.
    if (app_.ConfigFailed() || context.installDataMissing || otherRunUpdates) {
        context.done = true;
        return;
    }
    context.mainProgramRunning =
        environment.mainProgramRunning != nullptr && environment.mainProgramRunning(MainProgramFile());
    DeleteOldUpdater();
    SetStatusText(kResettingList);
    fileList_.Reset();
    // A list that cannot be had or trusted updates nothing; the program starts as it is and then
    // the user learns why nothing was updated.
    const bool listFailed = !FetchUpdateList();
    if (listHeader_.checkUp == 1 || listHeader_.checkUp == 2) {
        SetStatusText(listHeader_.checkUp == 1 ? kRegularMaintenance : kTemporaryMaintenance);
        fileBar_->setValue(kFileBarMaximum);
        totalBar_->setValue(kTotalBarMaximum);
        prompts.ShowNotice(listHeader_.checkUpNotice);
        CloseDialog();
        return;
    }
    if (context.majorUpdate) {
        ShowDialog();
        StartWorker();
        return;
    }
    if (fileList_.count == 0) {
        UploadCrashLogs(environment.logFolder, environment.settings.crashLogHost,
                        environment.settings.crashLogPort, context.crashLogPath, app_.LogInCheck(), &stop_);
        SetStatusText(kConnecting);
        fileBar_->setValue(kFileBarMaximum);
        totalBar_->setValue(kTotalBarMaximum);
        LaunchAndClose();
        if (listFailed)
            prompts.ShowMessage(kListFailed, MessageIcon::Exclamation);
        return;
    }
    ShowDialog();
    if (context.mainProgramRunning) {
        prompts.ShowMessage(kMainProgramRunning, MessageIcon::Exclamation);
        CloseDialog();
        return;
    }
    StartWorker();
}

bool CKWVelgradeDlg::FetchUpdateList()
{
    CUpdateContext& context = app_.Context();
    const UpdaterEnvironment& environment = app_.Environment();
    SetStatusText(kReadingList);
    const QString listFile = environment.tempFolder + kUpdateListTemp;
    // The program's start waits on the list and its signature: each request has a deadline within
    // the whole check's, and a list larger than any real one ends its transfer as soon as it
    // passes the size.
    const int listDeadlineMs = app_.LogInCheck().NextRequestMs();
    CUpdateDownloader downloader(&stop_, listDeadlineMs);
    if (listDeadlineMs == 0 ||
        downloader.Download(context.serviceHost, environment.settings.servicePort, context.updateListPath,
                            listFile, kListLimit) != DownloadResult::Written) {
        qDebug("Get UpdateList File.. failed..");
        return false;
    }
    QFile file(listFile);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug("[%s] file open failed..", qPrintable(listFile));
        return false;
    }
    const QByteArray text = file.readAll();
    file.close();
    if (text.isEmpty()) {
        qDebug("[%s] file Read failed..", qPrintable(listFile));
        return false;
    }
    QByteArray signature;
    const int signatureDeadlineMs = app_.LogInCheck().NextRequestMs();
    CUpdateDownloader signatureDownloader(&stop_, signatureDeadlineMs);
    if (signatureDeadlineMs == 0 ||
        !signatureDownloader.FetchBytes(context.serviceHost, environment.settings.servicePort,
                                        context.updateListPath + kSignatureSuffix, signature,
                                        kSignatureLimit) ||
        !environment.verifier.Verify(text, signature)) {
        qDebug("Update List signature is not valid..");
        return false;
    }
    bool selfUpdate = false;
    bool majorUpdate = false;
    UpdateListHeader header;
    const ListVerdict verdict =
        ParseUpdateList(text, context.appVersion, fileList_, header, selfUpdate, majorUpdate);
    if (verdict == ListVerdict::Older) {
        qDebug("Update List is older than the installed version..");
        return false;
    }
    if (verdict != ListVerdict::Valid) {
        qDebug("Update List file is invalid file..");
        return false;
    }
    listHeader_ = header;
    context.selfUpdate = context.selfUpdate || selfUpdate;
    context.majorUpdate = context.majorUpdate || majorUpdate;
    QFile::remove(listFile);
    SetStatusText(kPreparing.arg(fileList_.count));
    return true;
}

void CKWVelgradeDlg::DeleteOldUpdater()
{
    const QString& mainPath = app_.Context().mainPath;
    if (!mainPath.isEmpty())
        QFile::remove(mainPath + kOldUpdaterFile);
}

bool CKWVelgradeDlg::SwapUpdaterFiles()
{
    const QString& mainPath = app_.Context().mainPath;
    const QString current = mainPath + kUpdaterFile;
    const QString fresh = mainPath + kNewUpdaterListName;
    // One rename puts the new updater over the old one, so the folder holds a whole updater at
    // every moment: the old one until the rename, the new one after it. This run goes on from the
    // old file, which the system keeps until the run ends.
    if (!ReplaceFile(fresh, current)) {
        QFile::remove(fresh);
        return false;
    }
    MarkVerified(current);
    return true;
}

bool CKWVelgradeDlg::WriteAppVersion()
{
    return CRegistryHelper::Write(install_data::kKey, install_data::kAppVersion, fileList_.newestVersion, 2);
}

void CKWVelgradeDlg::StartWorker()
{
    try {
        worker_ = std::thread([this] { Work(); });
    } catch (...) {
        app_.Environment().prompts->ShowMessage(kThreadFailed, MessageIcon::Exclamation);
        CloseDialog();
    }
}

void CKWVelgradeDlg::FailFile(const QString& name, const QString& reason)
{
    SetStatusText(kDownloadFailed.arg(name));
    qDebug("진행 도중에 오류가 발생하여 다시시도 합니다.");
    PostFailure(kFileFailed.arg(name, reason), MessageIcon::Stop);
}

bool CKWVelgradeDlg::UnpackArchive(const QString& archive, const QString& folder, const QString& listName)
{
    CUnzipper unzipper(CUnzipper::kLargestTotal);
    unzipper.SetStopFlag(&stop_);
    if (!unzipper.OpenZip(archive)) {
        QFile::remove(archive);
        PostFailure(kArchiveUnsupportedOpen.arg(listName), MessageIcon::Stop);
        return false;
    }
    int code = 0;
    const bool unpacked = unzipper.UnzipTo(folder, code, false);
    unzipper.CloseZip();
    QFile::remove(archive);
    if (!unpacked) {
        QString message;
        switch (code) {
            case 2:
            case 6:
            case 7:
                message = kCannotMakeFolder;
                break;
            case 8:
            case 11:
                message = kCannotMakeFile;
                break;
            default:  // 1, 3, 4, 9 and an entry that could not be read, failed its checksum or was too large
                message = kArchiveDamaged.arg(listName);
                break;
        }
        PostFailure(message, MessageIcon::Stop);
        return false;
    }
    // Libraries are registered from exactly the files this archive wrote (and whose archive the
    // signed list bound), never from a path formed some other way.
    for (const QString& path : unzipper.WrittenFiles()) {
        MarkVerified(path);
        if (IsLibraryPath(path))
            RegisterComDll(path);
    }
    return true;
}

bool CKWVelgradeDlg::HandleName(const QString& name, int index)
{
    CUpdateContext& context = app_.Context();
    const UpdaterEnvironment& environment = app_.Environment();
    const QString unmarked = UnmarkedName(name);
    const int totalBase = index * kFileBarMaximum;
    if (!IsSafeRelativeName(unmarked))
        return true;  // never reached: the list passes such names over
    if (name.startsWith(QLatin1Char('-'))) {
        SetStatusText(kDeletingFile.arg(unmarked));
        const QString target = context.mainPath + LocalPathOf(unmarked);
        if (!QFileInfo(target).isDir())
            QFile::remove(target);
        PostBars(kFileBarMaximum, totalBase + kFileBarMaximum);
        return true;
    }
    if (name.startsWith(QLatin1Char('='))) {
        SetStatusText(kDeletingFolder.arg(unmarked));
        DeleteFolderTree(context.mainPath + LocalPathOf(unmarked));
        PostBars(kFileBarMaximum, totalBase + kFileBarMaximum);
        return true;
    }
    SetStatusText(kDownloading.arg(name));
    const QString target = context.mainPath + LocalPathOf(name);
    const QString folder = QFileInfo(target).path();
    // The file streams into a part file in the program folder and is checked against the signed
    // list as it comes; its own folders are made only once it proved right.
    CUpdateDownloader downloader(&stop_);
    const QString fetched =
        downloader.FetchBound(context.serviceHost, environment.settings.servicePort,
                              context.updateSubPath + name, context.mainPath, fileList_.BindingOf(name),
                              [this, totalBase](int position) { PostBars(position, totalBase + position); });
    if (fetched.isEmpty()) {
        FailFile(name, ReasonOf(downloader));
        return false;
    }
    QStringList createdFolders;
    if (!CreateDirectoryChain(folder, &createdFolders)) {
        QFile::remove(fetched);
        RemoveCreatedFolders(createdFolders);
        FailFile(name, kReasonWrite);
        return false;
    }
    if (IsArchiveName(name)) {
        SetStatusText(kUnpacking.arg(name));
        if (UnpackArchive(fetched, folder, name))
            return true;
        RemoveCreatedFolders(createdFolders);  // an archive that failed leaves nothing behind
        return false;
    }
    MakeWritable(target);
    // The new file keeps the old one's permissions; a new program file may be run.
    QFileDevice::Permissions permissions =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const QFileInfo old(target);
    if (old.exists())
        permissions = old.permissions() | QFileDevice::WriteOwner;
    else if (!old.fileName().contains(QLatin1Char('.')) ||
             old.fileName().compare(kNewUpdaterListName, Qt::CaseInsensitive) == 0)
        permissions |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    QFile::setPermissions(fetched, permissions);
    if (QFileInfo(target).isDir() || !ReplaceFile(fetched, target)) {
        QFile::remove(fetched);
        RemoveCreatedFolders(createdFolders);
        FailFile(name, kReasonWrite);
        return false;
    }
    MarkVerified(target);
    return true;
}

bool CKWVelgradeDlg::FetchInstaller()
{
    CUpdateContext& context = app_.Context();
    const UpdaterEnvironment& environment = app_.Environment();
    // The installer is the list's last name: reading stopped after it.
    const QString name = fileList_.names.value(fileList_.names.size() - 1);
    SetStatusText(kDownloading.arg(name));
    const QString installer = environment.tempFolder + kInstallerTemp;
    CUpdateDownloader downloader(&stop_);
    const QString fetched = environment.tempFolder.isEmpty()
                                ? QString()
                                : downloader.FetchBound(context.serviceHost, environment.settings.servicePort,
                                                        context.updateSubPath + name, environment.tempFolder,
                                                        fileList_.BindingOf(name), [this](int position) {
                                                            PostBars(position, position);
                                                        });
    if (fetched.isEmpty()) {
        FailFile(name, ReasonOf(downloader));
        return false;
    }
    if (!ReplaceFile(fetched, installer)) {
        QFile::remove(fetched);
        FailFile(name, kReasonWrite);
        return false;
    }
    QFile::setPermissions(installer,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    MarkVerified(installer);
    return true;
}

void CKWVelgradeDlg::Work()
{
    CUpdateContext& context = app_.Context();
    const UpdaterEnvironment& environment = app_.Environment();
    if (context.majorUpdate) {
        PostTotalRange(kFileBarMaximum);
        if (FetchInstaller())
            context.done = true;
        return;
    }
    if (context.uploadCrashLogs)
        UploadCrashLogs(environment.logFolder, environment.settings.crashLogHost,
                        environment.settings.crashLogPort, context.crashLogPath,
                        CheckDeadline(environment.settings.checkTimeoutMs, 0), &stop_);
    const QStringList names = fileList_.names;
    PostTotalRange(kFileBarMaximum * std::max<qsizetype>(1, names.size()));
    for (int i = 0; i < names.size(); ++i) {
        if (stop_)
            return;
        if (!HandleName(names[i], i))
            return;  // no done flag: the failure started the program as it was
        if (UnmarkedName(names[i]).compare(kNewUpdaterListName, Qt::CaseInsensitive) == 0) {
            if (!SwapUpdaterFiles()) {
                qDebug("SelfUpdate Rename failed.");
                // The version is recorded only when the whole list was handled.
                if (i == names.size() - 1)
                    WriteAppVersion();
                context.selfRenameFailed = true;
                context.done = true;
                return;
            }
        }
    }
    WriteAppVersion();
    SetStatusText(kFinished);
    context.done = true;
}

QString CKWVelgradeDlg::MainProgramFile() const
{
    // The recorded installation's program; without one, the program beside the updater.
    const QString& mainPath = app_.Context().mainPath;
    if (!mainPath.isEmpty() && QFileInfo(mainPath + kMainProgramFile).isFile())
        return mainPath + kMainProgramFile;
    return app_.Environment().programFolder + kMainProgramFile;
}

QStringList CKWVelgradeDlg::LaunchArguments() const
{
    // Started without an argument (the log-in entry), the next program gets none either: the
    // updater refuses an empty one.
    const QString& argument = app_.Context().launchArgument;
    return argument.isEmpty() ? QStringList() : QStringList{argument};
}

bool CKWVelgradeDlg::LaunchMainProgram()
{
    const UpdaterEnvironment& environment = app_.Environment();
    const QString program = MainProgramFile();
    QString errorText;
    if (environment.launcher->Launch(program, LaunchArguments(), QFileInfo(program).path() + QLatin1Char('/'),
                                     errorText))
        return true;
    environment.prompts->ShowMessage(errorText, MessageIcon::Information, kLaunchErrorTitle);
    return false;
}

bool CKWVelgradeDlg::LaunchAndClose()
{
    CUpdateContext& context = app_.Context();
    const UpdaterEnvironment& environment = app_.Environment();
    QString program;
    if (context.majorUpdate)
        program = environment.tempFolder + kInstallerTemp;
    else if (context.selfUpdate && !context.selfRenameFailed)
        program = context.mainPath + kUpdaterFile;
    // Otherwise the program starts; so it does when a new updater could not be put in place, and
    // the updater that ran stays for the next log-in.

    // The run is over in the installation: a new updater started now takes its lock.
    if (installLock_)
        installLock_->Release();
    bool started = false;
    if (program.isEmpty()) {
        started = LaunchMainProgram();
    } else if (!IsVerified(program)) {
        // Only what this run fetched and checked against the signed list is started from here.
        SetStatusText(kDownloadFailed.arg(QFileInfo(program).fileName()));
        const QString message = kFileFailed.arg(QFileInfo(program).fileName(), kReasonNotFetched);
        LaunchMainProgram();
        environment.prompts->ShowMessage(message, MessageIcon::Stop);
    } else {
        QString errorText;
        const QString folder = context.majorUpdate ? environment.tempFolder : context.mainPath;
        started = environment.launcher->Launch(program, LaunchArguments(), folder, errorText);
        if (!started) {
            environment.prompts->ShowMessage(errorText, MessageIcon::Information, kLaunchErrorTitle);
        } else if (context.majorUpdate) {
            app_.SetLaunchedFromTempFolder();
            // The installer puts the release in place: the next log-in must not fetch and run it
            // again.
            WriteAppVersion();
        }
    }
    CloseDialog();
    return started;
}
