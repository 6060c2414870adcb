/*
 * Checks how the engine document turns stored text settings into numbers, and when it writes them
 * back. The tests put values in the registry through Store, let a CGnuDoc load them, then compare
 * both its getters and the text left behind. Saving has an effect only after LoadSettings, so the
 * order of those calls is itself tested. The remaining tests cover the client's identity, the byte
 * order of the local address, and the LAN port, which is read without a document.
 */
#include "core/registry_access.h"
#include "p2p/engine_store.h"
#include "p2p/gnu_doc.h"
#include "support/loopback_listener.h"
#include "support/private_home.h"

#include <gtest/gtest.h>

namespace {

class GnuDocSettings : public vexo::test::PrivateHomeTest {};

// A missing value reads as an empty text, which the tests below use to show that nothing was
// written. The two flags must match those in Store, so that both reach the same place.
QString Stored(const char* name)
{
    return RegReadString(QString(), QString::fromLatin1(name), true, true);
}

void Store(const char* name, const char* value)
{
    RegWriteString(QString(), QString::fromLatin1(name), QString::fromLatin1(value), true, true);
}

TEST_F(GnuDocSettings, ClampsAndWrittenBackValues)
{
    struct Case {
        const char* name;
        const char* stored;  // nullptr: missing
        int loaded;
        const char* afterLoad;
    };
    // A usable value keeps its stored text, even an untidy one: " +12xyz" loads as 12 and is not
    // rewritten. A replaced value is written back, as "abc" becomes 5. The lower bound of 10 holds
    // for upload only: 9 up loads as 0, while 3 down stays 3.
    const Case cases[] = {
        {"BandwidthUp", "1", 0, "0"},
        {"BandwidthUp", "9", 0, "0"},
        {"BandwidthUp", "0", 0, "0"},
        {"BandwidthUp", "10", 10, "10"},
        {"BandwidthDown", "-5", 0, "0"},
        {"BandwidthDown", "3", 3, "3"},
        {"Gnuhostport", "999", 4679, "4679"},
        {"Gnuhostport", "1000", 1000, "1000"},
        {"Gnuhostport", nullptr, 4679, "4679"},
        {"MaxDownloads", "abc", 5, "5"},
        {"MaxDownloads", " +12xyz", 12, " +12xyz"},
        {"MaxUploads", "4", 5, "5"},
        {"MaxUploads", "30", 30, "30"},
        {"MaxUploads", nullptr, 5, "5"},
    };
    for (const Case& c : cases) {
        // Cases share names, so a missing value has to be deleted: the Gnuhostport case with
        // nullptr would otherwise find the "1000" of the case before it.
        if (c.stored)
            Store(c.name, c.stored);
        else
            RegDeleteValue(QString(), QString::fromLatin1(c.name), true, true);
        // Declared before the document made from its parts, so it is destroyed after it.
        vexo::test::EngineStore docStore;
        CGnuDoc doc(docStore.Parts(), "127.0.0.5", vexo::test::FreeUdpPort());
        doc.LoadSettings();
        const QString name = QString::fromLatin1(c.name);
        // The last branch takes every other name as MaxUploads, so a new setting in the table
        // needs its own branch here.
        const int loaded = name == "BandwidthUp"     ? doc.GetBandwidthUp()
                           : name == "BandwidthDown" ? doc.GetBandwidthDown()
                           : name == "Gnuhostport"   ? doc.GetListenPort()
                           : name == "MaxDownloads"  ? doc.GetMaxDownloads()
                                                     : doc.GetMaxUploads();
        EXPECT_EQ(loaded, c.loaded) << c.name << "=" << (c.stored ? c.stored : "(missing)");
        EXPECT_EQ(Stored(c.name), c.afterLoad) << c.name << "=" << (c.stored ? c.stored : "(missing)");
    }
}

TEST_F(GnuDocSettings, NothingIsSavedBeforeTheSettingsWereLoaded)
{
    Store("MaxDownloads", "17");
    {
        vexo::test::EngineStore docStore;
        CGnuDoc doc(docStore.Parts(), "127.0.0.5", vexo::test::FreeUdpPort());
        // This 9 must never reach the registry: the save before loading writes nothing, and
        // LoadSettings then replaces it with the stored 17.
        doc.SetMaxDownloads(9);
        doc.SaveSettings();
        EXPECT_EQ(Stored("MaxDownloads"), "17");
        EXPECT_EQ(Stored("Gnuhostport"), "");
        doc.LoadSettings();
        doc.SetMaxUploads(21);
        doc.SetListenPort(6001);
        doc.SaveSettings();
    }
    EXPECT_EQ(Stored("MaxDownloads"), "17");
    EXPECT_EQ(Stored("MaxUploads"), "21");
    EXPECT_EQ(Stored("Gnuhostport"), "6001");
    // Neither bandwidth was stored by the test, so these zeros were written by the document.
    EXPECT_EQ(Stored("BandwidthUp"), "0");
    EXPECT_EQ(Stored("BandwidthDown"), "0");
}

TEST_F(GnuDocSettings, IdentityAndFixedValues)
{
    vexo::test::EngineStore firstStore;
    CGnuDoc first(firstStore.Parts(), "127.0.0.5", vexo::test::FreeUdpPort());
    vexo::test::EngineStore secondStore;
    CGnuDoc second(secondStore.Parts(), "127.0.0.6", vexo::test::FreeUdpPort());
    EXPECT_FALSE(first.ClientGuid().IsNull());
    EXPECT_NE(first.ClientGuid(), second.ClientGuid());
    EXPECT_EQ(first.GetLocalIP(), 0x0100007Fu);  // 127.0.0.1, first octet lowest
    EXPECT_EQ(first.GetForcedIP(), 0u);
    EXPECT_EQ(first.NetworkName(), "GNUTELLA");
    EXPECT_EQ(first.GetWantedConnections(), 3);
    EXPECT_EQ(first.GetConnectionLimit(), 4);
    EXPECT_TRUE(first.IsFirewalled());

    first.SetLocalIP("10.1.2.3");
    EXPECT_EQ(first.GetLocalIPText(), "10.1.2.3");
    // The octets 10, 1, 2, 3 are 0A, 01, 02, 03 in hex, and the first is the lowest byte:
    // 0x0302010A.
    EXPECT_EQ(first.GetLocalIP(), 0x0302010Au);
    // A text too long for the address text still gives the address.
    const QString longText = "10.9.8.7" + QString(130, ' ');
    first.SetLocalIP(longText);
    EXPECT_EQ(first.GetLocalIPText(), "10.1.2.3");
    EXPECT_EQ(first.GetLocalIP(), 0x0708090Au);
}

TEST_F(GnuDocSettings, LanDiscoveryPortIsTheStoredChoiceOrTheWellKnownOne)
{
    // A port must lie in 1 to 65535. 70000 has to give the default and not be cut to 16 bits,
    // which would make it 4464.
    const struct {
        const char* stored;  // nullptr: missing
        uint16_t port;
    } cases[] = {
        {nullptr, CGnuDoc::kDefaultLanPort}, {"6467", 6467},
        {"abc", CGnuDoc::kDefaultLanPort},   {"0", CGnuDoc::kDefaultLanPort},
        {"-5", CGnuDoc::kDefaultLanPort},    {"70000", CGnuDoc::kDefaultLanPort},
    };
    for (const auto& c : cases) {
        if (c.stored)
            Store("Gnulanport", c.stored);
        else
            RegDeleteValue(QString(), QStringLiteral("Gnulanport"), true, true);
        EXPECT_EQ(CGnuDoc::StoredLanPort(), c.port) << (c.stored ? c.stored : "(missing)");
        // Reading the choice does not write it.
        EXPECT_EQ(Stored("Gnulanport"), c.stored ? c.stored : "");
    }
}

}  // namespace
