/*
 * Checks the numbered resources, the bitmap manager and the theme wrapper. The resource ids are
 * walked in order, each resolved to a path that must exist and hold a readable image. The manager
 * must be one shared object, and the theme wrapper must report failure without touching its
 * outputs.
 */
#include "controls/bmp_manager.h"
#include "controls/resource_ids.h"
#include "controls/ux_theme.h"

#include <gtest/gtest.h>
#include <QFileInfo>
#include <QImageReader>

namespace {

TEST(Resources, EveryNumberedResourceShipsAndDecodes)
{
    int count = 0;
    const int* ids = ResourceIds(&count);
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; ++i) {
        const QString path = ResourcePath(ids[i]);
        ASSERT_TRUE(QFileInfo::exists(path)) << ids[i] << " " << path.toStdString();
        QImageReader reader(path);
        EXPECT_TRUE(reader.canRead()) << path.toStdString();
        if (i > 0) {
            EXPECT_LT(ids[i - 1], ids[i]);  // the lookup relies on the order
        }
    }
    // An id outside the table gives an empty path, so callers can test for that.
    EXPECT_TRUE(ResourcePath(99999).isEmpty());
    EXPECT_TRUE(ResourceFileName(IDB_MAINSKIN).endsWith("MainSkin.bmp"));
}

TEST(Resources, BitmapManagerHandsOutTheEnclosureIconsByType)
{
    CVexoBMPManager* manager = GetBMPManager();
    // Repeated calls return the same object.
    ASSERT_EQ(manager, GetBMPManager());
    for (int type : {1, 2, 3}) {
        const CBitmap* bitmap = manager->GetBitmapByType(type);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->size(), QSize(16, 16)) << type;
    }
    EXPECT_NE(manager->GetBitmapByType(1)->image(), manager->GetBitmapByType(2)->image());
    // Types just outside 1 to 3, and negative ones, give null and no fallback icon.
    for (int type : {0, 4, -1})
        EXPECT_EQ(manager->GetBitmapByType(type), nullptr);
}

TEST(Resources, VisualStylesAreNeverPresent)
{
    CUxTheme theme;
    EXPECT_EQ(theme.Open(platform::WindowHandle(5), "SPIN"), 0);
    EXPECT_FALSE(theme.IsOpen());
    // The outputs start with recognisable values, so the checks at the end show that the failing
    // calls wrote nothing to value and text.
    int value = 7;
    platform::COLORREF colour = 7;
    MARGINS margins;
    QString text = "kept";
    EXPECT_EQ(theme.GetInt(3, 0, 2401, &value), 0);
    EXPECT_EQ(theme.GetEnumValue(3, 0, 4001, &value), 0);
    EXPECT_EQ(theme.GetColor(3, 0, 3801, &colour), 0);
    EXPECT_EQ(theme.GetMargins(3, 0, 3601, &margins), 0);
    EXPECT_EQ(theme.GetFilename(3, 0, 3001, &text), 0);
    EXPECT_EQ(theme.GetCurrentThemeName(&text, &text, &text), 0);
    EXPECT_EQ(theme.DrawBackground(nullptr, 3, 0, nullptr), 0);
    EXPECT_EQ(theme.LoadThemeBitmap("Images\\Spin.bmp"), nullptr);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(text, "kept");
    // The backslash and the dot each become an underscore.
    EXPECT_EQ(CUxTheme::ThemeBitmapResourceName("Images\\Spin.bmp"), "Images_Spin_bmp");
}

}  // namespace
