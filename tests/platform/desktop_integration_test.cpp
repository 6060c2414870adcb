// Desktop registrations: Exec quoting, desktop entry escapes, the default handler lists (own list
// edited in place, system lists consulted), MIME packages and theme sounds.
#include "platform/desktop_integration.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The system folders point into the private home as well.
class DesktopIntegrationTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        savedDataDirs_ = qgetenv("XDG_DATA_DIRS");
        savedConfigDirs_ = qgetenv("XDG_CONFIG_DIRS");
        systemData_ = home().root() + "/system-data/";
        systemConfig_ = home().root() + "/system-config/";
        qputenv("XDG_DATA_DIRS", QFile::encodeName(systemData_));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(systemConfig_));
    }
    void TearDown() override
    {
        qputenv("XDG_DATA_DIRS", savedDataDirs_);
        qputenv("XDG_CONFIG_DIRS", savedConfigDirs_);
        PrivateHomeTest::TearDown();
    }
    QString systemData_;
    QString systemConfig_;

private:
    QByteArray savedDataDirs_;
    QByteArray savedConfigDirs_;
};

TEST_F(DesktopIntegrationTest, ExecArgumentsAreQuotedAndPercentDoubled)
{
    const struct {
        QString argument;
        QString quoted;
    } cases[] = {
        {"/opt/vexo/VEXO", "\"/opt/vexo/VEXO\""},
        {"/home/a b/VEXO", "\"/home/a b/VEXO\""},
        {"/tmp/100%/VEXO", "\"/tmp/100%%/VEXO\""},
        {"/x/\"q\"/$HOME/`c`/\\", "\"/x/\\\"q\\\"/\\$HOME/\\`c\\`/\\\\\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::DesktopExecArgument(c.argument), c.quoted) << c.argument.toStdString();
}

TEST_F(DesktopIntegrationTest, EntryValuesEscapeAndReadBack)
{
    const QString path = home().dataHome() + "/applications/t.desktop";
    const QString exec = platform::DesktopExecArgument("/a\\b/V%X") + " %u";
    const QByteArray text =
        platform::DesktopEntryText({{"Name", " lead and trail "}, {"Exec", exec}, {"Comment", "a\nb\tc"}});
    EXPECT_EQ(
        text,
        QByteArray(
            "[Desktop Entry]\nName=\\slead and trail\\s\nExec=\"/a\\\\\\\\b/V%%X\" %u\nComment=a\\nb\\tc\n"));
    bool changed = false;
    ASSERT_TRUE(platform::WriteFileIfChanged(path, text, &changed));
    EXPECT_TRUE(changed);
    ASSERT_TRUE(platform::WriteFileIfChanged(path, text, &changed));
    EXPECT_FALSE(changed);  // the same bytes are not written again

    for (const auto& [key, value] :
         {std::pair<QString, QString>{"Name", " lead and trail "}, {"Exec", exec}, {"Comment", "a\nb\tc"}}) {
        QString read;
        EXPECT_TRUE(platform::ReadDesktopEntryValue(path, key, read));
        EXPECT_EQ(read, value);
    }
    QString read;
    EXPECT_FALSE(platform::ReadDesktopEntryValue(path, "Icon", read));
}

TEST_F(DesktopIntegrationTest, OwnListIsEditedInPlace)
{
    const QString list = platform::MimeAppsListFile();
    WriteAll(list,
             "# kept comment\n"
             "[Added Associations]\n"
             "x-scheme-handler/feed=reader.desktop;\n"
             "\n"
             "[Default Applications]\n"
             "text/html=browser.desktop\n"
             "x-scheme-handler/feed=other.desktop;\n"
             "\n"
             "[Removed Associations]\n"
             "image/png=viewer.desktop;\n");
    QString value;
    ASSERT_TRUE(platform::ReadDefaultApplication("x-scheme-handler/feed", value));
    EXPECT_EQ(value, "other.desktop;");

    ASSERT_TRUE(platform::WriteDefaultApplication("x-scheme-handler/feed", "vexo.desktop"));
    ASSERT_TRUE(platform::WriteDefaultApplication("x-scheme-handler/vexo", "vexo.desktop"));
    ASSERT_TRUE(platform::WriteDefaultApplication("x-scheme-handler/feeds", ""));
    EXPECT_EQ(ReadAll(list), QByteArray("# kept comment\n"
                                        "[Added Associations]\n"
                                        "x-scheme-handler/feed=reader.desktop;\n"
                                        "\n"
                                        "[Default Applications]\n"
                                        "text/html=browser.desktop\n"
                                        "x-scheme-handler/feed=vexo.desktop\n"
                                        "x-scheme-handler/vexo=vexo.desktop\n"
                                        "x-scheme-handler/feeds=\n"
                                        "\n"
                                        "[Removed Associations]\n"
                                        "image/png=viewer.desktop;\n"));
    ASSERT_TRUE(platform::ReadDefaultApplication("x-scheme-handler/feeds", value));
    EXPECT_EQ(value, "");  // an empty entry exists
    EXPECT_FALSE(platform::ReadDefaultApplication("x-scheme-handler/none", value));
}

TEST_F(DesktopIntegrationTest, MissingListOrGroupIsCreated)
{
    ASSERT_TRUE(platform::WriteDefaultApplication("x-scheme-handler/vexo", "vexo.desktop"));
    EXPECT_EQ(ReadAll(platform::MimeAppsListFile()),
              QByteArray("[Default Applications]\nx-scheme-handler/vexo=vexo.desktop\n"));

    WriteAll(platform::MimeAppsListFile(), "[Added Associations]\ntext/plain=edit.desktop;\n");
    ASSERT_TRUE(platform::WriteDefaultApplication("x-scheme-handler/vexo", "vexo.desktop"));
    EXPECT_EQ(ReadAll(platform::MimeAppsListFile()),
              QByteArray("[Added Associations]\ntext/plain=edit.desktop;\n\n"
                         "[Default Applications]\nx-scheme-handler/vexo=vexo.desktop\n"));
}

TEST_F(DesktopIntegrationTest, SystemListsCountWhenTheUsersHasNoEntry)
{
    WriteAll(systemData_ + "applications/mimeapps.list",
             "[Default Applications]\nx-scheme-handler/feed=sys.desktop\n");
    WriteAll(systemConfig_ + "mimeapps.list", "[Default Applications]\nx-scheme-handler/feeds=cfg.desktop\n");
    QString value;
    ASSERT_TRUE(platform::ReadDefaultApplication("x-scheme-handler/feed", value));
    EXPECT_EQ(value, "sys.desktop");
    ASSERT_TRUE(platform::ReadDefaultApplication("x-scheme-handler/feeds", value));
    EXPECT_EQ(value, "cfg.desktop");

    // The user's own entry comes first, and only the user's list is written.
    ASSERT_TRUE(platform::WriteDefaultApplication("x-scheme-handler/feed", "mine.desktop"));
    ASSERT_TRUE(platform::ReadDefaultApplication("x-scheme-handler/feed", value));
    EXPECT_EQ(value, "mine.desktop");
    EXPECT_EQ(ReadAll(systemData_ + "applications/mimeapps.list"),
              QByteArray("[Default Applications]\nx-scheme-handler/feed=sys.desktop\n"));
}

TEST_F(DesktopIntegrationTest, DesktopFilesAreFoundUserFirst)
{
    WriteAll(systemData_ + "applications/a.desktop", "[Desktop Entry]\nIcon=system\n");
    EXPECT_EQ(platform::FindDesktopFile("a.desktop"), systemData_ + "applications/a.desktop");
    WriteAll(home().dataHome() + "/applications/a.desktop", "[Desktop Entry]\nIcon=user\n");
    EXPECT_EQ(platform::FindDesktopFile("a.desktop"), platform::DesktopApplicationsFolder() + "a.desktop");
    EXPECT_EQ(platform::FindDesktopFile("missing.desktop"), "");
    EXPECT_EQ(platform::FindDesktopFile("../a.desktop"), "");
}

TEST_F(DesktopIntegrationTest, MimePackageIsInstalled)
{
    const QByteArray xml =
        "<?xml version=\"1.0\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"application/x-test\"><glob pattern=\"*.tst\"/></mime-type>\n"
        "</mime-info>\n";
    ASSERT_TRUE(platform::InstallMimePackage("test", xml));
    EXPECT_EQ(ReadAll(platform::XdgDataHome() + "mime/packages/test.xml"), xml);
}

TEST_F(DesktopIntegrationTest, ThemeSoundsAreWavFilesOfTheFreedesktopTheme)
{
    EXPECT_EQ(platform::FindThemeSound({"message-new-email"}), "");
    WriteAll(systemData_ + "sounds/freedesktop/stereo/message.oga", "x");  // not playable here
    WriteAll(systemData_ + "sounds/freedesktop/stereo/message.wav", "x");
    EXPECT_EQ(platform::FindThemeSound({"message-new-email", "message"}),
              systemData_ + "sounds/freedesktop/stereo/message.wav");
}

}  // namespace
