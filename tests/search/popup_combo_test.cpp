// The searched-word list: its page document, the searched-word file, the pop-up's link actions
// and its placement below the keyword box.

#include "search/popup_combo.h"
#include "core/ez_xml.h"
#include "search/search_manager.h"
#include "search_fakes.h"
#include "support/private_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <functional>
#include <utility>

using namespace vexo::test;

namespace {

// Gives each test its own fakes and manager. The manager is handed pointers to the three fakes, so
// it must not outlive them.
class SearchListTest : public PrivateHomeTest {
protected:
    void SetUp() override
    {
        // The base class goes first here and last in TearDown, so the manager lives wholly within
        // the private home.
        PrivateHomeTest::SetUp();
        manager = std::make_unique<CSearchManager>(&store, &ui, &network, 60);
        // Ends in a slash because file names are joined to it directly.
        folder = QDir::tempPath() + QStringLiteral("/");
    }
    void TearDown() override
    {
        manager.reset();
        PrivateHomeTest::TearDown();
    }

    FakeSearchStore store;
    FakeSearchUi ui;
    FakePeerNetwork network;
    std::unique_ptr<CSearchManager> manager;
    QString folder;
};

TEST_F(SearchListTest, DocumentListsEverySearchWellFormed)
{
    // The quotes, ampersand and angle brackets would break the attribute if written as they are;
    // parsing the page must give the same keyword back.
    manager->StartSearch(QStringLiteral("say \"hi\" & <bye>"), SearchPeriod());
    manager->StartSearch(QStringLiteral("둘째"), SearchPeriod());
    // With a null file name there is no saved list to read, so just the two searches started above
    // are listed, in that order.
    const QString text = manager->LoadSearchList(QString(), QStringLiteral("/x/Style/images/"));
    CEzXml document;
    ASSERT_TRUE(document.Load(text, 2)) << text.toStdString();
    XmlNodeList words;
    document.SelectNodes(words, QStringLiteral("/rss/vexo_searchlist/keyword"));
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].attribute(QStringLiteral("data")), QStringLiteral("say \"hi\" & <bye>"));
    EXPECT_EQ(words[0].attribute(QStringLiteral("chid")), QStringLiteral("501"));
    EXPECT_EQ(words[0].attribute(QStringLiteral("guid")), GuidToHex(manager->Searches().front().guid));
    EXPECT_EQ(words[1].attribute(QStringLiteral("data")), QStringLiteral("둘째"));
    XmlNode images;
    ASSERT_TRUE(document.SelectSingleNode(images, QStringLiteral("//imgdir")));
    EXPECT_EQ(images.attribute(QStringLiteral("src")), QStringLiteral("/x/Style/images/"));
    // The parser doesn't tell how lines ended, so the opening lines with their CR LF are checked
    // on the raw text.
    EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml version=\"1.0\"?>\r\n<rss version=\"2.0\">\r\n")));
}

TEST_F(SearchListTest, FileAddsTenWordsAndIsDeleted)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\"?><rss><vexo_searchlist>");
    // Twelve words, two more than are taken. arg(i) fills both places of %1, then the second arg
    // fills %2 with i in base 16, padded to 32 digits.
    for (int i = 1; i <= 12; ++i)
        xml += QStringLiteral("<keyword chid=\"%1\" data=\"word %1\" guid=\"%2\"/>")
                   .arg(i)
                   .arg(QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')));
    xml += QStringLiteral("</vexo_searchlist></rss>");
    const QString file = folder + QStringLiteral("searchlist.xml");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(xml.toUtf8());
    // Closing writes out what is still buffered, so the manager reads a complete file.
    out.close();

    manager->LoadSearchList(file, QString());
    EXPECT_FALSE(QFile::exists(file));
    ASSERT_EQ(manager->Searches().size(), 10u);
    // The first ten in file order are kept; words 11 and 12 are dropped.
    EXPECT_EQ(manager->Searches().front().keyword, QStringLiteral("word 1"));
    EXPECT_EQ(manager->Searches().back().channelId, 10);
    // Word 10 has a guid ending in the digits 0a, so its last byte is 0x0a.
    EXPECT_EQ(manager->Searches().back().guid.bytes[15], 0x0a);
    // A word read from the file brings its id, keyword and guid, but no channel.
    EXPECT_TRUE(manager->Searches().back().channel.IsNull());
    // Read once: the next page has the same ten.
    manager->LoadSearchList(file, QString());
    EXPECT_EQ(manager->Searches().size(), 10u);
}

TEST_F(SearchListTest, LinkActions)
{
    CPopupCombo combo;
    ASSERT_TRUE(combo.CreatePopup(kPopupKindSearchedWords));
    // A combo makes its pop-up once; a second request is refused.
    EXPECT_FALSE(combo.CreatePopup(kPopupKindSearchedWords));
    CPopupBrowserDlg* popup = combo.Popup();
    // The pop-up borrows the manager, which outlives it: combo ends with the test body, before
    // TearDown resets the manager.
    popup->SetSearchManager(manager.get());
    popup->SetFolders(folder, QString());
    manager->StartSearch(QStringLiteral("again"), SearchPeriod());
    const int32_t id = manager->Searches().front().channelId;

    // False means the link isn't one of the pop-up's own actions.
    EXPECT_FALSE(popup->HandleLinkAction(QStringLiteral("http://example.com/")));
    // True although nothing is done: the link is the pop-up's, but it names no search. The count
    // stays at 1, from StartSearch above.
    EXPECT_TRUE(popup->HandleLinkAction(QStringLiteral("rezozi:?action=SelectCurrentList")));  // no "|"
    EXPECT_EQ(ui.addedKeywords.size(), 1u);

    // The upper-case scheme shows that it is matched without regard to case.
    EXPECT_TRUE(popup->HandleLinkAction(QStringLiteral("REZOZI:?action=SelectCurrentList|%1").arg(id)));
    EXPECT_EQ(popup->SelectedId(), id);
    EXPECT_EQ(popup->SelectedKeyword(), QStringLiteral("again"));
    EXPECT_EQ(combo.lineEdit()->text(), QStringLiteral("again"));
    ASSERT_EQ(ui.addedKeywords.size(), 2u);  // searched again, replacing the selected search
    EXPECT_EQ(manager->Searches().size(), 1u);

    // No search has the id 999, so nothing is searched again and the count stays at 2.
    popup->HandleLinkAction(QStringLiteral("rezozi:?action=SelectCurrentList|999"));
    EXPECT_EQ(ui.addedKeywords.size(), 2u);

    // Read again instead of using id, because selecting the word put a new search in place of the
    // old one.
    const int32_t current = manager->Searches().front().channelId;
    // The fake UI is given a channel with the current id before the save action, whose effect is
    // then read from ui.subscribed.
    ui.item = CRefPtr<CRSSChannel>(
        new CRSSChannel(current, QStringLiteral("again"), QString(), 0, QString(), 2, 0));
    popup->HandleLinkAction(QStringLiteral("rezozi:?action=SaveCurrentList|%1|again").arg(current));
    EXPECT_EQ(ui.subscribed, std::vector<int32_t>{current});

    popup->DeleteAll();
    EXPECT_TRUE(manager->Searches().empty());
}

TEST_F(SearchListTest, DropDownPlacesThePopupBelowTheEditField)
{
    CPopupCombo combo;
    combo.resize(200, 20);
    combo.move(30, 40);
    ASSERT_TRUE(combo.CreatePopup(kPopupKindSearchedWords));
    // A height of 1 is refused with -1 and leaves the default in force; an accepted height is
    // returned as given.
    EXPECT_EQ(combo.SetDropHeight(1), -1);
    EXPECT_EQ(combo.DropHeight(), kPopupDefaultDropHeight);
    EXPECT_EQ(combo.SetDropHeight(148), 148);
    combo.Popup()->SetSearchManager(manager.get());
    combo.Popup()->SetFolders(folder, QString());
    // Started before the drop-down opens, so that the page built on opening has a word to show.
    manager->StartSearch(QStringLiteral("placed"), SearchPeriod());
    combo.show();
    combo.showPopup();
    ASSERT_TRUE(combo.IsDroppedDown());
    const QRect placed = combo.Popup()->geometry();
    // The width is the pop-up's own and doesn't follow the combo's 200 pixels; the height is the
    // one set above.
    EXPECT_EQ(placed.size(), QSize(kPopupWidth, 148));
    // In screen coordinates: level with the combo's left edge and 18 pixels below the top of the
    // edit field.
    EXPECT_EQ(placed.topLeft(), combo.mapToGlobal(QPoint(0, combo.lineEdit()->geometry().top() + 18)));
    // Opening rebuilt the page from the searched words.
    EXPECT_TRUE(QFile::exists(combo.Popup()->PageFile()));
    EXPECT_TRUE(combo.Popup()->LastPageHtml().contains(QStringLiteral("placed")));
    EXPECT_TRUE(combo.Popup()->LastPageHtml().contains(QStringLiteral("rezozi:?action=SelectCurrentList|")));
    combo.hidePopup();
    EXPECT_FALSE(combo.IsDroppedDown());
}

// Before any search the drop-down still opens on the user's asking, F4 or the drop button: its
// title and "모두 삭제" over an empty list; the same way shuts it again.
TEST_F(SearchListTest, TheDropDownOpensBeforeTheFirstSearch)
{
    CPopupCombo combo;
    combo.resize(200, 20);
    ASSERT_TRUE(combo.CreatePopup(kPopupKindSearchedWords));
    CPopupBrowserDlg* popup = combo.Popup();
    popup->SetSearchManager(manager.get());
    popup->SetFolders(folder, QString());
    combo.show();
    // The key press and the click below are sent to a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&combo));
    ASSERT_TRUE(manager->Searches().empty());

    // The lambdas hold combo by reference and are called only while it lives.
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"F4", [&] { QTest::keyClick(&combo, Qt::Key_F4); }},
        {"the drop button",
         [&] { QTest::mouseClick(&combo, Qt::LeftButton, {}, combo.ButtonRect().center()); }},
    };
    // Each way is used twice, first to open and then to shut, so the next way starts from a closed
    // list.
    for (const auto& [name, ask] : ways) {
        SCOPED_TRACE(name);
        ask();
        ASSERT_TRUE(combo.IsDroppedDown());
        EXPECT_TRUE(popup->TitleLabel()->isVisible());
        EXPECT_EQ(popup->TitleLabel()->text(), QStringLiteral("내가 검색한 단어"));
        EXPECT_TRUE(popup->DeleteAllLabel()->isVisible());
        EXPECT_EQ(popup->DeleteAllLabel()->text(), QStringLiteral("모두 삭제"));
        // The label has to lie wholly inside the pop-up, or part of it would be cut off.
        EXPECT_TRUE(popup->rect().contains(popup->DeleteAllLabel()->geometry()));
        // Its page was built, with no word on it.
        EXPECT_TRUE(QFile::exists(popup->PageFile()));
        EXPECT_FALSE(popup->LastPageHtml().isEmpty());
        // Each listed word carries this link, as the placement test shows with "placed", so its
        // absence means an empty list.
        EXPECT_FALSE(popup->LastPageHtml().contains(QStringLiteral("SelectCurrentList")));
        ask();
        EXPECT_FALSE(combo.IsDroppedDown());
    }
}

}  // namespace
