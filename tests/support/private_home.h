#pragma once
// Gives a test a home of its own: HOME, the XDG folders and TMPDIR point into a fresh temporary
// folder, so tests never read or write the user's real settings or data.

#include <gtest/gtest.h>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace vexo::test {

class PrivateHome {
public:
    PrivateHome();
    ~PrivateHome();
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    QString root() const;        // the temporary folder itself
    QString home() const;        // $HOME
    QString configHome() const;  // $XDG_CONFIG_HOME
    QString dataHome() const;    // $XDG_DATA_HOME
    QString runtimeDir() const;  // $XDG_RUNTIME_DIR (0700)
    QString tempDir() const;     // $TMPDIR

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QByteArray saved_[7];
};

// Fixture base: every test of a derived fixture runs in a fresh private home.
class PrivateHomeTest : public ::testing::Test {
protected:
    void SetUp() override { home_ = std::make_unique<PrivateHome>(); }
    void TearDown() override { home_.reset(); }
    PrivateHome& home() { return *home_; }

private:
    std::unique_ptr<PrivateHome> home_;
};

// The folder of the checked-in test fixtures (tests/data).
QString TestDataDir();

}  // namespace vexo::test
