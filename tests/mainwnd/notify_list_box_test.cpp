// Wrapping of post titles in the pop-up's list: lines break at any character, at most the given
// number of lines, the block's height for centring.
#include "mainwnd/notify_list_box.h"
#include "platform/bitmap.h"
#include "platform/font.h"

#include <gtest/gtest.h>
#include <QFontMetrics>

using namespace platform;

namespace {

TEST(NotifyWrappedText, BreaksAtAnyCharacterUpToTheLineLimit)
{
    Bitmap bitmap(QImage(300, 100, QImage::Format_RGB32));
    DeviceContext dc(bitmap);
    dc.selectFont(CreateFont(12, FW_NORMAL, QStringLiteral("굴림")));
    const int height = QFontMetrics(dc.font()).height();
    // Ten glyphs a line after the 10-pixel allowance.
    const int boxWidth = QFontMetrics(dc.font()).horizontalAdvance(QString(10, u'가')) + 10;
    struct Case {
        const char* name;
        QString text;
        int maxLines;
        int lines;
    };
    const Case cases[] = {
        {"short", QString(3, u'가'), 2, 1},
        {"exactly one line", QString(10, u'가'), 2, 1},
        {"one more character", QString(11, u'가'), 2, 2},
        {"long text is capped", QString(50, u'가'), 2, 2},
        {"no spaces needed", QString(25, u'가'), 3, 3},
        {"empty", QString(), 2, 0},
    };
    for (const Case& c : cases) {
        QRect box(0, 10, boxWidth, 80);
        EXPECT_EQ(DrawWrappedText(dc, c.text, box, 3, DT_CALCRECT | DT_NOPREFIX, c.maxLines), c.lines)
            << c.name;
        const int expected = c.lines * height + std::max(c.lines - 1, 0) * 3;
        EXPECT_EQ(box.height(), expected) << c.name;
        QRect drawn(0, 10, boxWidth, 80);
        EXPECT_EQ(DrawWrappedText(dc, c.text, drawn, 3, DT_END_ELLIPSIS | DT_NOPREFIX, c.maxLines), c.lines);
        EXPECT_EQ(drawn, QRect(0, 10, boxWidth, 80)) << "drawing leaves the box alone: " << c.name;
    }
}

}  // namespace
