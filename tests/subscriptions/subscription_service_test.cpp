// The account's subscription list request: escaped values and the reply's lines.

#include "subscriptions/subscription_service.h"
#include "support/http_test_server.h"

#include <gtest/gtest.h>

namespace {

// Builds a reply body as UTF-16 with a byte order mark: FF FE, then the string's 16-bit units as
// they lie in memory, so "1" becomes FF FE 31 00 on a little-endian machine. The length is doubled
// because size() counts units, not bytes.
QByteArray Utf16(const QString& text)
{
    return QByteArray("\xFF\xFE", 2) +
           QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

TEST(SubscriptionServiceTest, ValuesCannotChangeTheRequestAddress)
{
    SubscriptionListRequest request{QStringLiteral("127.0.0.1:8000"), QStringLiteral("me&cc=0007"),
                                    QStringLiteral("a+b/c?d=e#f"), QStringLiteral("11/15/2023 07:13:20")};
    // An unescaped "&cc=0007" in the account would add a second cc parameter; as "%26cc%3D0007" it
    // stays inside ii. The plus becomes %2B, since a bare one may be read as a space.
    EXPECT_EQ(SubscriptionListUrl(request),
              QStringLiteral("http://127.0.0.1:8000/cvexo/?cc=0005&ii=me%26cc%3D0007&pp=a%2Bb%2Fc%3Fd%3De%23f"
                             "&tt=11%2F15%2F2023%2007%3A13%3A20"));
}

TEST(SubscriptionServiceTest, RepliesAreReadLineByLine)
{
    struct Case {
        const char* name;
        QByteArray reply;
        bool ok;
        QString time;
        QString list;
    };
    // The refused reply carries both a time and a list, yet both outputs must stay empty: a first
    // line of 0 outweighs what follows it.
    const Case cases[] = {
        {"a list", Utf16(QStringLiteral("1\r\n20231115\r\n<opml/>")), true, QStringLiteral("20231115"),
         QStringLiteral("<opml/>")},
        {"refused", Utf16(QStringLiteral("0\r\n20231115\r\n<opml/>")), false, QString(), QString()},
        {"no list", Utf16(QStringLiteral("1\r\n20231115\r\n")), false, QString(), QString()},
        {"empty", QByteArray(), false, QString(), QString()},
    };
    for (const Case& c : cases) {
        // Fresh strings for each case, so a value left by an earlier one cannot hide a missing or
        // wrong output.
        QString list;
        QString time;
        EXPECT_EQ(ParseSubscriptionListReply(c.reply, list, time), c.ok) << c.name;
        EXPECT_EQ(time, c.time) << c.name;
        EXPECT_EQ(list, c.list) << c.name;
    }
}

TEST(SubscriptionServiceTest, ListIsFetchedFromTheHost)
{
    vexo::test::HttpTestServer server;
    server.setReply("/cvexo/?cc=0005&ii=me&pp=digest&tt=",
                    vexo::test::HttpReply::Ok(Utf16(QStringLiteral("1\r\nT\r\n<opml><body/></opml>"))));
    SubscriptionListRequest request{QStringLiteral("127.0.0.1:%1").arg(server.port()), QStringLiteral("me"),
                                    QStringLiteral("digest"), QString()};
    QString list;
    QString time;
    ASSERT_TRUE(FetchSubscriptionList(request, list, time));
    EXPECT_EQ(time, QStringLiteral("T"));
    EXPECT_EQ(list, QStringLiteral("<opml><body/></opml>"));
    // The reply was set for ii=me, so this account asks for an address that has none, and the
    // fetch must report failure.
    request.accountId = QStringLiteral("other");
    EXPECT_FALSE(FetchSubscriptionList(request, list, time));
}

}  // namespace
