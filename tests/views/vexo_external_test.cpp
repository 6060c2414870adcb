// The scripting object of program pages: member names and what each call sends.
#include "views/vexo_external.h"

#include "browser_fakes.h"

#include <gtest/gtest.h>

using platform::ScriptArgument;
using vexo::test::FakeBrowserHost;
using vexo::test::RecordingMainWindow;

namespace {

// Sets the kind along with the value, since a default-made ScriptArgument stands for a call
// without argument in the cases below.
ScriptArgument Int(int value)
{
    ScriptArgument a;
    a.kind = ScriptArgument::Kind::Int32;
    a.number = value;
    return a;
}

ScriptArgument Text(const QString& text)
{
    ScriptArgument a;
    a.kind = ScriptArgument::Kind::Text;
    a.text = text;
    return a;
}

// Carries no value, only the kind for anything that is neither an Int32 nor a text, such as a
// fraction.
ScriptArgument Other()
{
    ScriptArgument a;
    a.kind = ScriptArgument::Kind::Other;
    return a;
}

// Pages reach the object their program holds, and none once its holder has ended.
TEST(VexoExternal, InstanceIsTheHeldObjectWhileItsHolderLives)
{
    EXPECT_EQ(CVexoExternal::Instance(), nullptr);
    const CVexoExternal loose;  // made, but not held: pages do not reach it
    EXPECT_EQ(CVexoExternal::Instance(), nullptr);
    {
        // The inner block ends the holder's life before the last check, which must find no object
        // again although `loose` still exists.
        CProgramObject<CVexoExternal> held(std::make_unique<CVexoExternal>());
        EXPECT_EQ(CVexoExternal::Instance(), &held.Get());
        EXPECT_NE(CVexoExternal::Instance(), &loose);
    }
    EXPECT_EQ(CVexoExternal::Instance(), nullptr);
}

// The lookup is case-sensitive, so "scrap" is unknown while "Scrap" is 2. Unknown and empty names
// answer -1.
TEST(VexoExternal, MemberNamesAreExact)
{
    const CVexoExternal external;
    const std::pair<const char*, int> cases[] = {
        {"CB_IsVexoBrowser", 1}, {"Scrap", 2},  {"Subscribe", 3}, {"ReadOn", 4}, {"ReadPost", 5},
        {"SendMailTo", 6},       {"scrap", -1}, {"Delete", -1},   {"", -1},
    };
    for (const auto& [name, id] : cases)
        EXPECT_EQ(external.GetIDsOfNames(QString::fromLatin1(name)), id) << name;
}

TEST(VexoExternal, CallsSendTheirMessagesOnlyWithTheRightArgumentType)
{
    // Declared before the host that keeps its address, so it is destroyed after it. The external
    // object is given neither of them and finds the main window through the host.
    RecordingMainWindow main;
    FakeBrowserHost host(&main);
    const CVexoExternal external;
    struct Case {
        const char* what;
        int member;
        ScriptArgument argument;
        platform::UINT message;  // 0: nothing
    };
    // The argument's kind must match exactly: the text "5" is not converted to a number for Scrap,
    // and Subscribe refuses the number 3. SendMailTo has a name but sends nothing.
    const Case cases[] = {
        {"Scrap 5", 2, Int(5), WM_VEXO_SCRAP},
        {"Scrap with a text", 2, Text("5"), 0},
        {"Scrap with a fraction", 2, Other(), 0},
        {"Scrap without argument", 2, ScriptArgument{}, 0},
        {"ReadOn 7", 4, Int(7), WM_VEXO_READON},
        {"ReadPost 9", 5, Int(9), WM_VEXO_READPOST},
        {"Subscribe URL", 3, Text("http://example.com/rss"), WM_VEXO_SUBSCRIBE},
        {"Subscribe number", 3, Int(3), 0},
        {"SendMailTo", 6, Text("x"), 0},
        {"unknown member", 17, Int(1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, so the size check below counts the messages of this one call.
        main.messages.clear();
        external.Invoke(c.member, c.argument);
        if (!c.message) {
            EXPECT_TRUE(main.messages.isEmpty());
            continue;
        }
        // An assertion that stops the test, because the lines below index the first message.
        ASSERT_EQ(main.messages.size(), 1);
        EXPECT_EQ(main.messages[0].message, c.message);
        // Subscribe carries its URL in wText, while the other messages carry their number in
        // wParam.
        if (c.message == WM_VEXO_SUBSCRIBE)
            EXPECT_EQ(main.messages[0].wText, c.argument.text);
        else
            EXPECT_EQ(static_cast<int>(main.messages[0].wParam), c.argument.number);
        EXPECT_EQ(main.messages[0].lParam, 0);
    }

    // Member 1 answers through the result pointer instead of sending a message.
    QVariant result;
    external.Invoke(1, ScriptArgument{}, &result);
    EXPECT_EQ(result, QVariant(true));

    // Without a main window (start-up, shutdown) nothing is sent.
    main.messages.clear();
    // Scrap with 5 did send a message in the table above, so silence here comes from the missing
    // main window alone.
    host.hasMainWindow = false;
    external.Invoke(2, Int(5));
    EXPECT_TRUE(main.messages.isEmpty());
}

}  // namespace
