/*
 * Writes values through the registry layer and reads them back as text, number and raw bytes. The
 * two closing flags of the text calls choose the current user's root and whether the path lies
 * below the program key; number and raw calls take the path from the root. Texts are stored with
 * two bytes a character and no closing NUL, and reads go by the bytes, not by the stored type.
 */
#include "core/registry_access.h"
#include "support/private_home.h"

#include <gtest/gtest.h>

namespace {

class RegistryAccessTest : public vexo::test::PrivateHomeTest {};

TEST_F(RegistryAccessTest, TextsRoundTripUpToTheReadLimit)
{
    struct Case {
        QString text;
        bool readsWhole;
    };
    const Case cases[] = {
        {"", true},  // an empty value has zero data bytes and reads back as ""
        {"새 글 알림", true},
        {QString(4096, 'x'), true},   // 8,192 bytes: whole
        {QString(4097, 'x'), false},  // 8,194 bytes: missing, not cut
    };
    for (const Case& c : cases) {
        RegWriteString("", "Value", c.text, true, true);
        // Filled beforehand, so that a failed read is seen to empty it.
        QString text = "junk";
        EXPECT_EQ(RegReadStringEx("", "Value", text, true, true), c.readsWhole) << c.text.size();
        EXPECT_EQ(text, c.readsWhole ? c.text : QString()) << c.text.size();
        // This form has no success flag: a text over the limit and an empty one give the same
        // answer.
        EXPECT_EQ(RegReadString("", "Value", true, true), c.readsWhole ? c.text : QString());
    }
}

TEST_F(RegistryAccessTest, MissingValuesReadAsEmpty)
{
    QString text = "junk";
    EXPECT_FALSE(RegReadStringEx("nokey", "Value", text, true, true));
    EXPECT_TRUE(text.isEmpty());  // emptied, not left unchanged
    EXPECT_EQ(RegReadString("", "nothing", true, true), "");
    QByteArray raw = "junk";
    EXPECT_FALSE(RegReadRaw("Software\\none", "x", raw, true));
    // A missing number reads as 0, just like a stored 0; the result of RegReadRaw tells them
    // apart.
    EXPECT_EQ(RegReadDword(platform::RegistryRoot::CurrentUser, "Software\\none", "x"), 0u);
    EXPECT_EQ(RegKeyExists("nokey", true, true), 0);
}

TEST_F(RegistryAccessTest, ProgramKeyFlagAndRoots)
{
    // Goes below the program key in the root that is not the current user's; the full path with
    // both flags clear must then find it.
    RegWriteString("Main", "MainPath", "/opt/vexo/", false, true);
    EXPECT_EQ(RegKeyExists("Software\\Halvik\\VEXO\\Main", false, false), 1);
    EXPECT_EQ(RegKeyExists("Main", false, false), 0);  // flag clear: directly below the root
    EXPECT_EQ(RegKeyExists("Main", true, true), 0);    // the other root
    EXPECT_EQ(RegReadString("Software\\Halvik\\VEXO\\Main", "MainPath", false, false), "/opt/vexo/");

    RegWriteString("", "First", "12", true, true);  // empty subkey: the program key itself
    EXPECT_EQ(RegReadString("Software\\Halvik\\VEXO", "First", true, false), "12");

    // Numbers ignore the program key: a relative path lies directly below the root.
    RegWriteDword("Attention\\actioncnt", "day", 0x01020304, true);
    EXPECT_EQ(RegKeyExists("Attention\\actioncnt", true, false), 1);
    EXPECT_EQ(RegReadDword(platform::RegistryRoot::CurrentUser, "Attention\\actioncnt", "day"), 0x01020304u);
    QByteArray raw;
    EXPECT_TRUE(RegReadRaw("Attention\\actioncnt", "day", raw, true));
    // The number is stored low byte first, so 0x01020304 becomes 04 03 02 01.
    EXPECT_EQ(raw, QByteArray("\x04\x03\x02\x01", 4));
}

TEST_F(RegistryAccessTest, TheTypeIsNotChecked)
{
    RegWriteString("", "Short", "1", true, true);
    RegWriteString("", "Long", "12345", true, true);
    // "1" is the bytes 31 00: read as a number it is 0x31; five characters are more than 4 bytes.
    EXPECT_EQ(RegReadDword(platform::RegistryRoot::CurrentUser, kProgramKey, "Short"), 0x31u);
    // Ten bytes do not fit a number, and the answer is 0 rather than the first four bytes.
    EXPECT_EQ(RegReadDword(platform::RegistryRoot::CurrentUser, kProgramKey, "Long"), 0u);
    QByteArray raw;
    EXPECT_TRUE(RegReadRaw(kProgramKey, "Long", raw, true));
    // The length is given because the data holds NULs, and the literal is split because "\02"
    // would be read as a single octal escape.
    EXPECT_EQ(raw, QByteArray("1\0"
                              "2\0"
                              "3\0"
                              "4\0"
                              "5\0",
                              10));
    // A text stops at its first NUL.
    RegWriteString("", "Nul", QString("ab") + QChar(0) + "cd", true, true);
    EXPECT_EQ(RegReadString("", "Nul", true, true), "ab");
}

TEST_F(RegistryAccessTest, DeletingKeysAndValues)
{
    RegWriteString("listheader", "a", "1", true, true);
    RegWriteString("listheader", "b", "2", true, true);
    RegWriteString("listheader\\posts", "c", "3", true, true);
    RegDeleteValue("listheader", "a", true, true);
    EXPECT_EQ(RegReadString("listheader", "a", true, true), "");
    EXPECT_EQ(RegReadString("listheader", "b", true, true), "2");  // the key and its other values stay

    RegDeleteSubKey("listheader", true, true);  // has a subkey: silently refused
    EXPECT_EQ(RegKeyExists("listheader", true, true), 1);
    // The subkey has to go first; after that the call refused above removes the parent.
    RegDeleteSubKey("listheader\\posts", true, true);
    RegDeleteSubKey("listheader", true, true);
    EXPECT_EQ(RegKeyExists("listheader", true, true), 0);
    RegDeleteSubKey("listheader", true, true);  // missing: nothing happens
    // The key is gone by now, and deleting a value in it must pass quietly too.
    RegDeleteValue("listheader", "b", true, true);
}

TEST(RegistryFlags, TextToBoolAndBack)
{
    const std::pair<const char*, bool> cases[] = {
        {"1", true},   {"", false},   {"0", false},  {"true", false},
        {" 1", false}, {"01", false}, {"1 ", false}, {"2", false},
    };
    // Only the exact text "1" is true, and the QString and const char* overloads must agree on
    // each row.
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(TextToBool(QString(text)), expected) << text;
        EXPECT_EQ(TextToBool(text), expected) << text;
    }
    EXPECT_FALSE(TextToBool(static_cast<const char*>(nullptr)));
    // A non-zero number, negative too, is written as "1", the one text that reads back as true.
    EXPECT_EQ(BoolToText(5), "1");
    EXPECT_EQ(BoolToText(-1), "1");
    EXPECT_EQ(BoolToText(0), "0");
}

}  // namespace
