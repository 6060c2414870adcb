/*
 * Writes pages through WriteTextFile and WriteHtmlFile into temporary folders and compares the
 * files byte for byte, so marks, encodings and leftovers of earlier writes all show. ReadAll
 * fetches the result, and FileSizeLimit makes a write break off part way. Its scope must end
 * before the results are checked, because the limit holds for the whole process.
 */
#include "views/text_file_writer.h"
#include "platform/text_codec.h"
#include "views/post_page_document.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>

namespace {

// An unopenable file yields "<missing>", so a failed comparison tells it apart from an empty file.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Lets the process write at most `bytes` bytes into any file while it lives, so a write fails
// part way as it would on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process. Ignored, it lets the oversized write return an
        // error that the writer can handle.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the
        // soft one again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST(WriteTextFile, WritesEachEncodingWithItsMark)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.htm"));
    struct Case {
        const char* name;
        QString text;
        int codePage;
        // UTF-16 expectations carry an explicit length because a plain C string would end at the
        // first zero byte: "abc" is 2 mark bytes plus 3 * 2, so 8. A leading U+FEFF in the text
        // must not double the mark.
        QByteArray expected;
    } cases[] = {
        {"utf16", QStringLiteral("abc"), -1,
         QByteArray("\xFF\xFE"
                    "a\0b\0c\0",
                    8)},
        {"utf16 own mark once", QString(QChar(0xFEFF)) + QStringLiteral("ab"), -1,
         QByteArray("\xFF\xFE"
                    "a\0b\0",
                    6)},
        {"utf16 korean", QStringLiteral("가"), -1, QByteArray("\xFF\xFE\x00\xAC", 4)},
        {"utf8", QStringLiteral("abc"), 65001,
         QByteArray("\xEF\xBB\xBF"
                    "abc")},
        {"utf8 own mark once", QString(QChar(0xFEFF)) + QStringLiteral("x"), 65001,
         QByteArray("\xEF\xBB\xBF"
                    "x")},
        {"ansi no mark", QStringLiteral("abc"), 949, QByteArray("abc")},
        {"ansi korean", QStringLiteral("가"), 0, platform::TextToMultiByte(QStringLiteral("가"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WriteTextFile(path, c.text, c.codePage, 1), 1);
        EXPECT_EQ(ReadAll(path), c.expected);
    }
    // The case before left the three bytes "abc" at the same path, so a write that did not
    // truncate would leave 3 bytes here.
    EXPECT_EQ(ReadAll(path).size(), 2) << "the last write replaced the longer file before it entirely";
}

TEST(WriteTextFile, EmptyTextOrUncreatableFileWritesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.htm"));
    EXPECT_EQ(WriteTextFile(path, QString(), -1, 1), 0);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(WriteTextFile(dir.filePath(QStringLiteral("no/such/folder/x.htm")), QStringLiteral("x"), -1, 1),
              0);
}

TEST(WriteTextFile, FailedWriteRemovesThePartialFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("partial.htm"));
    // An existing file comes first, so the test also covers a failed overwrite: neither the old
    // text nor a part of the new one may remain.
    ASSERT_EQ(WriteTextFile(path, QStringLiteral("old"), 65001, 1), 1);
    int result = -1;
    QString page = QStringLiteral("<html>%1</html>").arg(QString(4000, QLatin1Char('x')));
    bool htmlWritten = true;
    {
        // Both writes far exceed 64 bytes: 2000 UTF-16 characters with their mark take 4002 bytes,
        // and the page takes 4000 + 13.
        FileSizeLimit limit(64);
        result = WriteTextFile(path, QString(2000, QLatin1Char('y')), -1, 1);
        htmlWritten = WriteHtmlFile(page, dir.filePath(QStringLiteral("list.htm")));
    }
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(QFile::exists(path)) << "half a page must not stay behind";
    EXPECT_FALSE(htmlWritten);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("list.htm"))));
}

TEST(WriteHtmlFile, InsertsTheCharsetAfterTheFirstContentType)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.htm"));
    struct Case {
        const char* name;
        QString html;
        QString expected;
    } cases[] = {
        {"meta", QStringLiteral("<meta content=\"text/html\"><p>text/html</p>"),
         QStringLiteral("<meta content=\"text/html; charset=utf-8\"><p>text/html</p>")},
        {"at the start", QStringLiteral("text/html page"), QStringLiteral("text/html page")},
        {"none", QStringLiteral("<p>가</p>"), QStringLiteral("<p>가</p>")},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied before the first call, which changes c.html in place. Taken later, the bytes
        // would already contain the charset.
        QByteArray bytes = c.html.toUtf8();
        ASSERT_TRUE(WriteHtmlFile(c.html, path));
        EXPECT_EQ(c.html, c.expected);
        EXPECT_EQ(ReadAll(path), c.expected.toUtf8()) << "UTF-8 without a mark";
        // The page already in UTF-8 is written the same way.
        QFile::remove(path);
        ASSERT_TRUE(WriteHtmlFile(bytes, path));
        EXPECT_EQ(bytes, c.expected.toUtf8());
        EXPECT_EQ(ReadAll(path), c.expected.toUtf8());
    }
    // Named variables are needed because the page is passed by non-const reference, which a
    // temporary cannot bind to.
    QString empty;
    EXPECT_FALSE(WriteHtmlFile(empty, path));
    QByteArray emptyBytes;
    EXPECT_FALSE(WriteHtmlFile(emptyBytes, path));
}

}  // namespace
