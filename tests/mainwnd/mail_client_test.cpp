/*
 * Checks how a mailto address is put together, shortened when it passes 37000 characters, and
 * handed to the desktop. The MailCut cases build bodies of exact length with Filler and compare
 * the result with the uncut text. The hand-off tests replace the desktop's mailto handler with a
 * MailSink, and write desktop entry files for ReadMailClientCommand to find.
 */
#include "mainwnd/mail_client.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QStandardPaths>
#include <QUrl>

#include <string>

namespace {

// The fixed front of a message whose link is "U" and subject "S", 36 characters long. It must
// match the arguments used in MailCut, because Filler subtracts its length: Filler(37000) gives
// 36964 characters.
const QString kPrefix = QStringLiteral("mailto:?subject=S&body=U%0D%0A%0D%0A");

struct CutCase {
    const char* name;
    QString body;    // the percent-encoded body
    int keptLength;  // characters of the message kept before " [...]"; -1: not cut
};

QString Filler(int messageLength, const QString& tail = QString())
{
    // A body that makes the whole message `messageLength` characters, ending in `tail`.
    return QString(messageLength - kPrefix.size() - tail.size(), QLatin1Char('a')) + tail;
}

class MailCut : public ::testing::TestWithParam<CutCase> {};

// The limit is 37000, and the cut moves back when it would split something. With 36999 characters
// before "%41" the last one kept would be a lone "%", so 36999 stay. With "%EC%95" ending at the
// limit the syllable lacks its third byte, so both escapes go and 36994 stay.
TEST_P(MailCut, MessageIsCutOnAnEscapeBoundary)
{
    const CutCase& c = GetParam();
    const QString message = BuildMailMessage(QStringLiteral("U"), QStringLiteral("S"), c.body);
    const QString whole = kPrefix + c.body;
    if (c.keptLength < 0) {
        EXPECT_EQ(message, whole);
        return;
    }
    // The mark is added after the kept part, so a cut message may be six characters longer than
    // the limit.
    EXPECT_EQ(message, whole.left(c.keptLength) + QStringLiteral(" [...]"));
    // What is kept decodes to whole characters: re-encoding the decoded text gives it back.
    const QByteArray kept = QByteArray::fromPercentEncoding(whole.left(c.keptLength).toLatin1());
    // Half a syllable would decode to a replacement character, which turns into other bytes when
    // encoded again.
    EXPECT_EQ(QString::fromUtf8(kept).toUtf8(), kept);
}

// "%EC%95%88" is one Korean syllable written as three escapes.
INSTANTIATE_TEST_SUITE_P(
    Cases, MailCut,
    ::testing::Values(
        CutCase{"short", QStringLiteral("hello%20world"), -1}, CutCase{"exactly_at_limit", Filler(37000), -1},
        CutCase{"plain_text_40000", QString(40000, QLatin1Char('x')), 37000},
        CutCase{"percent_is_last_kept", Filler(36999) + QStringLiteral("%41bbbb"), 36999},
        CutCase{"one_hex_digit_kept", Filler(36998) + QStringLiteral("%41bbbb"), 36998},
        CutCase{"escape_ends_at_limit", Filler(37000, QStringLiteral("%41")) + QStringLiteral("bb"), 37000},
        CutCase{"syllable_split_after_two_bytes",
                Filler(37000, QStringLiteral("%EC%95")) + QStringLiteral("%88bb"), 36994},
        CutCase{"syllable_split_after_lead", Filler(37000, QStringLiteral("%EC")) + QStringLiteral("%95%88"),
                36997},
        CutCase{"syllable_whole_at_limit",
                Filler(37000, QStringLiteral("%EC%95%88")) + QStringLiteral("%EC%95%88"), 37000},
        CutCase{"syllable_split_inside_last_escape",
                Filler(37001, QStringLiteral("%EC%95%8")) + QStringLiteral("8bb"), 36993}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

TEST(MailMessage, PartsAreJoinedInOrder)
{
    // The parts arrive already percent-encoded and are joined as they are: the subject, then the
    // link, an empty line and the text.
    EXPECT_EQ(BuildMailMessage(QStringLiteral("http%3A%2F%2Fexample.com%2Fa"), QStringLiteral("Hi%20there"),
                               QStringLiteral("line%0D%0Atwo")),
              QStringLiteral(
                  "mailto:?subject=Hi%20there&body=http%3A%2F%2Fexample.com%2Fa%0D%0A%0D%0Aline%0D%0Atwo"));
    EXPECT_EQ(BuildMailMessage(QString(), QString(), QString()),
              QStringLiteral("mailto:?subject=&body=%0D%0A%0D%0A"));
}

// Receives the addresses the desktop would hand to the mail program.
class MailSink : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl& url) { urls.append(url); }

public:
    QList<QUrl> urls;
};

class MailHandOff : public vexo::test::PrivateHomeTest {};

TEST_F(MailHandOff, AddressReachesTheDesktopHandlerWithItsEscapes)
{
    MailSink sink;
    // Takes the place of the desktop's handler for the whole process, so it has to be unset while
    // `sink` still exists.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &sink, "open");
    const QString message = BuildMailMessage(QStringLiteral("http%3A%2F%2Fa.example%2F"),
                                             QStringLiteral("%ED%95%9C"), QStringLiteral("50%25%20off"));
    EXPECT_TRUE(LaunchMailClientWith(QStringLiteral("mailer %1"), message));
    // Without a mail program nothing is handed over.
    EXPECT_FALSE(LaunchMailClientWith(QString(), message));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    ASSERT_EQ(sink.urls.size(), 1);
    // The trip through QUrl must neither decode an escape nor encode it twice; "50%25%20off" would
    // show both.
    EXPECT_EQ(sink.urls.front().toString(QUrl::FullyEncoded), message);
    EXPECT_EQ(sink.urls.front().query(QUrl::FullyDecoded).section(QLatin1Char('&'), 0, 0),
              QStringLiteral("subject=한"));
}

TEST_F(MailHandOff, CommandIsTheDesktopEntryOfTheMailtoHandler)
{
    // The paths are asked for inside the test, so they follow the home that the fixture has set
    // up.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString apps = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/applications");
    ASSERT_TRUE(QDir().mkpath(apps));
    ASSERT_TRUE(QDir().mkpath(config));
    QFile entry(apps + QStringLiteral("/test-mailer.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Mailer\nExec=test-mailer --compose %u\n");
    // Closing writes out the buffered text, which has to be on disk before the command is read.
    entry.close();
    QFile list(config + QStringLiteral("/mimeapps.list"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // The first entry names a file that does not exist, so the lookup has to go on to the second.
    // The command comes back with its "%u" still in place.
    list.write("[Default Applications]\nx-scheme-handler/mailto=missing.desktop;test-mailer.desktop;\n");
    list.close();
    EXPECT_EQ(ReadMailClientCommand(), QStringLiteral("test-mailer --compose %u"));
}

}  // namespace

#include "mail_client_test.moc"
