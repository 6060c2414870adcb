#pragma once
// CEzXml: the one XML document type of the program. Every user holds its own object. A load
// names its source kind:
//   0  a file path (or an http/https URL, fetched without log-in)
//   1  a URL fetched by the program's own HTTP GET (log-in, redirects, status; see
//      ez_xml_fetch.h); a URL whose scheme is neither http nor https is read as a file
//   2  an XML text
//   4  a byte buffer (encoding from its byte-order mark or XML declaration)
// The load error is 0 (none; also after a fetch that failed at the HTTP level: look at the
// HTTP status), 2 (read but not XML) or -3 (an unexpected failure). XPath selection knows the
// namespace prefixes declared on the document element. An object is used by one thread at a
// time; documents and nodes may be handed to other threads.

#include "platform/xml_document.h"

#include <QByteArray>
#include <QString>

using platform::XmlDocument;
using platform::XmlNode;
using platform::XmlNodeList;

class CEzXml {
public:
    CEzXml();
    CEzXml(const QString& source, int kind);
    virtual ~CEzXml();
    CEzXml(const CEzXml&) = delete;
    CEzXml& operator=(const CEzXml&) = delete;

    void Reset();
    bool Close();
    bool IsLoaded() const { return !m_document.isNull(); }
    void GetDocument(XmlDocument& document) const { document = m_document; }
    XmlDocument GetDocument() const { return m_document; }
    int GetError() const { return m_error; }
    int GetHttpStatus() const { return m_httpStatus; }
    // How the last kind-1 fetch failed (a code of ez_xml_fetch.h; 0 when it brought a body).
    int GetFetchFailure() const { return m_fetchFailure; }
    void GetRawText(QString& text) const { text = m_rawText; }
    // The URL the last kind-1 fetch finally requested (after redirects).
    QString GetFinalUrl() const { return m_finalUrl; }
    int GetKind() const { return m_kind; }
    QString GetSourcePath() const { return m_sourcePath; }

    // Kinds 0, 1 and 2 (a null source gives false and changes nothing but the error and raw
    // text). User and password (null: none) serve kind 1; keepRawText keeps the body of a
    // kind-1 fetch that did not parse.
    bool Load(const QString& source, int kind, const QString* user = nullptr,
              const QString* password = nullptr, bool keepRawText = false);
    // Kind 4: `length` bytes from `bytes` (null bytes give false).
    bool Load(const char* bytes, int kind, int length);
    bool Load(const QByteArray& bytes)
    {
        return Load(bytes.isNull() ? nullptr : bytes.constData(), 4, bytes.size());
    }

    bool Save(const QString* path = nullptr);
    bool Save(const QString& path) { return Save(&path); }

    static bool LoadFromMemory(XmlDocument& document, const char* bytes, int length);
    static bool SetSelectionNamespaces(XmlDocument& document);

    // False (and an empty result) when no document is held or the XPath does not evaluate.
    bool SelectNodes(XmlNodeList& nodes, const QString& xpath) const;
    bool SelectSingleNode(XmlNode& node, const QString& xpath) const;
    // Mode 1: elements named elementName whose text is the value; other modes: elements whose
    // attribute has the value. The value is matched exactly, quotes included.
    bool SelectByValue(XmlNodeList& nodes, const QString& elementName, const QString& value, int mode,
                       const QString& attributeName = QString()) const;

    bool CreateDocument();
    bool CreateElement(XmlNode& element, const QString& name);
    bool CreateAttribute(XmlNode& attribute, const QString& name, const QString& value);
    bool SetAttribute(XmlNode& element, const QString& name, const QString& value);
    // An empty parent means the document element.
    bool AppendChild(const XmlNode& child, const XmlNode& parent = XmlNode());
    bool RemoveNode(const XmlNode& node);
    bool RemoveNodes(const QString& xpath);
    bool RemoveNodesByValue(const QString& elementName, const QString& value, int mode,
                            const QString& attributeName = QString());

private:
    bool LoadFile(const QString& source);
    // The outcome of a parse: a failed one leaves no document and error 2.
    bool Parsed(bool parsed);
    bool RemoveAll(const XmlNodeList& nodes);

    XmlDocument m_document;
    QString m_sourcePath;
    int m_kind = 0;
    int m_httpStatus = 0;
    int m_fetchFailure = 0;
    int m_error = 0;
    QString m_rawText;
    QString m_finalUrl;
};

// Selection relative to any node; false (and an empty result) for an empty node or XPath.
bool SelectNodesFrom(XmlNodeList& nodes, const XmlNode& context, const QString& xpath);
bool SelectSingleNodeFrom(XmlNode& node, const XmlNode& context, const QString& xpath);

// The value as an XPath string literal that matches it exactly, whatever quotes it holds.
QString XPathLiteral(const QString& value);
