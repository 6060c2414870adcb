// Desktop registrations: Exec quoting, desktop entry escapes, the default handler lists (own list
// edited in place, system lists consulted), MIME packages and theme sounds.
#include "platform/desktop_integration.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

namespace {

// A file that can't be opened reads as empty, the same as an empty file. Calls() depends on this
// when the script has never run.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the folders on the way and replaces any old content. A failed ASSERT leaves only this
// helper, so the calling test goes on.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The destructor closes the file on return, so the bytes are there for whatever reads the path
    // next.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The system folders point into the private home as well.
class DesktopIntegrationTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        // The base class goes first, since the paths below are built from its home folder.
        PrivateHomeTest::SetUp();
        // The old values are taken before the variables are overwritten, as TearDown puts them
        // back. Otherwise the machine's real lists and sounds could leak into the results.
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
    // Both folders end with a slash, so tests append relative paths directly.
    QString systemData_;
    QString systemConfig_;

private:
    QByteArray savedDataDirs_;
    QByteArray savedConfigDirs_;
};

TEST_F(DesktopIntegrationTest, ExecArgumentsAreQuotedAndPercentDoubled)
{
    // Backslash, double quote, dollar sign and backquote get a backslash in front, as they keep a
    // meaning inside double quotes. A percent sign is doubled because a single one starts a field
    // code such as %u.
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
    // The %u is added after quoting, so it stays a field code; passed through DesktopExecArgument
    // it would become %%u.
    const QString exec = platform::DesktopExecArgument("/a\\b/V%X") + " %u";
    const QByteArray text =
        platform::DesktopEntryText({{"Name", " lead and trail "}, {"Exec", exec}, {"Comment", "a\nb\tc"}});
    // Two layers of escaping meet in Exec: the single backslash of /a\b becomes two by argument
    // quoting and then four by the entry's own escaping. Blanks become \s only at the ends of a
    // value; those inside "lead and trail" stay.
    EXPECT_EQ(
        text,
        QByteArray(
            "[Desktop Entry]\nName=\\slead and trail\\s\nExec=\"/a\\\\\\\\b/V%%X\" %u\nComment=a\\nb\\tc\n"));
    bool changed = false;
    ASSERT_TRUE(platform::WriteFileIfChanged(path, text, &changed));
    EXPECT_TRUE(changed);
    ASSERT_TRUE(platform::WriteFileIfChanged(path, text, &changed));
    EXPECT_FALSE(changed);  // the same bytes are not written again

    // Reading undoes the entry's escaping only. The Exec value comes back with its quotes and
    // doubled percent sign still in place.
    for (const auto& [key, value] :
         {std::pair<QString, QString>{"Name", " lead and trail "}, {"Exec", exec}, {"Comment", "a\nb\tc"}}) {
        QString read;
        EXPECT_TRUE(platform::ReadDesktopEntryValue(path, key, read));
        EXPECT_EQ(read, value);
    }
    QString read;
    EXPECT_FALSE(platform::ReadDesktopEntryValue(path, "Icon", read));

    // White space other than blanks at a value's ends reads back as written.
    const QString others[] = {
        QStringLiteral("\vvalue\f"),
        QStringLiteral("\f"),
        QStringLiteral(" \v "),
        QString::fromUtf16(u"\u3000\uAC12\u3000"),
        QString::fromUtf16(u"\u00A0a\u2003"),
        QStringLiteral("\x1C\x1Dx\x1E\x1F"),
    };
    // QString::trimmed would strip these characters, so a reader that used it on the value would
    // lose them.
    for (const QString& value : others) {
        ASSERT_TRUE(platform::WriteFileIfChanged(path, platform::DesktopEntryText({{"Comment", value}})));
        QString back;
        EXPECT_TRUE(platform::ReadDesktopEntryValue(path, "Comment", back));
        EXPECT_EQ(back, value) << value.toStdString();
    }
}

TEST_F(DesktopIntegrationTest, OwnListIsEditedInPlace)
{
    const QString list = platform::MimeAppsListFile();
    // The feed key stands in two groups on purpose: reads and writes must use the one under
    // Default Applications and leave the other alone.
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
    // The value comes back as it is stored, with its closing semicolon.
    EXPECT_EQ(value, "other.desktop;");

    // The first write replaces a line where it stands. The other two add new keys at the end of
    // the group, before the blank line that separates it from the next. An empty application is
    // still written, as a key with nothing after the equals sign.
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
    // The return value is what separates a missing entry from an empty one, as the text alone
    // could not.
    EXPECT_FALSE(platform::ReadDefaultApplication("x-scheme-handler/none", value));
}

TEST_F(DesktopIntegrationTest, MissingListOrGroupIsCreated)
{
    // No list exists yet in the private home, so this call has to create the file as well as the
    // group.
    ASSERT_TRUE(platform::WriteDefaultApplication("x-scheme-handler/vexo", "vexo.desktop"));
    EXPECT_EQ(ReadAll(platform::MimeAppsListFile()),
              QByteArray("[Default Applications]\nx-scheme-handler/vexo=vexo.desktop\n"));

    // Here the file exists but lacks the group, which is added at the end after a blank line.
    WriteAll(platform::MimeAppsListFile(), "[Added Associations]\ntext/plain=edit.desktop;\n");
    ASSERT_TRUE(platform::WriteDefaultApplication("x-scheme-handler/vexo", "vexo.desktop"));
    EXPECT_EQ(ReadAll(platform::MimeAppsListFile()),
              QByteArray("[Added Associations]\ntext/plain=edit.desktop;\n\n"
                         "[Default Applications]\nx-scheme-handler/vexo=vexo.desktop\n"));
}

TEST_F(DesktopIntegrationTest, SystemListsCountWhenTheUsersHasNoEntry)
{
    // The two kinds of system folder differ in layout: the list is below applications/ in the data
    // folder but directly in the configuration folder.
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
    // The write must have gone to the user's list, leaving the system's file byte for byte the
    // same.
    EXPECT_EQ(ReadAll(systemData_ + "applications/mimeapps.list"),
              QByteArray("[Default Applications]\nx-scheme-handler/feed=sys.desktop\n"));
}

TEST_F(DesktopIntegrationTest, DesktopFilesAreFoundUserFirst)
{
    // The file exists only in the system folder at first, so the search has to fall back to it.
    // Once the user's folder has one of the same name, that one hides it.
    WriteAll(systemData_ + "applications/a.desktop", "[Desktop Entry]\nIcon=system\n");
    EXPECT_EQ(platform::FindDesktopFile("a.desktop"), systemData_ + "applications/a.desktop");
    WriteAll(home().dataHome() + "/applications/a.desktop", "[Desktop Entry]\nIcon=user\n");
    EXPECT_EQ(platform::FindDesktopFile("a.desktop"), platform::DesktopApplicationsFolder() + "a.desktop");
    EXPECT_EQ(platform::FindDesktopFile("missing.desktop"), "");
    EXPECT_EQ(platform::FindDesktopFile("../a.desktop"), "");
}

TEST_F(DesktopIntegrationTest, DeclaredApplicationsComeFromTheDesktopsCache)
{
    QString value;
    // With no cache file at all the call fails and does not report an empty list.
    EXPECT_FALSE(platform::ReadDeclaredApplications("x-scheme-handler/feed", value));
    WriteAll(
        systemData_ + "applications/mimeinfo.cache",
        "[MIME Cache]\ntext/html=browser.desktop;\nx-scheme-handler/feed=reader.desktop;other.desktop;\n");
    // A mimeapps.list group of the same key name is not a declaration.
    WriteAll(home().dataHome() + "/applications/mimeinfo.cache",
             "[Default Applications]\nx-scheme-handler/feed=wrong.desktop\n[MIME "
             "Cache]\nx-scheme-handler/feed=\n");
    // The user's cache offers the key twice, once in the wrong group and once with an empty value.
    // Neither counts, so the system's list is returned.
    ASSERT_TRUE(platform::ReadDeclaredApplications("x-scheme-handler/feed", value));
    EXPECT_EQ(value, "reader.desktop;other.desktop;");
    EXPECT_FALSE(platform::ReadDeclaredApplications("x-scheme-handler/feeds", value));
}

// update-mime-database stands in as a script that records its calls, so the test neither needs
// the real tool nor runs it.
class MimePackageTest : public DesktopIntegrationTest {
protected:
    void SetUp() override
    {
        DesktopIntegrationTest::SetUp();
        savedPath_ = qgetenv("PATH");
        const QString bin = home().root() + "/bin/";
        calls_ = home().root() + "/calls.txt";
        // The script adds one line with its arguments for each run, and creates mime.cache in the
        // folder it was given, as a real build would. InstallMimePackage looks for that file to
        // tell whether the database was built.
        WriteAll(bin + "update-mime-database",
                 "#!/bin/sh\necho \"$@\" >> '" + calls_.toUtf8() + "'\ntouch \"$1/mime.cache\"\n");
        // A newly written file isn't executable, so without this the script could not be started.
        QFile::setPermissions(bin + "update-mime-database", QFile::ReadOwner | QFile::ExeOwner);
        // The script's folder comes first and so hides a real tool of the same name. The old PATH
        // stays behind it because the script itself needs touch.
        qputenv("PATH", QFile::encodeName(bin) + ":" + savedPath_);
    }
    void TearDown() override
    {
        qputenv("PATH", savedPath_);
        DesktopIntegrationTest::TearDown();
    }
    // One element per run; the list is empty if the script never ran.
    QStringList Calls() const { return QString::fromUtf8(ReadAll(calls_)).split('\n', Qt::SkipEmptyParts); }

    const QByteArray xml_ =
        "<?xml version=\"1.0\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"application/x-test\"><glob pattern=\"*.tst\"/></mime-type>\n"
        "</mime-info>\n";
    QString calls_;

private:
    QByteArray savedPath_;
};

TEST_F(MimePackageTest, UsersDatabaseIsRebuiltWhenThePackageChanges)
{
    const QString mimeFolder = platform::XdgDataHome() + "mime/";
    ASSERT_TRUE(platform::InstallMimePackage("test", xml_));
    EXPECT_EQ(ReadAll(mimeFolder + "packages/test.xml"), xml_);
    // The tool gets the mime folder itself, not the packages folder in which the file was written.
    EXPECT_EQ(Calls(), QStringList{mimeFolder});

    ASSERT_TRUE(platform::InstallMimePackage("test", xml_));
    EXPECT_EQ(Calls().size(), 1);  // unchanged and built: nothing to do

    // Removing the result recreates the state after an install without the tool: the package is in
    // place and unchanged, but no database exists.
    QFile::remove(mimeFolder + "mime.cache");
    ASSERT_TRUE(platform::InstallMimePackage("test", xml_));
    EXPECT_EQ(Calls().size(), 2);  // never built (the tool came later): built now
}

TEST_F(MimePackageTest, SystemDataFolderIsNeverRebuilt)
{
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    // Moves the data home into the folder that XDG_DATA_DIRS names. The package must still be
    // written there, but the script must not be called.
    qputenv("XDG_DATA_HOME", QFile::encodeName(systemData_ + "share"));
    QDir().mkpath(systemData_ + "share");
    ASSERT_TRUE(platform::InstallMimePackage("test", xml_));
    EXPECT_EQ(ReadAll(systemData_ + "share/mime/packages/test.xml"), xml_);
    EXPECT_TRUE(Calls().isEmpty());
    qputenv("XDG_DATA_HOME", savedDataHome);
}

TEST_F(DesktopIntegrationTest, ThemeSoundsAreWavFilesOfTheFreedesktopTheme)
{
    // The private system folder has no sounds yet, so the result is empty whatever the machine has
    // installed.
    EXPECT_EQ(platform::FindThemeSound({"message-new-email"}), "");
    WriteAll(systemData_ + "sounds/freedesktop/stereo/message.oga", "x");  // not playable here
    WriteAll(systemData_ + "sounds/freedesktop/stereo/message.wav", "x");
    // The first name has no file, so the search goes on to "message", where it passes over the
    // .oga and takes the .wav.
    EXPECT_EQ(platform::FindThemeSound({"message-new-email", "message"}),
              systemData_ + "sounds/freedesktop/stereo/message.wav");
}

}  // namespace
