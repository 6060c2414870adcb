#include "support/x_server.h"

#include <QElapsedTimer>
#include <QStandardPaths>

namespace vexo::test {

XServer::~XServer()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool XServer::Start(QString& error)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        error = QStringLiteral("Xvfb is not installed (scripts/deps.sh installs the package xvfb)");
        return false;
    }
    // Two servers starting at once can both find one display number free; the later one then stops
    // with "Server is already active", and a new start finds the next free number.
    constexpr int kStarts = 5;
    for (int start = 1; start <= kStarts; ++start) {
        if (StartOnce(xvfb, error))
            return true;
        if (!error.contains(QStringLiteral("already active")))
            return false;
    }
    return false;
}

bool XServer::StartOnce(const QString& xvfb, QString& error)
{
    // The server writes the display it found free on the descriptor given.
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                          QStringLiteral("1280x1024x24")});
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (!out.contains('\n') && process_.state() != QProcess::NotRunning && clock.elapsed() < 30000) {
        process_.waitForReadyRead(100);
        out += process_.readAllStandardOutput();
    }
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    if (!ok) {
        process_.waitForFinished(5000);
        error = QStringLiteral("Xvfb did not start: %1")
                    .arg(QString::fromLocal8Bit(process_.readAllStandardError()));
        return false;
    }
    display_ = QStringLiteral(":%1").arg(number);
    return true;
}

}  // namespace vexo::test
