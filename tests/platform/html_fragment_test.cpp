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

// The same record from the UTF-8 walk.
class Utf8Recorder : public platform::HtmlFragmentUtf8Visitor {
public:
    explicit Utf8Recorder(QString skip = {}) : skip_(std::move(skip)) {}
    bool startElement(QByteArrayView name, const Attribute* attributes, qsizetype count) override
    {
        QString tag = QLatin1Char('<') + QString::fromUtf8(name);
        for (qsizetype i = 0; i < count; ++i)
            tag += QLatin1Char(' ') + QString::fromUtf8(attributes[i].name) + QLatin1Char('=') +
                   QString::fromUtf8(attributes[i].value);
        log += tag + QLatin1Char('>');
        return QString::fromUtf8(name) != skip_;
    }
    void endElement(QByteArrayView name) override
    {
        log += QStringLiteral("</") + QString::fromUtf8(name) + QLatin1Char('>');
    }
    void text(QByteArrayView text) override { log += QString::fromUtf8(text); }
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
        // Encoding names inside a fragment change nothing: the text is read as UTF-8.
        {"<meta charset=\"euc-kr\">\xED\x95\x9C", "", "<meta charset=euc-kr></meta>\xED\x95\x9C"},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-16\">\xC3\xA9", "",
         "<meta http-equiv=Content-Type content=text/html; charset=utf-16></meta>\xC3\xA9"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        Recorder recorder{QString::fromUtf8(c.skip)};
        ASSERT_TRUE(platform::WalkHtmlFragment(QString::fromUtf8(c.html), recorder));
        EXPECT_EQ(recorder.log.toStdString(), std::string(c.walk));
        Utf8Recorder utf8{QString::fromUtf8(c.skip)};
        ASSERT_TRUE(platform::WalkHtmlFragment(QString::fromUtf8(c.html), utf8));
        EXPECT_EQ(utf8.log.toStdString(), std::string(c.walk));
    }
}

// Both walks report the same events for markup of every kind: entities in attributes and
// text, empty and valueless attributes, Korean text, unclosed and stray tags. A thread's
// parser serves fragment after fragment, and one that met a great many names is replaced
// without changing what a later walk reports.
TEST(HtmlFragment, Utf8WalkReportsWhatTheTextWalkReports)
{
    QStringList fragments = {
        QStringLiteral("<P Title=\"a &amp; b &#xD55C;\" hidden data-x=''>\uD55C\uAE00 &lt;x&gt; &nbsp;</P>"),
        QStringLiteral("<table><tr><td>1<td>2</table></b></i><br/><img src=a.png alt>"),
        QStringLiteral("<a href=\"x\" href=\"y\">twice</a><svg><circle r=1/></svg>tail"),
        QStringLiteral("<ul><li>one<li>two</ul><!doctype html><div>after</div>"),
        QStringLiteral("text only & more"),
        // Prefixed names, blanks between table rows, instructions and sections, text after the
        // frame is closed, a second body, raw text elements.
        QStringLiteral("<x:script>a</x:script><o:p>b</o:p><a:b:c>c</a:b:c><p:>d</p:><x:IMG src=1>"),
        QStringLiteral("<table>\n <tr>\n  <td>x</td>\n </tr>\n</table>\n<ul>\n<li>y\n</ul>"),
        QStringLiteral("<?pi x?>a<![CDATA[b<i>]]>c<!-- d -->e"),
        QStringLiteral("</body></html>after<b>bold</b><body><p>again"),
        QStringLiteral("<script>if (a < b) c();</script><style>p{}</style><textarea><b></textarea>"),
    };
    QString manyNames;
    for (int i = 0; i < 30000; ++i)
        manyNames += QStringLiteral("<br a%1=x>").arg(i);
    fragments.insert(2, manyNames);
    for (int round = 0; round < 2; ++round) {
        for (const QString& fragment : fragments) {
            SCOPED_TRACE(fragment.left(80).toStdString());
            Recorder text;
            Utf8Recorder utf8;
            ASSERT_TRUE(platform::WalkHtmlFragment(fragment, text));
            ASSERT_TRUE(platform::WalkHtmlFragment(fragment, utf8));
            EXPECT_EQ(utf8.log, text.log);
        }
    }
}

}  // namespace
