#include "support/x_server.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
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
    // Each try names a display of its own from a wide range, so servers that tests start side by
    // side rarely meet on one number. A number another server holds (its lock file, or its socket
    // kept by a server whose lock file is gone) makes that try fail at once, and the next takes
    // another number.
    constexpr int kStarts = 8;
    for (int start = 1; start <= kStarts; ++start) {
        const int number = 100 + int(QRandomGenerator::global()->bounded(30000));
        if (StartOnce(xvfb, number, error))
            return true;
        if (!error.contains(QStringLiteral("already active")) &&
            !error.contains(QStringLiteral("already running")))
            return false;
    }
    return false;
}

bool XServer::StartOnce(const QString& xvfb, int number, QString& error)
{
    // The server writes its display number on the descriptor given once it takes connections.
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(xvfb, {QStringLiteral(":%1").arg(number), QStringLiteral("-displayfd"),
                          QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                          QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24")});
    QByteArray out;
    QByteArray err;
    QElapsedTimer clock;
    clock.start();
    // A server whose socket is taken says so and keeps trying; that number is given up at once.
    while (!out.contains('\n') && process_.state() != QProcess::NotRunning && clock.elapsed() < 30000 &&
           !err.contains("already running")) {
        process_.waitForReadyRead(100);
        out += process_.readAllStandardOutput();
        err += process_.readAllStandardError();
    }
    bool ok = false;
    const int shown = out.trimmed().toInt(&ok);
    if (!ok || shown != number) {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
        err += process_.readAllStandardError();
        error = QStringLiteral("Xvfb did not start: %1").arg(QString::fromLocal8Bit(err));
        return false;
    }
    display_ = QStringLiteral(":%1").arg(number);
    return true;
}

}  // namespace vexo::test
