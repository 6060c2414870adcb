#pragma once
// Markup written by others (post bodies) read with libxml2's HTML parser, the way a browser
// would read it: unclosed and misnested tags are repaired, entities and character references
// in text and attribute values are decoded. The parsed fragment is handed to a visitor in
// document order; the walk needs no recursion, so any nesting depth is safe.

#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

namespace platform {

class HtmlFragmentVisitor {
public:
    using Attributes = QList<QPair<QString, QString>>;  // lower-case name, decoded value

    virtual ~HtmlFragmentVisitor() = default;
    // An element start (name in lower case). Returning false skips the element's content; its
    // end is then not reported either.
    virtual bool startElement(const QString& name, const Attributes& attributes) = 0;
    virtual void endElement(const QString& name) = 0;
    // Text, decoded. Comments are never reported.
    virtual void text(const QString& text) = 0;
};

// The same walk with names and texts in UTF-8 as the parser holds them, without copies: the
// views are valid during the call only. Names are in lower case.
class HtmlFragmentUtf8Visitor {
public:
    struct Attribute {
        QByteArrayView name;   // lower case
        QByteArrayView value;  // decoded
    };

    virtual ~HtmlFragmentUtf8Visitor() = default;
    virtual bool startElement(QByteArrayView name, const Attribute* attributes, qsizetype count) = 0;
    virtual void endElement(QByteArrayView name) = 0;
    virtual void text(QByteArrayView text) = 0;
};

// Parses the fragment as the content of a page body and walks it. False when the parser could
// not be run at all (nothing is reported then).
bool WalkHtmlFragment(const QString& html, HtmlFragmentVisitor& visitor);
bool WalkHtmlFragment(const QString& html, HtmlFragmentUtf8Visitor& visitor);

}  // namespace platform
