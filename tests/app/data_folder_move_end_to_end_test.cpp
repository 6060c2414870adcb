// The user moves the data folder in the running program: a channel with stored posts is
// subscribed, the options dialog's general page is given another folder (with a Korean name) and
// OK pressed. The subscription list and the post database go to that folder and none stays
// behind; the posts are read back and marked read there while the program runs, and the next
// start uses the new folder with its posts. On a Korean desktop and on one whose locale the
// program has no language table for (C.UTF-8).
#include "app/app_main.h"
#include "app/vexo_app.h"
#include "core/local_properties.h"
#include "korean_child_test.h"
#include "mainwnd/option_dlg.h"
#include "mainwnd/option_page_general.h"
#include "mainwnd/vexo_dlg.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "platform/browser_view.h"
#include "program_parts.h"
#include "road_driver.h"
#include "running_main_window.h"
#include "stored_posts.h"
#include "subscriptions/repository.h"
#include "subscriptions/repository_pane.h"
#include "subscriptions/scrap_box_menu.h"  // the window holds its scrap-box menu by a guarded pointer
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "views/current_list.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>
#include <map>
#include <utility>

namespace {

const QString kChannelTitle = QStringLiteral("Moving News");

QByteArray Feed()
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>%1</title><link>http://127.0.0.1/</link>
<description>posts that move with the folder</description>
<item><title>First moving post</title><link>http://127.0.0.1/m1</link><guid>m1</guid>
<description>one</description></item>
<item><title>Second moving post</title><link>http://127.0.0.1/m2</link><guid>m2</guid>
<description>two</description></item>
</channel></rss>)")
        .arg(kChannelTitle)
        .toUtf8();
}

using apptest::PaneSlot;
using apptest::Settings;

COptionDlg* OpenOptionsDialog()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* dialog = dynamic_cast<COptionDlg*>(window); dialog != nullptr && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Shows the channel's posts read from the store afresh: the channel leaves the list on show
// first, so the posts counted come from a read made now.
class FreshRead {
public:
    bool Done(const RecordPtr& channel, QString& seen)
    {
        CRSSCurrentList& list = *CVEXOApp::Instance()->Managers().currentList;
        if (!asked_) {
            list.RemoveChannelFromList(channel->id, true);
            PaneSlot(*apptest::RunningMainWindow())->ShowItemPosts(channel->id);
            asked_ = true;
        }
        seen = QStringLiteral("%1 posts on show").arg(list.ViewPosts().size());
        return list.ViewPosts().size() == 2;
    }

private:
    bool asked_ = false;
};

void WriteFindings(const QString& path, const RecordPtr& channel)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QStringLiteral("folder=%1\nunread=%2\nguid=%3\n")
                       .arg(Settings().GetUserPath())
                       .arg(channel->unreadCount)
                       .arg(channel->guid)
                       .toUtf8());
}

// args: the OPML file to import, the folder to move to, the report file, the findings file.
VEXO_TEST_CHILD(vexo_data_folder_move_first_run)
{
    platform::PrepareBrowserEngine();
    const QString opmlFile = args.value(0);
    const QString target = args.value(1);
    apptest::RoadDriver driver(args.value(2));
    driver.Add(QStringLiteral("import"), [&](QString& seen) { return apptest::ImportList(opmlFile, seen); });
    FreshRead stored;
    driver.Add(QStringLiteral("posts stored"), [&](QString& seen) {
        const RecordPtr channel = apptest::ChannelTitled(kChannelTitle);
        if (channel.IsNull() || channel->postCount < 2) {
            seen = channel.IsNull() ? QStringLiteral("no channel")
                                    : QStringLiteral("%1 posts").arg(channel->postCount);
            return false;
        }
        return stored.Done(channel, seen);
    });
    bool opened = false;
    bool pressed = false;
    driver.Add(QStringLiteral("move through the general options page"), [&](QString& seen) {
        if (!std::exchange(opened, true)) {
            // The dialog is modal: it is opened from the event loop, and the driver goes on inside it.
            QTimer::singleShot(0, [] { apptest::RunningMainWindow()->OpenOptions(0); });
            return false;
        }
        COptionDlg* dialog = OpenOptionsDialog();
        if (dialog != nullptr && !pressed) {
            auto* general = dynamic_cast<COptionGeneralPage*>(dialog->Page(0));
            if (general == nullptr) {
                seen = QStringLiteral("no general page");
                return false;
            }
            general->UserPathField()->setText(target);
            pressed = true;
            // The move serves events while the post store lets go of its database: the driver's
            // next looks come from inside the click.
            dialog->OkButton()->click();
        }
        seen = QStringLiteral("dialog %1, data folder %2")
                   .arg(dialog != nullptr ? QStringLiteral("open") : QStringLiteral("closed"),
                        Settings().GetUserPath());
        return pressed && dialog == nullptr && Settings().GetUserPath() == target + u'/';
    });
    FreshRead moved;
    driver.Add(QStringLiteral("posts read at the new folder"),
               [&](QString& seen) { return moved.Done(apptest::ChannelTitled(kChannelTitle), seen); });
    bool marked = false;
    driver.Add(QStringLiteral("mark all read"), [&](QString& seen) {
        const RecordPtr channel = apptest::ChannelTitled(kChannelTitle);
        if (!std::exchange(marked, true)) {
            CRepositoryPane* pane = PaneSlot(*apptest::RunningMainWindow())->Pane();
            pane->SelectItemById(channel->id);
            pane->MarkAllRead(1);
        }
        seen = QStringLiteral("unread %1").arg(channel->unreadCount);
        if (channel->unreadCount != 0)
            return false;
        WriteFindings(args.value(3), channel);
        return true;
    });
    driver.Start();
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

// args: the report file, the findings file.
VEXO_TEST_CHILD(vexo_data_folder_move_second_run)
{
    platform::PrepareBrowserEngine();
    apptest::RoadDriver driver(args.value(0));
    FreshRead shown;
    driver.Add(QStringLiteral("posts of the new folder"), [&](QString& seen) {
        const RecordPtr channel = apptest::ChannelTitled(kChannelTitle);
        if (channel.IsNull()) {
            seen = QStringLiteral("no channel in the list of %1").arg(Settings().GetUserPath());
            return false;
        }
        if (!shown.Done(channel, seen))
            return false;
        WriteFindings(args.value(1), channel);
        return true;
    });
    driver.Start();
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

class DataFolderMoveEndToEndTest : public vexo::test::KoreanChildTest,
                                   public ::testing::WithParamInterface<const char*> {
protected:
    QByteArray Locale() const override { return GetParam(); }

    void SetUp() override
    {
        KoreanChildTest::SetUp();
        server_.setReply("/feed.xml", vexo::test::HttpReply::Ok(Feed(), "application/rss+xml"));
        ASSERT_TRUE(server_.isListening());
    }

    // The findings of a run by name.
    static std::map<QString, QString> Findings(const QString& path)
    {
        std::map<QString, QString> found;
        for (const QString& line : apptest::ReadText(path).split(u'\n', Qt::SkipEmptyParts))
            found[line.section(u'=', 0, 0)] = line.section(u'=', 1);
        return found;
    }

    vexo::test::HttpTestServer server_;
};

TEST_P(DataFolderMoveEndToEndTest, PostsMoveWithTheFolderAndTheNextStartUsesIt)
{
    const QString opml = WriteImportList(QStringLiteral("import.opml"), kChannelTitle,
                                         server_.url(QStringLiteral("/feed.xml")));
    const QString oldFolder = QDir(home().dataHome()).filePath(QStringLiteral("vexo")) + u'/';
    const QString newFolder = QDir(home().root()).filePath(QStringLiteral("옮긴 자료"));
    const QString report = QDir(home().root()).filePath(QStringLiteral("driver.txt"));
    const QString first = QDir(home().root()).filePath(QStringLiteral("first.txt"));
    ASSERT_TRUE(RunToReady(QStringLiteral("vexo_data_folder_move_first_run"),
                           {opml, newFolder, report, first}, report));
    const auto moved = Findings(first);
    EXPECT_EQ(moved.at(QStringLiteral("folder")), newFolder + u'/');
    const QString guid = moved.at(QStringLiteral("guid"));
    ASSERT_FALSE(guid.isEmpty());

    // The list and the database are in the new folder only; the posts are there, and the mark
    // made after the move reached them.
    const QString newDatabase = newFolder + QStringLiteral("/postdata/vexo.db3");
    for (const QString& name : {QStringLiteral("vexo.opml"), QStringLiteral("postdata/vexo.db3")}) {
        EXPECT_TRUE(QFileInfo::exists(newFolder + u'/' + name)) << name.toStdString();
        EXPECT_FALSE(QFileInfo::exists(oldFolder + name)) << name.toStdString();
    }
    EXPECT_EQ(apptest::StoredTitles(newDatabase, guid),
              (QStringList{QStringLiteral("First moving post"), QStringLiteral("Second moving post")}));
    EXPECT_EQ(apptest::StoredUnreadCount(newDatabase, guid), 0);

    const QString second = QDir(home().root()).filePath(QStringLiteral("second.txt"));
    ASSERT_TRUE(RunToReady(QStringLiteral("vexo_data_folder_move_second_run"), {report, second}, report));
    const auto again = Findings(second);
    EXPECT_EQ(again.at(QStringLiteral("folder")), newFolder + u'/');
    EXPECT_EQ(again.at(QStringLiteral("unread")), QStringLiteral("0"));
    EXPECT_EQ(again.at(QStringLiteral("guid")), guid);
    // The start made no database of its own in the old folder.
    EXPECT_FALSE(QFileInfo::exists(oldFolder + QStringLiteral("postdata/vexo.db3")));
    EXPECT_EQ(apptest::StoredTitles(newDatabase, guid).size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Locales, DataFolderMoveEndToEndTest, ::testing::Values("ko_KR.UTF-8", "C.UTF-8"));

}  // namespace
