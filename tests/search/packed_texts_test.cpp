// Texts packed into one allocation come back as they went in, whatever their characters.

#include "search/packed_texts.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <vector>

namespace {

// narrow is the answer expected for the pack as a whole: one character above 0xFF in one text
// makes it false.
struct PackCase {
    const char* name;
    QStringList texts;  // a null entry stands for a null text
    bool narrow;
};

// The pointers lead into the caller's list, which must outlive them and stay unchanged; a
// temporary list would leave them dangling.
std::vector<const QString*> Pointers(const QStringList& texts)
{
    std::vector<const QString*> pointers;
    for (const QString& text : texts)
        pointers.push_back(&text);
    return pointers;
}

TEST(PackedTexts, RoundTripKeepsEveryText)
{
    // 8 characters repeated 200000 times, 1600000 in all.
    const QString huge = QStringLiteral("harvest ").repeated(200000);  // past any short length
    const std::vector<PackCase> cases = {
        {"no text", {}, true},
        {"null and empty", {QString(), QStringLiteral(""), QString()}, true},
        {"ascii", {QStringLiteral("guid"), QString(), QStringLiteral("http://127.0.0.1/p")}, true},
        {"latin-1 stays one byte", {QStringLiteral("caf\u00e9"), QStringLiteral("\u00ff\u0001")}, true},
        {"korean makes every text wide",
         {QStringLiteral("abc"), QStringLiteral("\uac80\uc0c9 \uacb0\uacfc"), QString(), QStringLiteral("")},
         false},
        {"a character past the first byte", {QStringLiteral("x\u0100"), QStringLiteral("y")}, false},
        {"outside the basic plane", {QStringLiteral("\U0001F600 smile")}, false},
        {"huge", {QStringLiteral("a"), huge, QStringLiteral("b")}, true},
    };
    // Each pack made alone, and placed in an arena after the packs before it (odd-sized ones too).
    CPackedArena arena;
    // The cast gives both entries one type, without which the braced list has no type to deduce.
    // The arena is declared outside the loops, so it outlives the packs placed in it.
    for (CPackedArena* placing : {static_cast<CPackedArena*>(nullptr), &arena})
        for (const PackCase& c : cases) {
            const std::vector<const QString*> pointers = Pointers(c.texts);
            const CPackedTexts packed(pointers.data(), pointers.size(), nullptr, 0, placing);
            EXPECT_EQ(packed.IsNarrow(), c.narrow) << c.name;
            EXPECT_EQ(packed.PrefixBytes(), 0u) << c.name;
            // Filled with "stale" beforehand, so a null text that unpacking merely skipped would
            // be noticed.
            std::vector<QString> back(c.texts.size(), QStringLiteral("stale"));
            std::vector<QString*> targets;
            for (QString& text : back)
                targets.push_back(&text);
            packed.UnpackAll(targets.data(), targets.size());
            for (qsizetype k = 0; k < c.texts.size(); ++k) {
                const auto at = static_cast<size_t>(k);
                EXPECT_EQ(back[at], c.texts[k]) << c.name << " text " << k;
                EXPECT_EQ(back[at].isNull(), c.texts[k].isNull()) << c.name << " text " << k;
                EXPECT_EQ(packed.Text(at), c.texts[k]) << c.name << " text " << k;
                EXPECT_EQ(packed.Text(at).isNull(), c.texts[k].isNull()) << c.name << " text " << k;
            }
            // An index just past the last text gives a null text; for the case with no text that
            // is Text(0).
            EXPECT_TRUE(packed.Text(static_cast<size_t>(c.texts.size())).isNull()) << c.name;
            // A copy is a pack of its own with the same texts.
            const CPackedTexts copy(packed);
            EXPECT_EQ(copy.Bytes(), packed.Bytes()) << c.name;
            for (qsizetype k = 0; k < c.texts.size(); ++k)
                EXPECT_EQ(copy.Text(static_cast<size_t>(k)), c.texts[k]) << c.name << " text " << k;
        }
}

TEST(PackedTexts, ACopyOfAPlacedPackOutlivesItsArena)
{
    const QString wide = QStringLiteral("\uc218\ud655 \uc18c\uc2dd");
    const QString* texts[] = {&wide};
    // Declared outside the inner block, so the copies are read after the arena is destroyed.
    std::vector<CPackedTexts> copies;
    {
        CPackedArena arena;
        for (int k = 0; k < 3; ++k) {
            // const makes emplace_back copy rather than move. The placed pack itself ends with
            // each turn, before the arena does.
            const CPackedTexts placed(texts, 1, nullptr, 0, &arena);
            copies.emplace_back(placed);
        }
    }
    for (const CPackedTexts& copy : copies) {
        EXPECT_FALSE(copy.IsNarrow());
        EXPECT_EQ(copy.Text(0), wide);
    }
}

TEST(PackedTexts, OneByteACharacterWhereTheyFit)
{
    const QString ascii = QStringLiteral("The harvest of channel 7, post 12");
    const QString korean = QStringLiteral("\uc218\ud655 \uc18c\uc2dd");
    const QString* narrowTexts[] = {&ascii};
    const QString* wideTexts[] = {&korean};
    const CPackedTexts narrow(narrowTexts, 1);
    const CPackedTexts wide(wideTexts, 1);
    // The text has 33 characters, so the limit is 37 bytes; at two bytes each it would take 66.
    // The 4 spare bytes are all that bookkeeping may use.
    EXPECT_LE(narrow.Bytes(), static_cast<size_t>(ascii.size()) + 4);
    // 5 characters at two bytes each, plus the same 4, allow 14 bytes.
    EXPECT_LE(wide.Bytes(), static_cast<size_t>(korean.size()) * 2 + 4);
}

TEST(PackedTexts, OwnerBytesTravelBeforeTheTexts)
{
    // A zero first byte catches a copy that stops at zero, and the high values catch one that
    // alters bytes above 0x7F. The length of five is odd, while wide characters take two bytes
    // each.
    const uint8_t prefix[] = {0, 1, 0x80, 0xFF, 7};
    const QString wide = QStringLiteral("\uac00");
    const QString* texts[] = {&wide};
    const CPackedTexts packed(texts, 1, prefix, sizeof prefix);
    // Checked first, because the comparison below reads that many bytes from the pack.
    ASSERT_EQ(packed.PrefixBytes(), sizeof prefix);
    EXPECT_TRUE(std::equal(prefix, prefix + sizeof prefix, packed.Prefix()));
    EXPECT_EQ(packed.Text(0), wide);  // read in place after an odd-sized prefix

    // A pack made from nothing can still be asked for a text and answers with a null one.
    const CPackedTexts empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.Bytes(), 0u);
    EXPECT_TRUE(empty.Text(0).isNull());
}

}  // namespace
