// The text key hash finds what a plain hash of the texts finds, for the usual guids (kept as
// their 128 bits) and any other key (kept as a text).

#include "search/text_key_hash.h"
#include "support/guid_shapes.h"

#include <gtest/gtest.h>

#include <QHash>

namespace {

TEST(TextKeyHash, AgreesWithAHashOfTexts)
{
    std::mt19937 random(91);
    QStringList keys = vexo::test::GuidShapes(random, 400);
    keys << QStringLiteral("");

    CTextKeyHash<int> hash;
    QHash<QString, int> model;
    for (int step = 0; step < 20000; ++step) {
        const QString& key = keys[static_cast<qsizetype>(random() % keys.size())];
        if (random() % 3 != 0) {
            hash[key] = step;
            model.insert(key, step);
        } else {
            EXPECT_EQ(hash.Remove(key), model.remove(key)) << qPrintable(key);
        }
        ASSERT_EQ(hash.Size(), model.size()) << step;
    }
    for (const QString& key : keys) {
        const int* found = hash.Find(key);
        ASSERT_EQ(found != nullptr, model.contains(key)) << qPrintable(key);
        if (found != nullptr) {
            EXPECT_EQ(*found, model.value(key)) << qPrintable(key);
        }
    }
    while (!hash.ClearSome(QDeadlineTimer(0))) {
    }
    EXPECT_EQ(hash.Size(), 0);
}

}  // namespace
