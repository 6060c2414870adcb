// Opening a finished download: a file that would run only has its folder shown; other files are
// opened by the desktop's handler after the user agrees.
#include "views/enclosure_job.h"

#include "enclosure_test_support.h"

#include <gtest/gtest.h>
#include <QDesktopServices>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

namespace vexo::test {

namespace {

// Writes sample files into a temporary directory and checks, for each, the verdict of
// IsRunnableFile, the action OpenFinishedDownload returns, how often it asks and which URL reaches
// the desktop. A declined prompt and a missing file follow, reusing the same directory and
// recorder.
TEST(OpenFinishedDownload, NeverRunsAFileAndAsksBeforeOpeningOthers)
{
    QTemporaryDir dir;
    OpenedUrls opened;
    // Routes file URLs to the recorder's open slot, so the test sees each request and no desktop
    // program starts.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    const struct {
        const char* name;
        QByteArray content;
        bool executableBit;
        bool runnable;
    } cases[] = {
        {"episode.mp3", "ID3\x03\x00 audio", false, false},
        {"notes.txt", "plain text", false, false},
        {"setup.sh", "#!/bin/sh\necho hi\n", false, true},
        {"run.desktop", "[Desktop Entry]\nType=Application\nExec=true\n", false, true},
        {"installer.exe", "MZ\x90\x00", false, true},
        {"tool", QByteArray::fromHex("7f454c46020101000000000000000000") + QByteArray(64, '\0'), false, true},
        {"song.mp3", "ID3 but marked executable", true, true},
        {"script.txt", "#!/bin/sh\nrm -rf ~\n", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path() + u'/' + QString::fromLatin1(c.name);
        ASSERT_TRUE(WriteAll(path, c.content));
        if (c.executableBit)
            QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
        EXPECT_EQ(IsRunnableFile(path), c.runnable);

        // Emptied per case, so the size check below counts this call's requests alone.
        opened.urls.clear();
        int asked = 0;
        const auto action = OpenFinishedDownload(path, dir.path(), [&](const QString& p) {
            ++asked;
            EXPECT_EQ(p, path);
            return true;
        });
        // Fatal on mismatch, because urls[0] is read next.
        ASSERT_EQ(opened.urls.size(), 1);
        if (c.runnable) {
            EXPECT_EQ(action, EnclosureOpenAction::ShowFolder);
            EXPECT_EQ(asked, 0);
            EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(dir.path()));
        } else {
            EXPECT_EQ(action, EnclosureOpenAction::OpenFile);
            EXPECT_EQ(asked, 1);
            EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(path));
        }
    }

    // The user says no: nothing is opened.
    opened.urls.clear();
    // The loop's first case left this file on disk, so only the refusal can stop it from opening.
    const QString audio = dir.path() + QStringLiteral("/episode.mp3");
    EXPECT_EQ(OpenFinishedDownload(audio, dir.path(), [](const QString&) { return false; }),
              EnclosureOpenAction::Declined);
    EXPECT_TRUE(opened.urls.isEmpty());

    // A file that is gone: the download folder opens instead.
    EXPECT_EQ(OpenFinishedDownload(dir.path() + QStringLiteral("/gone.mp3"), dir.path(), nullptr),
              EnclosureOpenAction::ShowFolder);
    // The declined call left the list empty, so the one entry comes from the missing file.
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(dir.path()));
    // The handler is registered process-wide and points to a local object, so it is removed before
    // that object is destroyed.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

}  // namespace
}  // namespace vexo::test
