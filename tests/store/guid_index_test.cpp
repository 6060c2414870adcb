#include "store/guid_index.h"
#include "support/guid_shapes.h"

#include <gtest/gtest.h>

#include <QHash>
#include <random>

namespace {

// Inserts, replacements, removals and lookups in a random order give what a plain hash of the
// texts gives, both ways (guid to number and number to guid), for the usual guids (many, so their
// runs in the table meet and removals move slots back), the same digits upper-case (another key)
// and guids of other shapes.
TEST(GuidIndex, AgreesWithAHashOfTexts)
{
    std::mt19937 random(46);
    const QStringList guids = vexo::test::GuidShapes(random, 300);

    GuidIndex index;
    QHash<QString, int32_t> model;
    for (int step = 0; step < 20000; ++step) {
        const QString& guid = guids[static_cast<qsizetype>(random() % guids.size())];
        switch (random() % 3) {
            case 0: {
                const int32_t number = static_cast<int32_t>(step + 1);
                index.Insert(guid, number);
                model.insert(guid, number);
                break;
            }
            case 1: {
                const std::optional<int32_t> taken = index.Take(guid);
                const auto found = model.constFind(guid);
                ASSERT_EQ(taken.has_value(), found != model.cend()) << qPrintable(guid) << " at " << step;
                if (taken) {
                    EXPECT_EQ(*taken, found.value());
                }
                model.remove(guid);
                break;
            }
            default:
                break;
        }
        ASSERT_EQ(index.Size(), static_cast<size_t>(model.size())) << step;
        // Every guid reads as the model holds it, removed ones included, and every number handed
        // out so far leads back to its guid while it is indexed.
        if (step % 500 == 0 || step == 19999) {
            for (const QString& g : guids) {
                const int32_t* number = index.Find(g);
                ASSERT_EQ(number != nullptr, model.contains(g)) << qPrintable(g) << " at " << step;
                if (number) {
                    EXPECT_EQ(*number, model.value(g));
                }
            }
            QHash<int32_t, QString> numbers;
            for (auto it = model.cbegin(); it != model.cend(); ++it)
                numbers.insert(it.value(), it.key());
            for (int32_t n = 1; n <= step + 1; ++n) {
                ASSERT_EQ(index.HasNumber(n), numbers.contains(n)) << n << " at " << step;
                EXPECT_EQ(index.GuidOf(n), numbers.value(n)) << n << " at " << step;
            }
        }
    }
    index.Clear();
    EXPECT_TRUE(index.IsEmpty());
    EXPECT_EQ(index.Find(guids.first()), nullptr);
    EXPECT_FALSE(index.HasNumber(1));
    EXPECT_TRUE(index.GuidOf(1).isEmpty());
}

// A usual guid packs into 128 bits whose text is the guid again; other shapes do not pack.
TEST(GuidIndex, PackedKeyReadsBackAsItsGuid)
{
    std::mt19937_64 random(7);
    for (int i = 0; i < 200; ++i) {
        const QString guid = QString::asprintf("%016llx%016llx", static_cast<unsigned long long>(random()),
                                               static_cast<unsigned long long>(i));
        const std::optional<GuidIndex::Key> key = GuidIndex::Pack(guid);
        ASSERT_TRUE(key.has_value()) << qPrintable(guid);
        EXPECT_EQ(GuidIndex::Text(*key), guid);
    }
    for (const QString& other : {QStringLiteral("0123456789ABCDEF0123456789abcdef"), QStringLiteral("a1"),
                                 QStringLiteral("0123456789abcdef0123456789abcdef0"), QString()})
        EXPECT_FALSE(GuidIndex::Pack(other).has_value()) << qPrintable(other);
    // One character that is no lower-case digit, anywhere: letters and signs beside the digits'
    // ranges, and characters beyond Latin-1 whose low byte is a digit.
    const QString good = QStringLiteral("0123456789abcdef0123456789abcdef");
    const char16_t strangers[] = {u'g', u'G',  u'A',      u'F',      u'/',      u':',     u'`',
                                  u' ', u'\0', u'\u0130', u'\u0161', u'\uFF10', u'\u8030'};
    for (int at = 0; at < good.size(); ++at) {
        for (const char16_t stranger : strangers) {
            QString guid = good;
            guid[at] = QChar(stranger);
            EXPECT_FALSE(GuidIndex::Pack(guid).has_value()) << "at " << at << ": " << int(stranger);
        }
    }
}

}  // namespace
