// The options dialog's network page over the peer engine's own settings.

#include "app/app_links.h"
#include "core/registry_access.h"
#include "p2p/engine_store.h"
#include "p2p/gnu_doc.h"
#include "support/loopback_listener.h"
#include "support/private_home.h"

#include <gtest/gtest.h>

namespace {

// Each test stores settings as text in its private home, changes some through the page, then loads
// a second engine to see what was really saved.
class GnuDocNetworkSettingsTest : public vexo::test::PrivateHomeTest {};

TEST_F(GnuDocNetworkSettingsTest, ShowsTheStoredValuesAndSavesChangesTheEngineReadsBack)
{
    RegWriteString(QString(), QStringLiteral("MaxUploads"), QStringLiteral("40"), true, true);
    RegWriteString(QString(), QStringLiteral("MaxDownloads"), QStringLiteral("12"), true, true);
    RegWriteString(QString(), QStringLiteral("Gnuhostport"), QStringLiteral("6346"), true, true);
    RegWriteString(QString(), QStringLiteral("BandwidthUp"), QStringLiteral("64"), true, true);

    // The engine has not read its settings yet: the page still sees what is stored, not defaults.
    vexo::test::EngineStore docStore;
    CGnuDoc doc{docStore.Parts(), QString(), vexo::test::FreeUdpPort()};
    // Guards the premise of the reads below: were the settings already loaded here, they would not
    // show that the page copes with an engine that has not read them.
    ASSERT_FALSE(doc.SettingsLoaded());
    CGnuDocNetworkSettings network(doc);
    EXPECT_EQ(network.GetMaxUploads(), 40);
    EXPECT_EQ(network.GetMaxDownloads(), 12);
    EXPECT_EQ(network.GetListenPort(), 6346);

    // All three differ from the stored 6346, 40 and 12, so a save that wrote nothing would fail
    // below.
    network.SetListenPort(7000);
    network.SetMaxUploads(20);
    network.SetMaxDownloads(25);
    network.SaveSettings();

    // A separate engine with its own store shares no members with the first, so the new values
    // must reach it through the saved settings.
    vexo::test::EngineStore freshStore;
    CGnuDoc fresh{freshStore.Parts(), QString(), vexo::test::FreeUdpPort()};
    fresh.LoadSettings();
    EXPECT_EQ(fresh.GetListenPort(), 7000);
    EXPECT_EQ(fresh.GetMaxUploads(), 20);
    EXPECT_EQ(fresh.GetMaxDownloads(), 25);
    EXPECT_EQ(fresh.GetBandwidthUp(), 64);  // saved as it was
}

TEST_F(GnuDocNetworkSettingsTest, SavingBeforeReadingKeepsTheStoredValues)
{
    RegWriteString(QString(), QStringLiteral("MaxUploads"), QStringLiteral("9"), true, true);
    RegWriteString(QString(), QStringLiteral("Gnuhostport"), QStringLiteral("5000"), true, true);
    vexo::test::EngineStore docStore;
    CGnuDoc doc{docStore.Parts(), QString(), vexo::test::FreeUdpPort()};
    CGnuDocNetworkSettings network(doc);
    // The setter is the first use of the page, with no getter before it: saving must still write
    // back 9 and 5000, not the values of an engine that has read nothing.
    network.SetMaxDownloads(8);
    network.SaveSettings();
    vexo::test::EngineStore freshStore;
    CGnuDoc fresh{freshStore.Parts(), QString(), vexo::test::FreeUdpPort()};
    fresh.LoadSettings();
    EXPECT_EQ(fresh.GetMaxUploads(), 9);
    EXPECT_EQ(fresh.GetListenPort(), 5000);
    EXPECT_EQ(fresh.GetMaxDownloads(), 8);
}

}  // namespace
