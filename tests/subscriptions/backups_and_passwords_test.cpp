// Start-up backups of the list, and channel passwords in both stored forms.

#include "platform/crypto.h"
#include "repository_fakes.h"
#include "subscriptions/channel_password.h"
#include "subscriptions/subscription_backups.h"
#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>
#include <QFileInfo>

using namespace subs_test;

namespace {

// Checks how copies of the subscription list are made and thinned out at start-up, and how channel
// passwords are stored, opened and moved from the older form to the sealed one. Backup times come
// from the fake clock and are read back out of the file names. The password tests call the
// functions directly, while the last test takes an older password through a real load and save of
// the list. That test needs the same key text for encrypting and loading, then changes it to see
// the load cope.
class BackupTest : public RepositoryTest {
protected:
    // In this notation the sign is reversed: KST-9 is nine hours ahead of UTC. It fixes where a
    // day begins, which the daily cases depend on.
    vexo::test::ScopedTimeZone zone{"KST-9"};
};

TEST_F(BackupTest, BackupsAreKeptPerCountAndTypeOldestByNameTimeFirst)
{
    const int64_t now = clock.now;  // 2023-11-15 07:13:20 local
    struct Case {
        const char* name;
        int keep;
        int type;
        QList<int64_t> existing;
        QList<int64_t> expected;  // times left, oldest first
    };
    const int64_t earlierToday = now - 3600;
    // In the first case six old copies and the new one make seven, so 100 and 200 go to leave
    // five. In the second, today already has a copy: none is added, yet seven are still cut to
    // five. In the last, 5 and 7 go as the oldest, though by name 1000000000 would sort before
    // both.
    const Case cases[] = {
        {"six old, count 5", 5, 0, {100, 200, 300, 400, 500, 600}, {300, 400, 500, 600, now}},
        {"daily, one of today",
         5,
         1,
         {100, 200, 300, 400, 500, 600, earlierToday},
         {300, 400, 500, 600, earlierToday}},
        {"daily, none of today", 5, 1, {100, now - 86400}, {100, now - 86400, now}},
        // Names of unequal length: the time decides, not the listing.
        {"times of unequal length",
         5,
         0,
         {99, 1000000000, 5, 123456789, 7, 42},
         {42, 99, 123456789, 1000000000, now}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from an empty folder, or copies left by the one before would count
        // towards its limit.
        for (const QString& name : QDir(dataFolder).entryList(QDir::Files))
            QFile::remove(dataFolder + name);
        const QString list = dataFolder + QStringLiteral("vexo.opml");
        WriteFile(list, "<opml/>");
        // Each old copy holds its own time as content, so it cannot be mistaken for a copy of the
        // list.
        for (int64_t time : c.existing)
            WriteFile(SubscriptionBackupPath(dataFolder, time), QByteArray::number(time));
        BackupSubscriptionFile(list, dataFolder, c.keep, c.type != 0);
        QList<int64_t> left;
        for (const QString& path : ListSubscriptionBackups(dataFolder))
            left << SubscriptionBackupTime(QFileInfo(path).fileName());
        EXPECT_EQ(left, c.expected);
    }
    // The folder is cleared at the start of a case, not the end, so the last case's new copy is
    // still there to read.
    EXPECT_EQ(ReadFile(SubscriptionBackupPath(dataFolder, now)), QByteArray("<opml/>"));
}

TEST_F(BackupTest, BackupNamesAreReadAsTheStoreWritesThem)
{
    struct Case {
        const char* name;
        int64_t time;
    };
    // A name with the right beginning and ending but no number gives 0; one that lacks either
    // gives -1.
    const Case cases[] = {{"vexo.bak.1700000000.opml", 1700000000},
                          {"vexo.bak.abc.opml", 0},
                          {"vexo.bak.", -1},
                          {"vexo.opml", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(SubscriptionBackupTime(QString::fromLatin1(c.name)), c.time) << c.name;
    EXPECT_EQ(SubscriptionBackupPath(QStringLiteral("/d/"), 1700000000),
              QStringLiteral("/d/vexo.bak.1700000000.opml"));
}

TEST(ChannelPasswordTest, OlderFormIsRc4UnderTheDigestOfTheKeyText)
{
    QString text = QStringLiteral("abc");
    ASSERT_TRUE(EncryptPassword(text, QStringLiteral("12345678901")));
    // The text is replaced in place: three bytes stay three bytes under RC4 and become six hex
    // digits.
    EXPECT_EQ(text.size(), 6);
    EXPECT_EQ(text, text.toLower());
    const QByteArray expected =
        platform::Rc4(platform::Md5(QByteArrayLiteral("12345678901")), QByteArrayLiteral("abc")).toHex();
    EXPECT_EQ(text.toLatin1(), expected);

    QString back = text;
    ASSERT_TRUE(DecryptPassword(back, QStringLiteral("12345678901")));
    EXPECT_EQ(back, QStringLiteral("abc"));
    QString other = text;
    // RC4 carries no check of its own, so a wrong key still succeeds and callers cannot tell from
    // the result that the text is wrong.
    ASSERT_TRUE(DecryptPassword(other, QStringLiteral("another key")));  // other text, not an error
    EXPECT_NE(other, QStringLiteral("abc"));

    struct Case {
        QString text;
        QString key;
    };
    // An empty text or an empty key is refused, and the caller's string must come back untouched.
    const Case refused[] = {{QString(), QStringLiteral("k")}, {QStringLiteral("abc"), QString()}};
    for (const Case& c : refused) {
        QString unchanged = c.text;
        EXPECT_FALSE(EncryptPassword(unchanged, c.key));
        EXPECT_EQ(unchanged, c.text);
    }
    // 2002 valid hex digits, an even number, stand for 1001 bytes, so it is the length that gets
    // this refused.
    QString tooLong(2002, QLatin1Char('a'));
    EXPECT_FALSE(DecryptPassword(tooLong, QStringLiteral("k")));
}

TEST(ChannelPasswordTest, StoredFormsOpenAsThePlainPassword)
{
    const QString key = QStringLiteral("12345678901");
    QString oldForm = QStringLiteral("pass word");
    ASSERT_TRUE(EncryptPassword(oldForm, key));
    const QString sealed = SealChannelPassword(QStringLiteral("pass word"));
    EXPECT_TRUE(sealed.startsWith(QStringLiteral("sealed1:")));
    EXPECT_FALSE(sealed.contains(QStringLiteral("pass")));
    EXPECT_NE(SealChannelPassword(QStringLiteral("pass word")), sealed);  // a fresh nonce each time
    EXPECT_TRUE(SealChannelPassword(QString()).isEmpty());

    struct Case {
        const char* name;
        QString stored;
        bool opens;
        QString plain;
    };
    QString damaged = sealed;
    // Writes A, or B where an A already stands, so the character is sure to differ whatever the
    // seal held.
    damaged[damaged.size() - 3] =
        damaged[damaged.size() - 3] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    const Case cases[] = {
        {"sealed", sealed, true, QStringLiteral("pass word")},
        {"older form", oldForm, true, QStringLiteral("pass word")},
        {"damaged seal", damaged, false, QString()},
        {"empty", QString(), false, QString()},
    };
    for (const Case& c : cases) {
        // Starts non-empty to show that a failed opening clears the output and leaves no earlier
        // password in it.
        QString plain = QStringLiteral("left over");
        EXPECT_EQ(OpenChannelPassword(c.stored, key, plain), c.opens) << c.name;
        EXPECT_EQ(plain, c.plain) << c.name;
    }
}

TEST_F(BackupTest, OlderFormPasswordInTheListIsReadAndSealedAtTheNextSave)
{
    QString oldForm = QStringLiteral("topsecret");
    // Encrypted under the key text the pane will use, so the load below can open it.
    ASSERT_TRUE(EncryptPassword(oldForm, settings.keyText));
    const QByteArray list =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml><head dateModified=\"11/15/2023 "
            "07:00:00\"/><body><outline title=\"G\" guid=\"g\"><outline type=\"rss\" "
            "channeltype=\"6\" title=\"S\" xmlUrl=\"http://127.0.0.1/s\" guid=\"s\" authId=\"me\" "
            "authPasswd=\"%1\"/></outline></body></opml>")
            .arg(oldForm)
            .toUtf8();
    const QString path = dataFolder + QStringLiteral("vexo.opml");
    WriteFile(path, list);
    pane->LoadSubscriptions();
    RecordPtr channel;
    ASSERT_TRUE(pane->FindItemByGuid(QStringLiteral("s"), channel));
    EXPECT_EQ(channel->authPasswd, QStringLiteral("topsecret"));
    // The XML has no attribute for this flag; loading a channel with a login sets it.
    EXPECT_NE(channel->flags & RCF_LOGIN, 0);
    ASSERT_TRUE(pane->SaveSubscriptions(true));
    const QByteArray saved = ReadFile(path);
    EXPECT_FALSE(saved.contains(oldForm.toLatin1()));
    EXPECT_TRUE(saved.contains("authPasswd=\"sealed1:"));
    // Another machine's key makes the older form unusable, not an error.
    settings.keyText = QStringLiteral("other machine");
    // The save replaced the older form in the file, so the original list is put back before the
    // second load.
    WriteFile(path, list);
    // Tree and pane are both renewed, so the channel found next comes from this load and not from
    // the first.
    tree.RemoveAll();
    MakePane();
    pane->LoadSubscriptions();
    ASSERT_TRUE(pane->FindItemByGuid(QStringLiteral("s"), channel));
    EXPECT_NE(channel->authPasswd, QStringLiteral("topsecret"));
}

}  // namespace
