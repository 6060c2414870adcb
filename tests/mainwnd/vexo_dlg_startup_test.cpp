// What the start-up reads: favourite shortcuts from the links folder and the saved web pages.
#include "mainwnd/vexo_dlg_startup.h"

#include "core/registry_access.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace mainwnd;

namespace {

// Tests the two things read at start-up: shortcut files, first as plain text and then as a folder
// of files, and the web pages saved in the registry. The helper writes the files into a temporary
// folder that goes away with its test. Shortcuts come back as pairs of name and URL, pages as a
// list that is read before its key is deleted.
void Write(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Used by the registry test alone; the other tests work on text or a temporary folder and need no
// fixture.
class StartupReadTest : public vexo::test::PrivateHomeTest {};

}  // namespace

TEST(StartupRead, ShortcutUrlFromItsSection)
{
    struct Case {
        const char* name;
        QString text;
        QString url;
    };
    // The key matches in any case and with spaces around "=", but BASEURL is another key. Only the
    // first "=" splits the line, so "x?y=1,2" stays whole.
    const Case cases[] = {
        {"plain", "[InternetShortcut]\r\nURL=http://a.example/x?y=1,2\r\n", "http://a.example/x?y=1,2"},
        {"other sections first",
         "[DEFAULT]\nBASEURL=http://wrong/\n[InternetShortcut]\nIconIndex=0\nurl = http://b/\n", "http://b/"},
        {"URL outside the section is ignored", "URL=http://no/\n[Other]\nURL=http://no2/\n", ""},
        {"quoted value", "[InternetShortcut]\nURL=\"http://q/\"\n", "http://q/"},
        {"no URL", "[InternetShortcut]\nIconFile=x\n", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShortcutUrlFromText(c.text), c.url) << c.name;

    // A very long value is cut to the read limit.
    const QString longUrl = QStringLiteral("http://l/") + QString(5000, QLatin1Char('a'));
    // The URL has 9 + 5000 characters, and the result is one shorter than the limit.
    EXPECT_EQ(ShortcutUrlFromText("[InternetShortcut]\nURL=" + longUrl).size(), kShortcutUrlLimit - 1);
}

TEST(StartupRead, FavouriteShortcutsOfTheLinksFolder)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Links/");
    QDir().mkpath(folder + QStringLiteral("Sub.url"));  // a folder is left out
    Write(folder + QStringLiteral("News.url"), "[InternetShortcut]\nURL=http://news.example/\n");
    Write(folder + QStringLiteral("Blog.url"), "[InternetShortcut]\nURL=http://blog.example/\n");
    Write(folder + QStringLiteral(".Hidden.url"), "[InternetShortcut]\nURL=http://hidden/\n");
    // A shortcut without a URL is still listed, with an empty address.
    Write(folder + QStringLiteral("Empty.url"), "");
    Write(folder + QStringLiteral("notes.txt"), "[InternetShortcut]\nURL=http://txt/\n");

    const auto shortcuts = ReadFavouriteShortcuts(folder);
    ASSERT_EQ(shortcuts.size(), 3);
    // Sorted by name, not by the order of writing, and without the ".url" extension.
    EXPECT_EQ(shortcuts[0], (QPair<QString, QString>("Blog", "http://blog.example/")));
    EXPECT_EQ(shortcuts[1], (QPair<QString, QString>("Empty", "")));
    EXPECT_EQ(shortcuts[2], (QPair<QString, QString>("News", "http://news.example/")));
    EXPECT_TRUE(ReadFavouriteShortcuts(dir.path() + QStringLiteral("/none/")).isEmpty());
}

TEST_F(StartupReadTest, SavedPagesEndAtTheFirstGapAndTheKeyGoes)
{
    RegWriteString(QStringLiteral("weblog"), QStringLiteral("web_0"), QStringLiteral("http://zero/"), true,
                   true);
    RegWriteString(QStringLiteral("weblog"), QStringLiteral("web_2"), QStringLiteral("http://two/"), true,
                   true);
    // web_1 is absent, so reading stops there and web_2 is not returned.
    EXPECT_EQ(ReadSavedWebPages(), QStringList{QStringLiteral("http://zero/")});
    DeleteSavedWebPages();
    // The whole key must go, including web_2, which the reading never reached.
    EXPECT_EQ(RegKeyExists(QStringLiteral("weblog"), true, true), 0);
    EXPECT_TRUE(ReadSavedWebPages().isEmpty());
}
