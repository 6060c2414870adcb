/*
 * Checks that one adapter object serves both link interfaces straight from the settings object.
 * Values written through a link are read back from the settings, and the other way round, so a
 * copy cached inside the adapter would make the comparisons fail.
 */
#include "links/local_properties_links.h"
#include "core/local_properties.h"
#include "core/registry_access.h"
#include "support/private_home.h"

#include <gtest/gtest.h>

namespace {

class LocalPropertiesLinksTest : public vexo::test::PrivateHomeTest {};

TEST_F(LocalPropertiesLinksTest, ReadsAndWritesTheSettingsObject)
{
    CLocalProperties settings;
    LocalPropertiesLinks links(settings);
    SyncAccountLink& account = links;
    account.SetLastUserSeq(QStringLiteral("314"));
    EXPECT_EQ(settings.GetLastUserSeq(), QStringLiteral("314"));
    EXPECT_EQ(account.GetLastUserSeq(), QStringLiteral("314"));
    account.SetAccountId(QStringLiteral("reader"));
    EXPECT_EQ(settings.GetAccountId(), QStringLiteral("reader"));
    EXPECT_EQ(account.IsSyncAvailable(), settings.CanSync());
    // The setting takes an integer while the link answers a bool, so both values are tried on the
    // same adapter to show that it follows later changes.
    settings.SetAlwaysSync(1);
    EXPECT_TRUE(account.GetAlwaysSync());
    settings.SetAlwaysSync(0);
    EXPECT_FALSE(account.GetAlwaysSync());
    const AttentionSettingsLink& attention = links;
    EXPECT_EQ(attention.GetUserKey(), settings.GetIRCID());
    EXPECT_EQ(attention.GetTempFolder(), settings.GetTempFolder());
    EXPECT_EQ(attention.IsSendAttention(), settings.GetSendAttention() != 0);
}

}  // namespace
