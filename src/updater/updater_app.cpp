/*
 * Runs one update session, from the launch check to the closed dialog, and puts the session's
 * messages and pages on the screen. InitInstance checks the arguments, fetches the global and then
 * the program configuration, and blocks in an event loop until the dialog reports that it has
 * closed. The order of the fetches matters, because the second request takes its host and path
 * from the context after the global text has been read into it. Both draw on one time budget, and
 * a failed fetch is only recorded, so the dialog opens all the same.
 */
#include "updater/updater_app.h"

#include "updater/notice_dialog.h"
#include "updater/update_dialog.h"
#include "updater/update_downloader.h"
#include "updater/updater_texts.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QUrl>

using namespace updater_texts;

namespace {
// 1,048,576 bytes, the size limit for either configuration file.
constexpr qint64 kLargestConfig = 1024 * 1024;
}

void WidgetPrompts::ShowMessage(const QString& text, MessageIcon icon, const QString& title)
{
    // Also traced, so what the user was told can be read after a run nobody watched.
    qInfo("message: %s", qUtf8Printable(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    QMessageBox box;
    box.setWindowTitle(title.isEmpty() ? QCoreApplication::applicationName() : title);
    box.setText(text);
    box.setIcon(icon == MessageIcon::Stop          ? QMessageBox::Critical
                : icon == MessageIcon::Information ? QMessageBox::Information
                                                   : QMessageBox::Warning);
    box.exec();
}

void WidgetPrompts::ShowNotice(const QString& address)
{
    qInfo("notice: %s", qUtf8Printable(address));
    CNoticeDlg notice(address);
    notice.exec();
}

void WidgetPrompts::OpenHomePage(const QString& address)
{
    QDesktopServices::openUrl(QUrl(address));
}

// With the default timeout of 5000 ms the two figures are 5000 ms for a request and 7500 ms for
// the whole check.
CVEXOUApp::CVEXOUApp(const UpdaterEnvironment& environment)
    : environment_(environment),
      logInCheck_(environment.settings.checkTimeoutMs, environment.settings.CheckTotalMs()),
      context_(std::make_unique<CUpdateContext>())
{
}

CVEXOUApp::~CVEXOUApp() = default;

void CVEXOUApp::SetStatusText(const QString& text)
{
    std::lock_guard<std::mutex> guard(statusMutex_);
    status_ = text;
}

QString CVEXOUApp::StatusText() const
{
    std::lock_guard<std::mutex> guard(statusMutex_);
    return status_;
}

void CVEXOUApp::InitInstance(const QStringList& arguments)
{
    UpdaterPrompts& prompts = *environment_.prompts;
    SetStatusText(kCheckingLaunch);
    bool tooMany = false;
    if (context_->CheckLaunchArguments(arguments, &tooMany) != LaunchCheck::Accepted) {
        // Too many arguments bring two messages in a row: their own and then the one for any
        // refused launch.
        if (tooMany)
            prompts.ShowMessage(kTooManyArguments, MessageIcon::Exclamation);
        prompts.ShowMessage(kBadLaunch, MessageIcon::Exclamation);
        prompts.OpenHomePage(environment_.settings.homePage);
        return;
    }
    FetchConfigs();

    CKWVelgradeDlg dialog(*this);
    QEventLoop loop;
    // Connected before Start, which may already close the dialog. In that case the signal has
    // passed and exec() would wait for it forever, hence the IsClosed test.
    QObject::connect(&dialog, &CKWVelgradeDlg::closed, &loop, &QEventLoop::quit);
    dialog.Start();
    if (!dialog.IsClosed())
        loop.exec();
}

bool CVEXOUApp::FetchConfigText(const QString& host, int port, const QString& path, const QString& fileName,
                                QByteArray& text)
{
    text.clear();
    if (environment_.tempFolder.isEmpty())
        return false;
    const QString file = environment_.tempFolder + fileName;
    // The program's start waits on this request: it has a deadline within the whole check's, and
    // a configuration larger than any real one ends it as soon as it passes the size.
    const int deadlineMs = logInCheck_.NextRequestMs();
    // Zero means the check has used up its time, so no request is begun.
    if (deadlineMs == 0)
        return false;
    CUpdateDownloader downloader(nullptr, deadlineMs);
    const DownloadResult result = downloader.Download(host, port, path, file, kLargestConfig);
    if (result == DownloadResult::Failed)
        return false;
    QFile input(file);
    // A result that is neither Failed nor Written leaves the text empty and still returns true;
    // the context's reader then judges the empty text.
    if (result == DownloadResult::Written) {
        if (!input.open(QIODevice::ReadOnly)) {
            input.remove();
            return false;
        }
        text = input.readAll();
        input.close();
    }
    input.remove();  // read or not, the file goes
    return true;
}

bool CVEXOUApp::FetchConfigs()
{
    // Two separate statements, so the program configuration is requested even when the global one
    // failed.
    const bool global = FetchGlobalConfig();
    const bool program = FetchProgramConfig();
    configFailed_ = !global || !program;
    return !configFailed_;
}

bool CVEXOUApp::FetchGlobalConfig()
{
    QByteArray text;
    if (!FetchConfigText(environment_.settings.webHost, environment_.settings.webPort, kGlobalConfigPath,
                         kGlobalConfigTemp, text))
        return false;
    return context_->ReadGlobalConfig(text);
}

bool CVEXOUApp::FetchProgramConfig()
{
    QByteArray text;
    if (!FetchConfigText(context_->serviceHost, environment_.settings.servicePort,
                         context_->programConfigPath, kProgramConfigTemp, text))
        return false;
    return context_->ReadProgramConfig(text);
}
