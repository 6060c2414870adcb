#pragma once
// Bytes read in chunks (a response, a file) decoded into one text: a byte-order mark at the start
// of the first chunk decides the encoding, else the caller's default (the ANSI code page, a named
// charset, UTF-8 or UTF-16). A character split between two chunks is carried to the next one.

#include <QByteArray>
#include <QString>

class CTextDecoder {
public:
    CTextDecoder() = default;
    virtual ~CTextDecoder() = default;

    // Encodings: 0 the ANSI code page (or the named charset), 1 UTF-8, 2 UTF-16 big-endian,
    // 3 UTF-16 little-endian. For 0 and 1 the chunk ends at its first NUL byte.
    void Decode(const char* bytes, int length, int defaultEncoding = 0, const char* charsetName = nullptr);
    QString GetText() const;

    static void DetectBom(const char* bytes, int length, int& encoding, int& markLength);
    // Appends the bytes decoded with the current encoding.
    void Convert(const char* bytes, int length, const char* charsetName);

    int encoding() const { return m_nEncoding; }
    int bomLength() const { return m_nBomLength; }

    QString m_strText;
    int m_nEncoding = 0;
    int m_nBomLength = 0;

private:
    QString DecodeBytes(const QByteArray& bytes, const char* charsetName) const;
    QByteArray m_pending;  // the start of a character whose rest is in the next chunk
    QByteArray m_charset;  // the charset of the pending bytes
    bool m_started = false;
};

// 1 when the charset name is known (its Windows code page and internet encoding are written),
// else 0 (also for a null name).
int GetCharsetCodePages(const char* charsetName, unsigned& internetEncoding, unsigned& codePage);
