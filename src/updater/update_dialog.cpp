#include "updater/update_dialog.h"

#include "core/com_registration.h"
#include "updater/about_dialog.h"
#include "updater/crash_log_upload.h"
#include "updater/file_operations.h"
#include "updater/registry_helper.h"
#include "updater/unzipper.h"
#include "updater/update_downloader.h"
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
    CUpdateContext& context = app_.Context();
    if (app_.ConfigFailed()) {
        QString mainPath;
        if (CRegistryHelper::Read(QStringLiteral("Software\\Halvik\\VEXO\\Main"), QStringLiteral("MainPath"),
                                  mainPath, 2) &&
            !mainPath.isEmpty()) {
            context.mainPath = WithSlash(mainPath);
            return;
        }
    }
    const int hive = context.registryHive;
    QString value;
    if (context.registryPath.isEmpty() || context.registryKey.isEmpty() ||
        !CRegistryHelper::Read(context.registryPath, context.registryKey, value, hive) || value.isEmpty() ||
        !QFileInfo::exists(value)) {
        context.majorUpdate = true;
        return;
    }
    context.installValue = value;
    QString mainPath;
    if (!CRegistryHelper::Read(context.registryPath, QStringLiteral("MainPath"), mainPath, hive) ||
        mainPath.isEmpty()) {
        context.majorUpdate = true;
        return;
    }
    context.mainPath = WithSlash(mainPath);
    if (!QFileInfo(context.mainPath + kMainProgramFile).isFile()) {
        context.majorUpdate = true;
        return;
    }
    QString version;
    if (!CRegistryHelper::Read(context.registryPath, QStringLiteral("AppVersion"), version, hive) ||
        version.isEmpty()) {
        context.majorUpdate = true;
        return;
    }
    context.appVersion = version;
}

void CKWVelgradeDlg::RunUpdate()
{
    CUpdateContext& context = app_.Context();
    UpdaterPrompts& prompts = *app_.Environment().prompts;
    if (context.checkUpState == 1 || context.checkUpState == 2) {
        SetStatusText(context.checkUpState == 1 ? kRegularMaintenance : kTemporaryMaintenance);
        fileBar_->setValue(kFileBarMaximum);
        totalBar_->setValue(kTotalBarMaximum);
        prompts.ShowNotice(context.checkUpNotice);
        CloseDialog();
        return;
    }
    ReadInstallData();
    if (app_.ConfigFailed()) {
        context.done = true;
        return;
    }
    if (context.majorUpdate) {
        ShowDialog();
        StartWorker();
        return;
    }
    DeleteOldUpdater();
    SetStatusText(kResettingList);
    fileList_.Reset();
    if (!FetchUpdateList()) {
        prompts.ShowMessage(kListFailed, MessageIcon::Exclamation);
        CloseDialog();
    }
    if (context.majorUpdate) {
        ShowDialog();
        StartWorker();
        return;
    }
    if (fileList_.count == 0) {
        const UpdaterEnvironment& environment = app_.Environment();
        UploadCrashLogs(environment.logFolder, context.crashLogHost, environment.settings.crashLogPort,
                        context.crashLogPath, &stop_);
        SetStatusText(kConnecting);
        fileBar_->setValue(kFileBarMaximum);
        totalBar_->setValue(kTotalBarMaximum);
        LaunchAndClose();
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
    CUpdateDownloader downloader(&stop_);
    if (downloader.Download(context.serviceHost, environment.settings.servicePort, context.updateListPath,
                            listFile) != DownloadResult::Written) {
        qDebug("Get UpdateList File.. failed..");
        return false;
    }
    QByteArray signature;
    QFile file(listFile);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kListLimit) {
        qDebug("[%s] file open failed..", qPrintable(listFile));
        return false;
    }
    const QByteArray text = file.readAll();
    file.close();
    if (text.isEmpty()) {
        qDebug("[%s] file Read failed..", qPrintable(listFile));
        return false;
    }
    if (!downloader.FetchBytes(context.serviceHost, environment.settings.servicePort,
                               context.updateListPath + kSignatureSuffix, signature, kSignatureLimit) ||
        !environment.verifier.Verify(text, signature)) {
        qDebug("Update List signature is not valid..");
        return false;
    }
    bool selfUpdate = false;
    bool majorUpdate = false;
    if (!ParseUpdateList(text, context.appVersion, fileList_, selfUpdate, majorUpdate)) {
        qDebug("Update List file is invalid file..");
        return false;
    }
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
    const QString old = mainPath + kOldUpdaterFile;
    const QString fresh = mainPath + kNewUpdaterListName;
    if (QFileInfo::exists(current) && !ReplaceFile(current, old))
        return false;
    if (!ReplaceFile(fresh, current)) {
        ReplaceFile(old, current);
        return false;
    }
    MarkVerified(current);
    return true;
}

bool CKWVelgradeDlg::WriteAppVersion()
{
    const CUpdateContext& context = app_.Context();
    if (context.registryPath.isEmpty())
        return false;
    return CRegistryHelper::Write(context.registryPath, QStringLiteral("AppVersion"), fileList_.newestVersion,
                                  context.registryHive);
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

void CKWVelgradeDlg::FailDownload(const QString& name)
{
    SetStatusText(kDownloadFailed.arg(name));
    qDebug("진행 도중에 오류가 발생하여 다시시도 합니다.");
    PostClose();
}

QString CKWVelgradeDlg::FetchVerified(const QString& remotePath, const QString& targetFolder, int totalBase)
{
    const UpdaterEnvironment& environment = app_.Environment();
    const CUpdateContext& context = app_.Context();
    if (!CreateDirectoryChain(targetFolder))
        return {};
    QTemporaryFile part(WithSlash(targetFolder) + QStringLiteral(".vexou-part-XXXXXX"));
    if (!part.open())
        return {};
    part.close();
    CUpdateDownloader downloader(&stop_);
    const DownloadResult result = downloader.Download(
        context.serviceHost, environment.settings.servicePort, remotePath, part.fileName(),
        [this, totalBase](int position) { PostBars(position, totalBase + position); });
    QByteArray signature;
    if (result != DownloadResult::Written ||
        !downloader.FetchBytes(context.serviceHost, environment.settings.servicePort,
                               remotePath + kSignatureSuffix, signature, kSignatureLimit) ||
        !environment.verifier.VerifyFile(part.fileName(), signature))
        return {};
    part.setAutoRemove(false);
    return part.fileName();
}

bool CKWVelgradeDlg::UnpackArchive(const QString& archive, const QString& folder, const QString& listName)
{
    CUnzipper unzipper;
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
            default:  // 1, 3, 4, 9 and an entry that could not be read or failed its checksum
                message = kArchiveDamaged.arg(listName);
                break;
        }
        PostFailure(message, MessageIcon::Stop);
        return false;
    }
    // Libraries are registered from exactly the files this archive wrote (and whose archive was
    // verified), never from a path formed some other way.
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
    MakeWritable(target);
    const QString fetched = FetchVerified(context.updateSubPath + name, folder, totalBase);
    if (fetched.isEmpty()) {
        FailDownload(name);
        return false;
    }
    if (IsArchiveName(name)) {
        SetStatusText(kUnpacking.arg(name));
        return UnpackArchive(fetched, folder, name);
    }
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
        FailDownload(name);
        return false;
    }
    MarkVerified(target);
    return true;
}

void CKWVelgradeDlg::Work()
{
    CUpdateContext& context = app_.Context();
    const UpdaterEnvironment& environment = app_.Environment();
    if (context.majorUpdate) {
        PostTotalRange(kFileBarMaximum);
        const QString installer = environment.tempFolder + kInstallerTemp;
        const QString fetched = FetchVerified(context.installerPath, environment.tempFolder, 0);
        if (fetched.isEmpty() || !ReplaceFile(fetched, installer)) {
            QFile::remove(fetched);
            FailDownload(context.installerPath);
            return;
        }
        QFile::setPermissions(installer,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        MarkVerified(installer);
        context.done = true;
        return;
    }
    if (context.uploadCrashLogs)
        UploadCrashLogs(environment.logFolder, context.crashLogHost, environment.settings.crashLogPort,
                        context.crashLogPath, &stop_);
    const QStringList names = fileList_.names;
    PostTotalRange(kFileBarMaximum * std::max<qsizetype>(1, names.size()));
    for (int i = 0; i < names.size(); ++i) {
        if (stop_)
            return;
        if (!HandleName(names[i], i))
            return;  // no done flag: nothing is started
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

bool CKWVelgradeDlg::LaunchAndClose()
{
    CUpdateContext& context = app_.Context();
    const UpdaterEnvironment& environment = app_.Environment();
    const QString& argument = context.launchArgument;
    QString program;
    QStringList arguments{argument};
    bool mustBeVerified = false;
    QString folder = context.mainPath;
    if (context.majorUpdate) {
        program = environment.tempFolder + kInstallerTemp;
        mustBeVerified = true;
        if (folder.isEmpty())
            folder = environment.tempFolder;
    } else if (context.selfUpdate && context.selfRenameFailed) {
        program = context.mainPath + kFallbackUpdaterFile;
    } else if (context.selfUpdate) {
        program = context.mainPath + kUpdaterFile;
        mustBeVerified = true;
    } else {
        program = context.mainPath + kMainProgramFile;
        if (argument.isEmpty())
            arguments.clear();
    }
    bool started = false;
    if (mustBeVerified && !IsVerified(program)) {
        // Only what this run fetched and verified is started from here.
        SetStatusText(kDownloadFailed.arg(QFileInfo(program).fileName()));
        environment.prompts->ShowMessage(
            QStringLiteral("%1\n이번 업데이트에서 받아 확인한 파일이 아니므로 실행하지 않습니다.")
                .arg(program),
            MessageIcon::Information, kLaunchErrorTitle);
    } else {
        QString errorText;
        started = environment.launcher->Launch(program, arguments, folder, errorText);
        if (!started)
            environment.prompts->ShowMessage(errorText, MessageIcon::Information, kLaunchErrorTitle);
        else if (context.majorUpdate)
            app_.SetLaunchedFromTempFolder();
    }
    CloseDialog();
    return started;
}
