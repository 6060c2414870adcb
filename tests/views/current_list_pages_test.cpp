// The page files of the post view: single pages and framesets, the five kept pages, and files
// that never follow a link planted at their names.

#include "views/current_list_pages.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Failures come back as marker texts, not as test failures, so a comparison in the caller shows
// whether the file was missing or lacked its byte order mark.
QString ReadUtf16(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    const QByteArray bytes = file.readAll();
    // FF FE is the byte order mark of little-endian UTF-16, the form expected of each page file
    // read here.
    if (!bytes.startsWith("\xFF\xFE"))
        return QStringLiteral("<no mark>");
    QString text;
    // Starts behind the mark and joins two bytes, low one first: 5C D5 gives U+D55C, the first
    // letter of the Korean test page. The casts to uchar matter because a signed char of D5 would
    // be negative and spoil the upper bits. An odd last byte is left out.
    for (qsizetype i = 2; i + 1 < bytes.size(); i += 2)
        text += QChar(
            static_cast<char16_t>(static_cast<uchar>(bytes[i]) | (static_cast<uchar>(bytes[i + 1]) << 8)));
    return text;
}

class CurrentListPagesTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        // The base class sets up first, before the folder is taken from the temporary path.
        PrivateHomeTest::SetUp();
        folder = QDir::tempPath() + QStringLiteral("/pages/");
        // The folder must exist beforehand: a later test shows that WritePage fails in a missing
        // one.
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    QString folder;
};

TEST_F(CurrentListPagesTest, SinglePageAndFramesetFiles)
{
    CCurrentListPages pages(folder);
    QString shown;
    ASSERT_TRUE(
        pages.WritePage(QStringLiteral("<p>한글 page</p>"), QString(), QStringLiteral("key1"), shown));
    EXPECT_EQ(shown, folder + QStringLiteral("~vexo_key1.html"));
    EXPECT_EQ(ReadUtf16(shown), QStringLiteral("<p>한글 page</p>"));
    // An empty second text means that there is no top bar, so the page stands alone and no
    // frameset is made.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("~vexo_key1_frame.html")));

    ASSERT_TRUE(
        pages.WritePage(QStringLiteral("posts"), QStringLiteral("bar"), QStringLiteral("key2"), shown));
    // With a top bar three files are written, and the one to show is the frameset, which points to
    // the other two by full path.
    EXPECT_EQ(shown, folder + QStringLiteral("~vexo_key2_frame.html"));
    EXPECT_EQ(ReadUtf16(folder + QStringLiteral("~vexo_key2_contents.html")), QStringLiteral("posts"));
    EXPECT_EQ(ReadUtf16(folder + QStringLiteral("~vexo_key2_top.html")), QStringLiteral("bar"));
    const QString frameset = ReadUtf16(shown);
    EXPECT_TRUE(frameset.contains(
        QStringLiteral("<frame src=\"%1\" scrolling=\"no\"").arg(folder + "~vexo_key2_top.html")));
    EXPECT_TRUE(frameset.contains(
        QStringLiteral("<frame src=\"%1\" scrolling=\"auto\"").arg(folder + "~vexo_key2_contents.html")));

    // A single post rebuilt under an empty name.
    ASSERT_TRUE(pages.WritePage(QStringLiteral("post"), QString(), QString(), shown));
    EXPECT_EQ(shown, folder + QStringLiteral("~vexo_.html"));
    // Oldest first. A frameset takes one entry, under its frame file, although it consists of
    // three files.
    EXPECT_EQ(pages.RecentPages(), (QStringList{folder + "~vexo_key1.html", folder + "~vexo_key2_frame.html",
                                                folder + "~vexo_.html"}));
}

TEST_F(CurrentListPagesTest, SixthPageDeletesTheOldest)
{
    CCurrentListPages pages(folder);
    QString shown;
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(pages.WritePage(QStringLiteral("x"), QString(), QStringLiteral("p%1").arg(i), shown));
    // Showing the first again moves it to the end: the second becomes the oldest.
    ASSERT_TRUE(pages.WritePage(QStringLiteral("again"), QString(), QStringLiteral("p1"), shown));
    // After p1 to p5 and p1 again the order is p2, p3, p4, p5, p1. Showing a page again adds no
    // entry, so the count stays 5 and p6 pushes out p2, not p1.
    EXPECT_EQ(pages.RecentPages().size(), 5);
    ASSERT_TRUE(pages.WritePage(QStringLiteral("x"), QString(), QStringLiteral("p6"), shown));
    EXPECT_EQ(pages.RecentPages().size(), 5);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("~vexo_p2.html")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("~vexo_p1.html")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("~vexo_p6.html")));
    EXPECT_EQ(pages.RecentPages().last(), folder + QStringLiteral("~vexo_p6.html"));
}

TEST_F(CurrentListPagesTest, PlantedLinksAreReplacedNotFollowed)
{
    const QString victim = QDir::tempPath() + QStringLiteral("/victim.txt");
    {
        // The inner block closes the file, so its text is on disk before the links are made.
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("precious");
    }
    CCurrentListPages pages(folder);
    // One link sits at the name of a single page, the other at the top bar of a frameset, so both
    // ways of writing are covered.
    for (const QString& name : {QStringLiteral("~vexo_k.html"), QStringLiteral("~vexo_f_top.html")})
        ASSERT_TRUE(QFile::link(victim, folder + name));
    QString shown;
    ASSERT_TRUE(pages.WritePage(QStringLiteral("page"), QString(), QStringLiteral("k"), shown));
    ASSERT_TRUE(pages.WritePage(QStringLiteral("posts"), QStringLiteral("bar"), QStringLiteral("f"), shown));
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The target keeps its text after both writes; the checks below show that the pages became
    // files of their own.
    EXPECT_EQ(file.readAll(), QByteArray("precious"));
    EXPECT_FALSE(QFileInfo(folder + QStringLiteral("~vexo_k.html")).isSymLink());
    EXPECT_EQ(ReadUtf16(folder + QStringLiteral("~vexo_k.html")), QStringLiteral("page"));
    EXPECT_EQ(ReadUtf16(folder + QStringLiteral("~vexo_f_top.html")), QStringLiteral("bar"));
}

TEST_F(CurrentListPagesTest, NamesLeavingTheFolderAndFailedWritesAreRefused)
{
    CCurrentListPages pages(folder);
    // A known starting value, so the check further down can tell that a refused page leaves the
    // output argument alone.
    QString shown = QStringLiteral("unchanged");
    for (const QString& name : {QStringLiteral("../escape"), QStringLiteral("a/b"), QStringLiteral("a\\b")})
        EXPECT_FALSE(pages.WritePage(QStringLiteral("x"), QString(), name, shown)) << name.toStdString();
    // This folder is never created, so the write itself fails here, whereas the names above are
    // refused for their path separators.
    CCurrentListPages missing(folder + QStringLiteral("missing"));
    EXPECT_FALSE(missing.WritePage(QStringLiteral("x"), QStringLiteral("bar"), QStringLiteral("k"), shown));
    EXPECT_EQ(shown, QStringLiteral("unchanged"));
    // A page that failed must not enter the list of recent pages, where it would take one of the
    // five places.
    EXPECT_TRUE(missing.RecentPages().isEmpty());
    EXPECT_TRUE(pages.RecentPages().isEmpty());
}

}  // namespace
