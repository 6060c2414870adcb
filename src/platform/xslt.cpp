/*
 * Compiles XSLT styles with libxslt and runs them over parsed XML documents. A style comes in as a
 * file, bytes or an already parsed tree, and the compiled form is held by Impl until the next
 * compile or destruction; a failed compile leaves none. apply() does the transformation and
 * serialises the result into bytes, while applyToUtf8() and applyToText() call it and then decode
 * those bytes by the encoding the style names. InitXslt() has to run before libxslt is used, as it
 * registers the extensions and sets up the access rules that compiling and transforming rely on.
 */
#include "platform/xslt.h"

#include "platform/text_codec.h"

#include <libexslt/exslt.h>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxslt/imports.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// Passing libxslt a null handler would bring back its default one, which prints to stderr, so an
// empty function is installed instead.
void SilentError(void*, const char*, ...) {}

// Styles may read files while they are compiled (their includes and imports). A transformation
// reads no file but the style's own (document('') gives the style itself) and neither writes
// nor reaches the network; a refused access fails the transformation.
xsltSecurityPrefsPtr g_transformPrefs = nullptr;

// Access check called by libxslt: 1 allows the read, 0 refuses it. The path must equal, byte for
// byte, the document URL of the style or of one it imports. A style compiled without a base URL
// matches no path.
int ReadOnlyTheStyle(xsltSecurityPrefsPtr, xsltTransformContextPtr ctxt, const char* path)
{
    if (!path || !*path)
        return 1;  // nothing to read
    if (!ctxt)
        return 0;
    for (xsltStylesheetPtr style = ctxt->style; style; style = xsltNextImport(style))
        if (style->doc && style->doc->URL &&
            std::strcmp(reinterpret_cast<const char*>(style->doc->URL), path) == 0)
            return 1;
    return 0;
}

// With `compiling` set, file reading gets no check, so includes and imports load; the other four
// kinds of access are refused in both cases.
xsltSecurityPrefsPtr NewPrefs(bool compiling)
{
    xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
    if (!compiling)
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_FILE, ReadOnlyTheStyle);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
    return prefs;
}

// Can be called repeatedly and from several threads: call_once makes later callers wait until the
// preferences are in place, so g_transformPrefs is set for whoever returns from here.
void InitXslt()
{
    InitXmlLibrary();
    static std::once_flag once;
    std::call_once(once, [] {
        exsltRegisterAll();
        xsltSetDefaultSecurityPrefs(NewPrefs(true));
        g_transformPrefs = NewPrefs(false);
        // libxslt's error hook is one for the process: set once, never while a style runs.
        xsltSetGenericErrorFunc(nullptr, SilentError);
    });
}

// A string parameter as an XPath literal: concat() splits around quotes of both kinds.
QByteArray QuoteParameter(const QString& value)
{
    const QByteArray v = value.toUtf8();
    if (!v.contains('\''))
        return '\'' + v + '\'';
    if (!v.contains('"'))
        return '"' + v + '"';
    // XPath 1.0 literals have no escape character, so a value with both quotes is cut at each
    // single quote and the quote is put back as its own argument. For a'b"c the parts are a and
    // b"c, giving concat('a',"'",'b"c'). Reaching this point means at least one single quote,
    // hence two parts or more, and concat() gets the two arguments it requires.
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

// Owns the compiled style, which in turn owns the document it was parsed from; freeing the style
// frees both.
struct XsltStyle::Impl {
    xsltStylesheetPtr style = nullptr;
    ~Impl() { reset(); }
    void reset()
    {
        if (style)
            xsltFreeStylesheet(style);
        // Cleared so that a second reset, or the destructor after it, does not free the style
        // again, and so that isCompiled() turns false.
        style = nullptr;
    }
    bool compile(const QByteArray& bytes, const QByteArray& baseUrl);
};

// Constructor and destructor are defined here because unique_ptr needs the complete Impl to delete
// it.
XsltStyle::XsltStyle() : impl_(std::make_unique<Impl>()) {}
XsltStyle::~XsltStyle() = default;

bool XsltStyle::isCompiled() const
{
    return impl_->style != nullptr;
}

bool XsltStyle::compileFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened also drops the earlier style, as every other failed compile
        // does.
        impl_->reset();
        return false;
    }
    // The absolute path becomes the document's URL: relative includes resolve against it, and
    // ReadOnlyTheStyle() later compares with it.
    return impl_->compile(file.readAll(), QFile::encodeName(QFileInfo(path).absoluteFilePath()));
}

bool XsltStyle::compileBytes(const QByteArray& bytes, const QString& baseFolder)
{
    // The base URL (the folder itself, which is no file to read) makes relative includes resolve
    // against the folder.
    const QByteArray base = baseFolder.isEmpty()
                                ? QByteArray()
                                : QFile::encodeName(QDir(baseFolder).absolutePath() + QLatin1Char('/'));
    return impl_->compile(bytes, base);
}

bool XsltStyle::compileDocument(const XmlDocument& document, const QString& baseFolder)
{
    InitXslt();
    impl_->reset();
    if (document.isNull())
        return false;
    // A deep copy, since compiling alters the tree and the style takes ownership of it, while the
    // caller's document must stay usable.
    xmlDocPtr copy = xmlCopyDoc(static_cast<xmlDocPtr>(document.nativeDocument()), 1);
    if (!copy)
        return false;
    // The copy may carry the URL of the original, which would otherwise decide where relative
    // includes are looked for.
    if (copy->URL)
        xmlFree(const_cast<xmlChar*>(copy->URL));
    // The trailing slash matters: c.xsl against /a/b/ gives /a/b/c.xsl, but against /a/b it would
    // give /a/c.xsl.
    copy->URL =
        baseFolder.isEmpty()
            ? nullptr
            : xmlStrdup(
                  BAD_CAST QFile::encodeName(QDir(baseFolder).absolutePath() + QLatin1Char('/')).constData());
    impl_->style = xsltParseStylesheetDoc(copy);  // takes the copy
    // Ownership passes only on success; after a failure the copy is still ours to free.
    if (!impl_->style) {
        xmlFreeDoc(copy);
        return false;
    }
    return true;
}

bool XsltStyle::Impl::compile(const QByteArray& bytes, const QByteArray& baseUrl)
{
    InitXslt();
    reset();
    // xmlReadMemory takes its length as an int, so larger input is turned away before the cast
    // below could cut it.
    if (bytes.isEmpty() || bytes.size() > std::numeric_limits<int>::max())
        return false;
    // The null encoding leaves the parser to find it from the byte order mark or the XML
    // declaration. NONET keeps the parser off the network.
    xmlDocPtr doc = xmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()),
                                  baseUrl.isEmpty() ? nullptr : baseUrl.constData(), nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return false;
    style = xsltParseStylesheetDoc(doc);  // takes the document
    if (!style) {
        xmlFreeDoc(doc);
        return false;
    }
    return true;
}

namespace {

// libxml2 write callback: returning the full length tells the library that the whole chunk was
// taken.
int AppendToBytes(void* context, const char* bytes, int length)
{
    static_cast<QByteArray*>(context)->append(bytes, length);
    return length;
}

// Nothing to close, as the byte array belongs to the caller; 0 reports success.
int CloseBytes(void*)
{
    return 0;
}

// The result document as the style's output method and encoding write it, straight into
// `output` (no intermediate copy of the text). False when no output could be set up.
bool SaveResult(xmlDocPtr result, xsltStylesheetPtr style, QByteArray& output)
{
    output.clear();
    if (result->children == nullptr)
        return true;  // an empty result is an empty text
    // The style's own encoding wins; only if it names none are its imports searched, and the first
    // one found is used.
    const xmlChar* encoding = nullptr;
    for (xsltStylesheetPtr st = style; st && !encoding; st = xsltNextImport(st))
        encoding = st->encoding;
    xmlCharEncodingHandlerPtr encoder = nullptr;
    if (encoding) {
        encoder = xmlFindCharEncodingHandler(reinterpret_cast<const char*>(encoding));
        // UTF-8 is what the library writes anyway.
        if (encoder && xmlStrEqual(reinterpret_cast<const xmlChar*>(encoder->name), BAD_CAST "UTF-8"))
            encoder = nullptr;
    }
    // Without an encoder the buffer passes the library's UTF-8 through unconverted, which is also
    // what happens when no handler is known for the named encoding.
    xmlOutputBufferPtr buffer = xmlOutputBufferCreateIO(AppendToBytes, CloseBytes, &output, encoder);
    if (!buffer)
        return false;
    xsltSaveResultTo(buffer, result, style);
    // Closing flushes what is still buffered into `output`, so the text is complete only after
    // this call.
    xmlOutputBufferClose(buffer);
    return true;
}

}  // namespace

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
    // Pointers are taken only once `storage` is full, because growing it could move the arrays.
    // The list alternates name and value, and a null pointer ends it.
    for (const auto& s : storage)
        params.push_back(s.constData());
    params.push_back(nullptr);
    InitXslt();
    xsltTransformContextPtr ctxt = xsltNewTransformContext(impl_->style, source);
    xmlDocPtr result = nullptr;
    // The stricter preferences must be on the context before the style runs; if they cannot be
    // set, the transformation is not started.
    if (ctxt && xsltSetCtxtSecurityPrefs(g_transformPrefs, ctxt) == 0) {
        result = xsltApplyStylesheetUser(impl_->style, source, params.data(), nullptr, nullptr, ctxt);
        // libxslt can hand back a partial tree after an error or a stop, so the state decides, and
        // such a tree is freed and counted as a failure.
        if (ctxt->state != XSLT_STATE_OK && result) {
            xmlFreeDoc(result);
            result = nullptr;
        }
    }
    if (ctxt)
        xsltFreeTransformContext(ctxt);
    bool ok = false;
    if (result) {
        ok = SaveResult(result, impl_->style, output);
        xmlFreeDoc(result);
    }
    return ok;
}

bool XsltStyle::applyToUtf8(const XmlDocument& document, QByteArray& output,
                            const QList<QPair<QByteArray, QString>>& parameters) const
{
    if (!apply(document, output, parameters))
        return false;
    // The same search as in SaveResult(), so the bytes are decoded by the encoding they were
    // written for.
    const xmlChar* encoding = nullptr;
    for (xsltStylesheetPtr st = impl_->style; st && !encoding; st = xsltNextImport(st))
        encoding = st->encoding;
    // The serialiser writes UTF-8 unless the style names another encoding.
    if (!encoding || xmlStrcasecmp(encoding, BAD_CAST "UTF-8") == 0 ||
        xmlStrcasecmp(encoding, BAD_CAST "UTF8") == 0)
        return true;
    // When decoding fails the bytes are read as UTF-8, the form SaveResult() leaves when the
    // library has no converter for the named encoding.
    QString text;
    if (!DecodeCharset(output, QByteArray(reinterpret_cast<const char*>(encoding)), text))
        text = QString::fromUtf8(output);
    output = text.toUtf8();
    return true;
}

bool XsltStyle::applyToText(const XmlDocument& document, QString& output,
                            const QList<QPair<QByteArray, QString>>& parameters) const
{
    // A local buffer keeps the caller's `output` untouched when the transformation fails.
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
