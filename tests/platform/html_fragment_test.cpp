#include "platform/html_fragment.h"

#include <gtest/gtest.h>
#include <QStringList>

namespace {

// Records the walk as one text: <name attr=value>, text, </name>; skips what it is told to.
class Recorder : public platform::HtmlFragmentVisitor {
public:
    explicit Recorder(QString skip = {}) : skip_(std::move(skip)) {}
    bool startElement(const QString& name, const Attributes& attributes) override
    {
        QString tag = QLatin1Char('<') + name;
        for (const auto& [attribute, value] : attributes)
            tag += QLatin1Char(' ') + attribute + QLatin1Char('=') + value;
        log += tag + QLatin1Char('>');
        return name != skip_;
    }
    void endElement(const QString& name) override { log += QStringLiteral("</") + name + QLatin1Char('>'); }
    void text(const QString& text) override { log += text; }
    QString log;

private:
    QString skip_;
};

TEST(HtmlFragment, WalksRepairedMarkupInDocumentOrder)
{
    struct Case {
        const char* html;
        const char* skip;
        const char* walk;
    } cases[] = {
        {"<p>a<B CLASS='x'>b</b></p>", "", "<p>a<b class=x>b</b></p>"},
        {"<p>one<p>two", "", "<p>one</p><p>two</p>"},
        {"<a href=\"a&amp;b&#x41;\">t</a>", "", "<a href=a&bA>t</a>"},
        {"x<script>var a = '<b>';</script>y", "script", "x<script>y"},
        {"<title>t</title><meta charset=x>body", "", "<title>t</title><meta charset=x></meta>body"},
        {"<html><body onload=x>in</body></html>after", "", "inafter"},
        {"<!-- note -->text", "", "text"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        Recorder recorder{QString::fromUtf8(c.skip)};
        ASSERT_TRUE(platform::WalkHtmlFragment(QString::fromUtf8(c.html), recorder));
        EXPECT_EQ(recorder.log.toStdString(), std::string(c.walk));
    }
}

}  // namespace
