#include "support/private_home.h"

#include <QDir>
#include <QFile>
#include <cstdlib>
#include <stdexcept>

namespace vexo::test {

namespace {
const char* const kVariables[7] = {"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                   "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "XDG_STATE_HOME",
                                   "TMPDIR"};
const char* const kFolders[7] = {"home", "config", "data", "cache", "runtime", "state", "tmp"};
}  // namespace

PrivateHome::PrivateHome()
{
    // Every home lies directly below the temp folder the process started with, not below an
    // earlier home's TMPDIR: paths stay short enough for local socket addresses.
    static const QString base = QDir::tempPath();
    dir_ = std::make_unique<QTemporaryDir>(base + "/vxh-XXXXXX");
    if (!dir_->isValid())
        throw std::runtime_error("cannot create a private home folder");
    for (int i = 0; i < 7; ++i) {
        saved_[i] = qgetenv(kVariables[i]);
        const QString path = dir_->path() + "/" + kFolders[i];
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(kVariables[i], QFile::encodeName(path));
    }
}

PrivateHome::~PrivateHome()
{
    for (int i = 0; i < 7; ++i) {
        if (saved_[i].isNull())
            qunsetenv(kVariables[i]);
        else
            qputenv(kVariables[i], saved_[i]);
    }
}

QString PrivateHome::root() const
{
    return dir_->path();
}
QString PrivateHome::home() const
{
    return dir_->path() + "/home";
}
QString PrivateHome::configHome() const
{
    return dir_->path() + "/config";
}
QString PrivateHome::dataHome() const
{
    return dir_->path() + "/data";
}
QString PrivateHome::runtimeDir() const
{
    return dir_->path() + "/runtime";
}
QString PrivateHome::tempDir() const
{
    return dir_->path() + "/tmp";
}

QString TestDataDir()
{
    return QString::fromUtf8(VEXO_TEST_DATA_DIR);
}

}  // namespace vexo::test
