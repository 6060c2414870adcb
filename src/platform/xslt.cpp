#include "platform/xslt.h"

#include "platform/text_codec.h"

#include <libexslt/exslt.h>
#include <libxml/parser.h>
#include <libxslt/imports.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>
#include <vector>

namespace platform {

namespace {

void InitXslt()
{
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        exsltRegisterAll();
        xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
        xsltSetDefaultSecurityPrefs(prefs);
    });
}

void SilentError(void*, const char*, ...) {}

// A string parameter as an XPath literal: concat() splits around quotes of both kinds.
QByteArray QuoteParameter(const QString& value)
{
    const QByteArray v = value.toUtf8();
    if (!v.contains('\''))
        return '\'' + v + '\'';
    if (!v.contains('"'))
        return '"' + v + '"';
    QByteArray out = "concat(";
    const QList<QByteArray> parts = v.split('\'');
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += ",\"'\",";
        out += '\'' + parts[i] + '\'';
    }
    return out + ')';
}

}  // namespace

struct XsltStyle::Impl {
    xsltStylesheetPtr style = nullptr;
    ~Impl()
    {
        if (style)
            xsltFreeStylesheet(style);
    }
};

XsltStyle::XsltStyle() : impl_(std::make_unique<Impl>()) {}
XsltStyle::~XsltStyle() = default;

bool XsltStyle::isCompiled() const
{
    return impl_->style != nullptr;
}

bool XsltStyle::compileFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return compileBytes(file.readAll(), QFileInfo(path).absolutePath());
}

bool XsltStyle::compileBytes(const QByteArray& bytes, const QString& baseFolder)
{
    InitXslt();
    if (impl_->style) {
        xsltFreeStylesheet(impl_->style);
        impl_->style = nullptr;
    }
    if (bytes.isEmpty())
        return false;
    // The base URL makes relative includes resolve against the style's folder.
    const QByteArray base =
        baseFolder.isEmpty()
            ? QByteArray()
            : QFile::encodeName(QDir(baseFolder).absoluteFilePath(QStringLiteral("style.xsl")));
    xmlDocPtr doc = xmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()),
                                  base.isEmpty() ? nullptr : base.constData(), nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return false;
    xsltSetGenericErrorFunc(nullptr, SilentError);
    impl_->style = xsltParseStylesheetDoc(doc);  // takes the document
    if (!impl_->style) {
        xmlFreeDoc(doc);
        return false;
    }
    return true;
}

bool XsltStyle::apply(const XmlDocument& document, QByteArray& output,
                      const QList<QPair<QByteArray, QString>>& parameters) const
{
    output.clear();
    if (!impl_->style || document.isNull())
        return false;
    xmlDocPtr source = static_cast<xmlDocPtr>(document.nativeDocument());
    std::vector<QByteArray> storage;
    std::vector<const char*> params;
    for (const auto& p : parameters) {
        storage.push_back(p.first);
        storage.push_back(QuoteParameter(p.second));
    }
    for (const auto& s : storage)
        params.push_back(s.constData());
    params.push_back(nullptr);
    xsltSetGenericErrorFunc(nullptr, SilentError);
    xsltTransformContextPtr ctxt = xsltNewTransformContext(impl_->style, source);
    xmlDocPtr result = nullptr;
    if (ctxt) {
        result = xsltApplyStylesheetUser(impl_->style, source, params.data(), nullptr, nullptr, ctxt);
        if (ctxt->state != XSLT_STATE_OK && result) {
            xmlFreeDoc(result);
            result = nullptr;
        }
        xsltFreeTransformContext(ctxt);
    }
    bool ok = false;
    if (result) {
        xmlChar* mem = nullptr;
        int size = 0;
        if (xsltSaveResultToString(&mem, &size, result, impl_->style) == 0) {
            output = mem ? QByteArray(reinterpret_cast<const char*>(mem), size) : QByteArray();
            ok = true;
        }
        xmlFree(mem);
        xmlFreeDoc(result);
    }
    return ok;
}

bool XsltStyle::applyToText(const XmlDocument& document, QString& output,
                            const QList<QPair<QByteArray, QString>>& parameters) const
{
    QByteArray bytes;
    if (!apply(document, bytes, parameters))
        return false;
    const xmlChar* encoding = nullptr;
    for (xsltStylesheetPtr st = impl_->style; st && !encoding; st = xsltNextImport(st))
        encoding = st->encoding;
    const QByteArray name =
        encoding ? QByteArray(reinterpret_cast<const char*>(encoding)) : QByteArray("UTF-8");
    if (!DecodeCharset(bytes, name, output))
        output = QString::fromUtf8(bytes);
    return true;
}

}  // namespace platform
