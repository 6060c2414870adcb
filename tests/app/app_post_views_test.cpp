// The subscription pane's road to the posts on show: what a click on a channel or a group asks of
// the list of posts on show.
#include "app/app_post_views.h"

#include "core/local_properties.h"
#include "mainwnd/main_window_fakes.h"
#include "mainwnd/vexo_dlg.h"
#include "subscriptions/scrap_box_menu.h"  // the window holds its scrap-box menu by a guarded pointer
#include "support/private_home.h"
#include "views/current_list.h"

#include <gtest/gtest.h>

namespace {

class AppPostViewsTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        settings_ = std::make_unique<CLocalProperties>();
        parts_ = std::make_unique<mainwnd_fakes::MainWindowParts>(*settings_);
        window_ = std::make_unique<CVEXODlg>(parts_->Links());
    }
    void TearDown() override
    {
        window_.reset();
        parts_.reset();
        settings_.reset();
        PrivateHomeTest::TearDown();
    }
    std::unique_ptr<CLocalProperties> settings_;
    std::unique_ptr<mainwnd_fakes::MainWindowParts> parts_;
    std::unique_ptr<CVEXODlg> window_;
    CRSSCurrentList list_;
};

TEST_F(AppPostViewsTest, ChannelsAndGroupsReachTheListOfPostsOnShow)
{
    CAppPostViews views(*window_, &list_);
    IPaneViews* pane = views.Views();
    struct Case {
        const char* name;
        bool group;
        int32_t id;
        QList<int32_t> channels;
        bool unreadOnly;
    };
    const Case cases[] = {
        {"a channel", false, 5, {5}, false},
        {"its unread posts", false, 6, {6}, true},
        {"a group", true, 9, {1, 2, 3}, false},
        {"back to a channel", false, 5, {5}, false},
    };
    for (const Case& c : cases) {
        if (c.group)
            pane->ShowGroup(c.id, QStringLiteral("g%1").arg(c.id), c.channels, false, c.unreadOnly, 1);
        else
            pane->ShowChannel(c.id, QStringLiteral("c%1").arg(c.id), 0, false, c.unreadOnly, 1);
        EXPECT_EQ(pane->ChannelOnShow(), c.id) << c.name;
        EXPECT_EQ(list_.IsGroup(), c.group) << c.name;
        EXPECT_EQ(list_.ChannelIds(), c.channels) << c.name;
        EXPECT_EQ(list_.IsUnreadOnly(), c.unreadOnly) << c.name;
        EXPECT_EQ(list_.PageKey(), QStringLiteral("%1%2").arg(c.group ? "g" : "c").arg(c.id)) << c.name;
    }
    // No post view before the window's first layout: the list builds no page for it.
    EXPECT_FALSE(views.HasPostView());
}

}  // namespace
