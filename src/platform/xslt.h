#pragma once
// XSLT styles over libxslt with the EXSLT extensions. A style is compiled once and applied to any
// number of documents; the result is serialised by the style's output method (HTML for the
// program's pages). A style's includes and imports are read from local files when it is
// compiled; a transformation reads no file but the style's own (document('') gives the style
// itself), writes none and never reaches the network.

#include "platform/xml_document.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>

namespace platform {

class XsltStyle {
public:
    XsltStyle();
    ~XsltStyle();
    XsltStyle(const XsltStyle&) = delete;
    XsltStyle& operator=(const XsltStyle&) = delete;

    // Compiles a style from a file (relative includes resolve against its folder) or from bytes.
    // False when the text is not a well-formed style.
    bool compileFile(const QString& path);
    bool compileBytes(const QByteArray& bytes, const QString& baseFolder = {});
    // Compiles a copy of a parsed style document (the document itself is left as it is).
    bool compileDocument(const XmlDocument& document, const QString& baseFolder = {});
    bool isCompiled() const;

    // Applies the style; parameters are string values (quoted for the style, so any text is safe).
    // False when the transformation failed.
    bool apply(const XmlDocument& document, QByteArray& output,
               const QList<QPair<QByteArray, QString>>& parameters = {}) const;
    // The same, decoded from the output encoding of the style.
    bool applyToText(const XmlDocument& document, QString& output,
                     const QList<QPair<QByteArray, QString>>& parameters = {}) const;
    // The same in UTF-8, whatever the output encoding of the style.
    bool applyToUtf8(const XmlDocument& document, QByteArray& output,
                     const QList<QPair<QByteArray, QString>>& parameters = {}) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
