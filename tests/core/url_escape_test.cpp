/*
 * Checks the escaping, unescaping, resolving and splitting of URLs against exact outputs. Escaping
 * writes bytes as percent pairs, and the variants differ in the bytes they take for a character:
 * Latin-1, UTF-8 or the ANSI code page. Unescaping turns each pair back into one character without
 * joining UTF-8 sequences. Resolving is done in two ways, by a function and by an object made for
 * one base, and both are held to the same results.
 */
#include "core/url_escape.h"

#include <gtest/gtest.h>

namespace {

struct EscapeCase {
    const char16_t* input;
    const char16_t* escapeUrl;
    const char16_t* escapeUrlUtf8;
};

TEST(UrlEscape, EscapesTextsByTheirVariant)
{
    // The variants part at U+00E9, one byte in Latin-1 but two in UTF-8, and at U+D55C, which has
    // no Latin-1 byte and so passes unchanged through EscapeUrl. A tab is escaped by EscapeUrl and
    // dropped by EscapeUrlUtf8.
    const EscapeCase cases[] = {
        {u"a b&c", u"a%20b%26c", u"a%20b%26c"},
        {u"a b", u"a%20b", u"a%20b"},
        {u"\u00e9", u"%E9", u"%C3%A9"},
        {u"\t", u"%09", u""},
        {u"\ud55c", u"\ud55c", u"%ED%95%9C"},  // a Korean syllable
        {u"{|}~", u"%7B%7C%7D%7E", u"%7B%7C%7D%7E"},
        {u"azAZ09'()*-._", u"azAZ09'()*-._", u"azAZ09'()*-._"},
        {u"\"<>%\\^[]`+$,@:;/!#?=&", u"%22%3C%3E%25%5C%5E%5B%5D%60%2B%24%2C%40%3A%3B%2F%21%23%3F%3D%26",
         u"%22%3C%3E%25%5C%5E%5B%5D%60%2B%24%2C%40%3A%3B%2F%21%23%3F%3D%26"},
    };
    for (const auto& c : cases) {
        const QString in = QString::fromUtf16(c.input);
        EXPECT_EQ(EscapeUrl(in), QString::fromUtf16(c.escapeUrl)) << in.toStdString();
        EXPECT_EQ(EscapeUrlUtf8(in), QString::fromUtf16(c.escapeUrlUtf8)) << in.toStdString();
    }
    // A lone surrogate: unchanged by the Latin-1 variant, the replacement character in UTF-8.
    const QString lone(QChar(0xD83D));
    EXPECT_EQ(EscapeUrl(lone), lone);
    EXPECT_EQ(EscapeUrlUtf8(lone), QStringLiteral("%EF%BF%BD"));
    // A NUL ends the text for both.
    const QString withNul = QStringLiteral("ab") + QChar(0) + QStringLiteral("cd");
    EXPECT_EQ(EscapeUrl(withNul), QStringLiteral("ab"));
    EXPECT_EQ(EscapeUrlUtf8(withNul), QStringLiteral("ab"));
}

TEST(UrlEscape, EscapesBytesAndSingleCharacters)
{
    EXPECT_EQ(EscapeBytes("a\nb", 3), QStringLiteral("a%0Ab"));
    EXPECT_EQ(EscapeBytes("a\0b", 3), QStringLiteral("a"));
    EXPECT_EQ(EscapeBytes("\xed\x95\x9c", 3), QStringLiteral("%ED%95%9C"));
    EXPECT_EQ(EscapeChar(10), QStringLiteral("%0A"));
    EXPECT_EQ(EscapeChar(233), QStringLiteral("%E9"));
    // Every byte value is tried; where char is signed, those from 128 up arrive as negative
    // numbers and must still count as unsafe.
    for (int c = 0; c < 256; ++c) {
        const bool safe = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          c == '\'' || c == '(' || c == ')' || c == '*' || c == '-' || c == '.' || c == '_';
        EXPECT_EQ(IsUnsafeUrlChar(static_cast<char>(c)), !safe) << c;
    }
}

TEST(UrlEscape, UnescapesUnitByUnit)
{
    // An escape cut short at the end is dropped, so a%4 gives a. Digits that are not hexadecimal
    // count as 0, which makes %zz a NUL character, and %C3%A9 gives two characters, not one
    // accented letter.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("a%20b"), QStringLiteral("a b")},
        {QStringLiteral("a%4"), QStringLiteral("a")},
        {QStringLiteral("a%"), QStringLiteral("a")},
        {QStringLiteral("%zz"), QString(QChar(0))},
        {QStringLiteral("%C3%A9"), QString(QChar(0xC3)) + QChar(0xA9)},
        {QStringLiteral("%7e%7E"), QStringLiteral("~~")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnescapeUrl(c.in), c.out) << c.in.toStdString();
    EXPECT_EQ(HexDigitValue(QLatin1Char('f')), 15);
    EXPECT_EQ(HexDigitValue(QLatin1Char('G')), 0);
}

TEST(UrlEscape, FormEncodesInTheAnsiCodePage)
{
    // Here a tab becomes a plus sign just as a space does, and the dot, which EscapeUrl leaves
    // alone, is escaped.
    EXPECT_EQ(UrlEncodeForm(QStringLiteral("a b\tc.d")), QStringLiteral("a+b+c%2Ed"));
    // CP949 bytes of the syllable "한" are B7 C7... whatever the table says, they are escaped.
    const QString encoded = UrlEncodeForm(QString::fromUtf16(u"\ud55c"));
    EXPECT_EQ(encoded, QStringLiteral("%C7%D1"));
}

TEST(UrlEscape, ResolvesLinksAgainstTheBase)
{
    // A relative path starts from the folder of the base: for ../c/./d.xml that is /x/y/, the two
    // dots go up to /x/, the single dot vanishes, and /x/c/d.xml is left. A link of only a query
    // keeps the base's file name and replaces its query. An empty link or an unusable base gives 0
    // and an empty result.
    const struct {
        QString relative;
        QString base;
        int result;
        QString resolved;
    } cases[] = {
        {QStringLiteral("b.xml"), QStringLiteral("http://h.example/x/a.xml"), 1,
         QStringLiteral("http://h.example/x/b.xml")},
        // Scheme and port of the base are kept.
        {QStringLiteral("/b.xml"), QStringLiteral("https://h.example:8443/x/a.xml"), 1,
         QStringLiteral("https://h.example:8443/b.xml")},
        {QStringLiteral("http://o.example/f"), QStringLiteral("http://h.example/x/"), 1,
         QStringLiteral("http://o.example/f")},
        {QStringLiteral(""), QStringLiteral("http://h.example/"), 0, QString()},
        {QStringLiteral("b.xml"), QStringLiteral("not a url"), 0, QString()},
        {QStringLiteral("../c/./d.xml"), QStringLiteral("http://h.example/x/y/a.xml"), 1,
         QStringLiteral("http://h.example/x/c/d.xml")},
        {QStringLiteral("a.xml"), QStringLiteral("http://h.example"), 1,
         QStringLiteral("http://h.example/a.xml")},
        {QStringLiteral("//o.example/p"), QStringLiteral("https://h.example/x"), 1,
         QStringLiteral("https://o.example/p")},
        {QStringLiteral("?q=1"), QStringLiteral("http://h.example/x/a.xml?z"), 1,
         QStringLiteral("http://h.example/x/a.xml?q=1")},
        // Escapes stay as given.
        {QStringLiteral("a%20b.xml"), QStringLiteral("http://h.example/x/"), 1,
         QStringLiteral("http://h.example/x/a%20b.xml")},
    };
    for (const auto& c : cases) {
        QString out;
        EXPECT_EQ(ResolveUrl(c.relative, c.base, out), c.result) << c.relative.toStdString();
        EXPECT_EQ(out, c.resolved) << c.relative.toStdString();
    }
}

// One resolver per base gives what ResolveUrl gives, for links of every form.
TEST(UrlEscape, ResolverForOneBaseAgreesWithResolveUrl)
{
    const char* const links[] = {
        "b.xml",
        "/b.xml",
        "../c/./d.xml",
        "./x",
        ".",
        "..",
        "x/..",
        "/a/b/../../c",
        "//o.example/p",
        "//",
        "?q=1",
        "?",
        "#f",
        "?q#f",
        "a?b#c",
        "http://o.example/f",
        "HTTP:x",
        "mailto:a",
        "1a:x",
        "a b:c",
        "a%20b.xml",
        "\xED\x95\x9C/\xEA\xB8\x80",
        "x:y/z",
        "/x:y",
        "",
        "...",
        "x/.../y",
        ".x/y.",
    };
    const QString bases[] = {
        QStringLiteral("http://h.example/x/y/a.xml"),
        QStringLiteral("https://h.example:8443/x/a.xml?z#f"),
        QStringLiteral("http://h.example"),
        QStringLiteral("HTTP://H.example?only"),
        QStringLiteral("http://h.example/a/./b/../c/"),
        QStringLiteral("ftp://u@h.example/d/e"),
        QStringLiteral("not a url"),
        QString(),
    };
    for (const QString& base : bases) {
        // One resolver serves the whole list, so anything kept from an earlier link would show as
        // a difference in a later one.
        const UrlResolver resolver(base);
        for (const char* link : links) {
            SCOPED_TRACE(base.toStdString() + " | " + link);
            QString expected;
            const int result = ResolveUrl(QString::fromUtf8(link), base, expected);
            // Filled beforehand to show that a refused link empties the output instead of leaving
            // the old bytes there.
            QByteArray resolved("left over");
            EXPECT_EQ(resolver.Resolve(link, resolved), result == 1);
            EXPECT_EQ(QString::fromUtf8(resolved), result == 1 ? expected : QString());
        }
    }
}

TEST(UrlEscape, TakesTheReurlTarget)
{
    // The name is matched without regard to case and the value runs to the end of the text, with
    // &b=1 included; a name at the very start of the text is not found.
    EXPECT_EQ(GetReurlParam(QStringLiteral("http://h/go?ReUrl=http://t/a&b=1")),
              QStringLiteral("http://t/a&b=1"));
    EXPECT_EQ(GetReurlParam(QStringLiteral("reurl=http://t/")), QString());
    EXPECT_EQ(GetReurlParam(QStringLiteral("http://h/")), QString());
}

TEST(UrlEscape, SplitsInternetUrls)
{
    UrlParts p;
    // The scheme is lowered but the case of the host is kept; the query keeps its question mark
    // and ends before the fragment.
    ASSERT_TRUE(SplitInternetUrl(QStringLiteral("HTTP://user:pw@Host.example:81/a/b?c#d"), p));
    EXPECT_EQ(p.scheme, QStringLiteral("http"));
    EXPECT_EQ(p.host, QStringLiteral("Host.example"));
    EXPECT_EQ(p.port, 81);
    EXPECT_EQ(p.path, QStringLiteral("/a/b"));
    EXPECT_EQ(p.query, QStringLiteral("?c"));
    ASSERT_TRUE(SplitInternetUrl(QStringLiteral("https://h.example"), p));
    // With no port in the text, 443 comes from the scheme https, and it replaces the 81 left in p
    // by the first split.
    EXPECT_EQ(p.port, 443);
    EXPECT_EQ(p.path, QStringLiteral("/"));
    EXPECT_FALSE(SplitInternetUrl(QStringLiteral("mailto:a@b"), p));
    // 99999 is above 65535, the highest port there is.
    EXPECT_FALSE(SplitInternetUrl(QStringLiteral("http://h:99999/"), p));
    EXPECT_FALSE(SplitInternetUrl(QStringLiteral("http:///x"), p));
    EXPECT_FALSE(SplitInternetUrl(QStringLiteral("c:\\feeds\\a.xml"), p));
}

}  // namespace
