// The search pane offscreen: the keyword rule, the pause between searches, the network button's
// antenna, the count line, the views and the recommended-keyword loader.

#include "search/dlg_search20.h"
#include "controls/rich_tooltip.h"
#include "controls/skin_bitmap.h"
#include "controls/skin_button.h"
#include "controls/skin_manager.h"
#include "core/registry_access.h"
#include "links/irc_manager.h"
#include "mainwnd/ticker.h"
#include "platform/message_queue.h"
#include "search/popup_combo.h"
#include "search_fakes.h"
#include "support/http_test_server.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>

using namespace vexo::test;

namespace {

TEST(SearchKeywordRule, LatinLettersNeedThreeCharactersOthersTwo)
{
    // One Latin letter is enough to demand three characters: "a가" has two and fails, "éé1" has
    // three and passes. Digits do not count as Latin letters, so "12" passes with two.
    struct Case {
        const char* keyword;
        bool accepted;
    } cases[] = {
        {"ab", false}, {"a가", false}, {"abc", true}, {"가나", true}, {"12", true}, {"1", false},
        {"가", false}, {"éé", false},  {"éé1", true}, {"a1", false},  {"", false},  {"日本", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDlg_Search20::IsKeywordLongEnough(QString::fromUtf8(c.keyword)), c.accepted) << c.keyword;
    // U+00FF is the last character of Latin-1 and still counts as a Latin letter.
    EXPECT_TRUE(CDlg_Search20::HasLatinLetter(QStringLiteral("12ÿ")));
    EXPECT_FALSE(CDlg_Search20::HasLatinLetter(QStringLiteral("12가Ā")));  // U+0100 is beyond Latin-1
}

TEST(SearchCountFormat, ThousandsSeparators)
{
    // The values sit around the points where a comma appears: 999 has none, 1000 becomes "1,000"
    // and 100000 keeps a full group of three in front. A minus sign stays outside the grouping.
    struct Case {
        qint64 value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {12345, "12,345"},
        {100000, "100,000"},
        {1234567, "1,234,567"},
        {-1234, "-1,234"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDlg_Search20::FormatCount(c.value), QString::fromUtf8(c.text)) << c.value;
}

// Pictures of the pane for a look by eye, when VEXO_GRAB_DIR names a folder.
void SaveGrab(const QImage& image, const char* name)
{
    // An unset variable reads as empty, and then nothing is saved. The folder has to exist
    // already, because QImage::save does not create it.
    const QByteArray folder = qgetenv("VEXO_GRAB_DIR");
    if (!folder.isEmpty())
        image.save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(name));
}

// Fixture for a real pane and a real search manager on top of fake storage, UI and network. A test
// calls MakePane itself, so it can set counts or server replies before the pane exists. Texts the
// pane reports to the user are collected in messages, and searches that got through show up in
// ui.addedKeywords.
class SearchPaneTest : public PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        manager = std::make_unique<CSearchManager>(&store, &ui, &network, 60);
    }
    void TearDown() override
    {
        // The pane was given a raw pointer to the manager, and the manager holds pointers to the
        // fakes, so they are torn down in that order.
        pane.reset();
        manager.reset();
        // The counts are static and outlive the fixture; without the reset they would carry over
        // into the next test.
        ChatNetworkStats::userCount = 0;
        ChatNetworkStats::postCount = 0;
        PrivateHomeTest::TearDown();
    }

    // `keywordService`: the port of the recommended keywords' service on 127.0.0.1, named in the
    // settings the pane reads when it is made; 0: no service is configured.
    void MakePane(quint16 keywordService = 0)
    {
        // The settings have to be written before the pane is constructed below.
        if (keywordService != 0) {
            RegWriteString(QString(), QStringLiteral("SearchApiHost"), QStringLiteral("127.0.0.1"), true,
                           true);
            RegWriteString(QString(), QStringLiteral("SearchApiPort"), QString::number(keywordService), true,
                           true);
        }
        pane = std::make_unique<CDlg_Search20>(nullptr,
                                               [this](const QString& text) { messages.push_back(text); });
        pane->SetSearchManager(manager.get());
        pane->resize(280, 60);
        ASSERT_TRUE(pane->Create(nullptr));
    }

    // Return as the window system delivers it: to the pane's window, which hands it to its focus
    // widget (the keyword box, into which the user clicked).
    void PressInBox(Qt::Key key)
    {
        // Key events follow the focus only in an active window, so the helper waits for activation
        // before it sets the focus and sends the key.
        pane->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(pane.get()));
        pane->KeywordBox()->setFocus(Qt::MouseFocusReason);
        // Qt marks keys of the numeric keypad with KeypadModifier, which the simulated Enter has
        // to carry as well.
        QTest::keyClick(pane->windowHandle(), key,
                        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    }
    void Type(const QString& text, Qt::Key key = Qt::Key_Return)
    {
        // The text is put straight into the line edit and replaces what was there; only the
        // closing key is a real key event.
        pane->KeywordBox()->lineEdit()->setText(text);
        PressInBox(key);
    }

    // Members are destroyed in reverse order, so the fakes stand before the manager and the
    // manager before the pane.
    FakeSearchStore store;
    FakeSearchUi ui;
    FakePeerNetwork network;
    std::unique_ptr<CSearchManager> manager;
    std::unique_ptr<CDlg_Search20> pane;
    std::vector<QString> messages;
};

TEST_F(SearchPaneTest, EnterSearchesOnceWithinThePause)
{
    MakePane();
    // Two Latin letters are too few. The refusal does not start the pause either, since the next
    // keyword is searched at once.
    Type(QStringLiteral("ab"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], QStringLiteral("검색어는 영문자 3자 한글 2자 이상입니다."));
    EXPECT_TRUE(ui.addedKeywords.empty());

    // The keyword is trimmed for the search, while the box keeps the spaces.
    Type(QStringLiteral("  abc  "));
    ASSERT_EQ(ui.addedKeywords, std::vector<QString>{QStringLiteral("abc")});
    EXPECT_EQ(pane->KeywordBox()->currentText(), QStringLiteral("  abc  "));  // the box keeps its text
    EXPECT_FALSE(pane->SearchAllowed());
    PressInBox(Qt::Key_Return);
    EXPECT_EQ(ui.addedKeywords.size(), 1u);  // within 500 ms: ignored, no message
    EXPECT_EQ(messages.size(), 1u);
    Type(QStringLiteral("x"));  // the length check still comes first
    EXPECT_EQ(messages.size(), 2u);

    // The wait ends as soon as the pause is over; the 5000 ms are only an upper bound for slow
    // machines.
    ASSERT_TRUE(WaitUntil([&] { return pane->SearchAllowed(); }, 5000));
    Type(QStringLiteral("가나"), Qt::Key_Enter);  // the keypad's Enter searches as well
    EXPECT_EQ(ui.addedKeywords.size(), 2u);
    // Spaces alone are trimmed to nothing, so this counts as too short and brings the third
    // message.
    Type(QStringLiteral("   "));
    EXPECT_EQ(messages.size(), 3u);
}

TEST_F(SearchPaneTest, KeywordChosenElsewhereIsSearchedOnce)
{
    MakePane();
    const QString keyword = QStringLiteral("ticker word");
    // The message carries the address of the keyword, which therefore has to stay alive during the
    // call. The checks follow directly, so the search must have happened by the time SendMessage
    // returns.
    platform::SendMessage(pane->handle(), WM_VEXO_SEARCHKEYWORD, reinterpret_cast<platform::WPARAM>(&keyword),
                          0);
    EXPECT_EQ(ui.addedKeywords, std::vector<QString>{keyword});
    EXPECT_EQ(pane->KeywordBox()->currentText(), keyword);
    pane->KeywordBox()->setEnabled(false);
    pane->SearchKeyword(QStringLiteral("other"));
    EXPECT_EQ(ui.addedKeywords.size(), 1u);
}

TEST_F(SearchPaneTest, NetworkButtonShowsTheAntennaCell)
{
    MakePane();
    CSkinManager* skin = GetSkinManager();
    ASSERT_NE(skin, nullptr);
    const CBitmap* cells = skin->GetPart(143);
    ASSERT_FALSE(cells->isNull());
    // Disabled first, so that the case with one node can prove that the pane enables it again.
    pane->SearchButton()->setEnabled(false);
    // The state is the node count capped at 3, and the cells lie side by side, 19 pixels wide,
    // with the strongest first. The offset is therefore (3 - state) * 19: one node gives 38, five
    // nodes give 0 and no node gives 57. The last case leaves the count at 3 for the repeated call
    // after the loop.
    struct Case {
        int nodes;
        int state;
        int cellX;
    } cases[] = {{1, 1, 38}, {2, 2, 19}, {5, 3, 0}, {0, 0, 57}, {3, 3, 0}};
    for (const Case& c : cases) {
        pane->SetNetworkState(c.nodes);
        EXPECT_EQ(pane->DisplayState(), c.state) << c.nodes;
        const QImage& image = pane->NetworkImage().image();
        ASSERT_EQ(image.size(), QSize(24, 24));
        CBitmap expected;
        CutBitmapRect(cells, &expected, QRect(c.cellX, 0, 19, 24));
        // The cell fills the right 19 of the 24 columns, hence the copy from x = 5. Images of
        // different formats compare unequal, so the expected cell is converted first.
        EXPECT_EQ(image.copy(5, 0, 19, 24), expected.image().convertToFormat(image.format())) << c.nodes;
        if (c.nodes == 1) {
            EXPECT_TRUE(pane->SearchButton()->isEnabled());  // the first node enables searching
        }
    }
    const QImage before = pane->NetworkImage().image();
    pane->SetNetworkState(3);  // a repeated count changes nothing
    EXPECT_EQ(pane->NetworkImage().image(), before);
}

TEST_F(SearchPaneTest, CountViewAndTooltip)
{
    // The counts are set before the pane is made, so its first status text already shows them.
    ChatNetworkStats::userCount = 12345;
    ChatNetworkStats::postCount = 1000;
    MakePane();
    pane->show();
    EXPECT_EQ(pane->BuildStatusText(), QStringLiteral("사용자 12,345명 · 포스트 1,000개 검색"));
    EXPECT_TRUE(pane->NetworkToolTipText().contains(QStringLiteral(
        "<h6>현재 <b>12,345</b>명의 사용자들이 <b>1,000</b>개의 포스트를 보고 있습니다.</h6>")));
    EXPECT_TRUE(pane->NetworkToolTipText().startsWith(QStringLiteral("<table>")));

    // The rich tooltip asks the pane for the network button's text before it shows it.
    for (QWidget* tool :
         {static_cast<QWidget*>(pane->NetworkButton()), static_cast<QWidget*>(pane->SearchButton())}) {
        // The notification is built by hand as the tooltip would send it. The pane answers by
        // writing through display.ti into info, so the result is read from info.sTooltip
        // afterwards; the search button's text must come back untouched.
        PPTOOLTIP_INFO info;
        info.tool = tool;
        info.nIDTool = tool == pane->NetworkButton() ? IDC_NETWORK_BUTTON : IDC_SEARCH_BUTTON;
        info.sTooltip = QStringLiteral("own text");
        NM_PPTOOLTIP_DISPLAY display;
        display.hdr.idFrom = static_cast<uintptr_t>(info.nIDTool);
        display.hdr.code = UDM_TOOLTIP_DISPLAY;
        display.ti = &info;
        platform::SendMessage(pane->handle(), platform::WM_NOTIFY,
                              static_cast<platform::WPARAM>(info.nIDTool),
                              reinterpret_cast<platform::LPARAM>(&display.hdr));
        EXPECT_EQ(info.sTooltip,
                  tool == pane->NetworkButton() ? pane->NetworkToolTipText() : QStringLiteral("own text"));
    }

    // Taken before the click as the reference picture for the other view.
    const QImage ticker = pane->grab().toImage();
    QTest::mouseClick(pane->NetworkButton(), Qt::LeftButton);
    EXPECT_EQ(pane->ViewMode(), 1);
    const QImage counts = pane->grab().toImage();
    // Switching to the counts has to stop the ticker as well as hide it.
    EXPECT_FALSE(pane->Ticker()->isVisible());
    EXPECT_FALSE(pane->Ticker()->IsRolling());
    EXPECT_NE(ticker, counts);  // the count line is drawn
    SaveGrab(counts, "search_pane_counts.png");
    // The button toggles, so a second click returns from view 1 to view 0.
    QTest::mouseClick(pane->NetworkButton(), Qt::LeftButton);
    EXPECT_EQ(pane->ViewMode(), 0);
}

// Only two keywords should survive from this document: the empty element is skipped, and the one
// outside recommend-keyword does not belong to the list.
QByteArray KeywordDocument()
{
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><recommend-keyword><group><keyword>올림픽</keyword>"
        "<keyword></keyword><keyword>vexo feeds</keyword></group></recommend-keyword>"
        "<keyword>outside</keyword></root>");
}

TEST_F(SearchPaneTest, RecommendedKeywordsFillTheTicker)
{
    HttpTestServer server;
    server.setReply("/keywordinfo", HttpReply::Ok(KeywordDocument()));
    MakePane(server.port());
    // The loader runs beside the test, so the list is polled instead of read right after MakePane.
    ASSERT_TRUE(WaitUntil([&] { return pane->RecommendedKeywords().size() == 2; }, 10000));
    EXPECT_EQ(pane->RecommendedKeywords(),
              (QStringList{QStringLiteral("올림픽"), QStringLiteral("vexo feeds")}));
    ASSERT_TRUE(WaitUntil(
        [&] {
            // Each match adds one, so the wait ends when the ticker holds exactly two matching
            // items; other items are ignored.
            int found = 0;
            for (const TickerItem& item : TickerItems())
                found += item.text == QStringLiteral("올림픽") || item.text == QStringLiteral("vexo feeds");
            return found == 2;
        },
        10000));
    // A failed load keeps the list.
    server.setReply("/keywordinfo", HttpReply::Status(500, "broken"));
    // The first load must have ended, because starting a loader while one is running does nothing.
    // The second wait then makes sure the failed reply has been dealt with before the list is
    // checked.
    pane->WaitKeywordLoader();
    pane->StartKeywordLoader();
    pane->WaitKeywordLoader();
    EXPECT_EQ(pane->RecommendedKeywords().size(), 2);
    pane->show();
    SaveGrab(pane->grab().toImage(), "search_pane_ticker.png");
}

TEST_F(SearchPaneTest, DestroyingThePaneStopsAStalledLoader)
{
    HttpTestServer server;
    HttpReply stall = HttpReply::Ok("<x/>");
    // The server accepts the request but holds back even the headers, which leaves the loader
    // waiting for a reply.
    stall.stall = true;
    stall.stallBeforeHeaders = true;
    server.setReply("/keywordinfo", stall);
    MakePane(server.port());
    // Once the request has arrived the loader is known to be in the middle of its transfer, the
    // moment at which destruction is to be tested.
    ASSERT_TRUE(server.waitForRequests(1, 10000));
    pane->StartKeywordLoader();  // one runs already: no second request
    pane.reset();                // returns once the loader has stopped
    EXPECT_EQ(server.requestCount(), 1);
}

}  // namespace
