#include "platform/xml_element_writer.h"

#include <libxml/globals.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

namespace {

// The reference the library writes for a character it escapes.
const char* ReferenceOf(unsigned char c)
{
    switch (c) {
        case '\n':
            return "&#10;";
        case '\r':
            return "&#13;";
        case '\t':
            return "&#9;";
        case '"':
            return "&quot;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        default:
            return "&amp;";
    }
}
// The longest of them.
constexpr size_t kMaxReferenceLength = 6;

// The characters the library escapes in each place: `Escaped` tells one byte, `Marked` sets
// every byte of a block of sixteen that is one of them to 0xFF.
struct TextEscapes {
    static bool Escaped(unsigned char c) { return c == '<' || c == '>' || c == '&' || c == '\r'; }
#if defined(__SSE2__)
    static __m128i Marked(__m128i v)
    {
        return _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('>'))),
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
    }
#endif
};

struct AttributeEscapes {
    static bool Escaped(unsigned char c)
    {
        return c == '<' || c == '>' || c == '&' || c == '"' || c == '\r' || c == '\n' || c == '\t';
    }
#if defined(__SSE2__)
    static __m128i Marked(__m128i v)
    {
        return _mm_or_si128(TextEscapes::Marked(v),
                            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                      _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                         _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))));
    }
#endif
};

// Names and namespaces: written as they stand.
struct NoEscapes {
    static bool Escaped(unsigned char) { return false; }
#if defined(__SSE2__)
    static __m128i Marked(__m128i)
    {
        return _mm_setzero_si128();
    }
#endif
};

const char* C(const xmlChar* s)
{
    return reinterpret_cast<const char*>(s);
}

// The UTF-16 text being written, in a buffer kept per thread between uses, since most elements
// are small and a buffer of their own would cost more than writing them. One grown large is let
// go.
class Utf16Writer {
public:
    Utf16Writer()
    {
        Kept& kept = KeptBuffer();
        buffer_ = std::move(kept.buffer);  // a nested use (none today) gets a buffer of its own
        capacity_ = kept.capacity;
        kept.capacity = 0;
    }
    ~Utf16Writer()
    {
        Kept& kept = KeptBuffer();
        if (capacity_ <= kMaxKeptUnits && capacity_ > kept.capacity) {
            kept.buffer = std::move(buffer_);
            kept.capacity = capacity_;
        }
    }
    Utf16Writer(const Utf16Writer&) = delete;
    Utf16Writer& operator=(const Utf16Writer&) = delete;

    const char16_t* data() const { return buffer_.get(); }
    size_t size() const { return size_; }

    // Writes an ASCII text of the writer's own (a tag's punctuation) as it stands.
    void ascii(const char* text)
    {
        const size_t length = std::strlen(text);
        char16_t* out = room(length);
        for (size_t i = 0; i < length; ++i)
            out[i] = static_cast<unsigned char>(text[i]);
        size_ += length;
    }

    void ascii(char c)
    {
        *room(1) = static_cast<unsigned char>(c);
        ++size_;
    }

    // Writes a name or a namespace as it stands. Names are short and nearly always ASCII: they
    // are copied a byte at a time, and only what follows a non-ASCII byte is decoded.
    bool name(const char* text)
    {
        const auto* s = reinterpret_cast<const unsigned char*>(text);
        size_t length = 0;
        while (s[length] != 0 && s[length] < 0x80)
            ++length;
        char16_t* out = room(length);
        for (size_t i = 0; i < length; ++i)
            out[i] = s[i];
        size_ += length;
        return s[length] == 0 || utf8<NoEscapes>(text + length, false);
    }

    // Writes the UTF-8 text (ending with a NUL) with the characters of `Escapes` replaced by
    // their references. False when the text is no UTF-8, or holds a non-ASCII character and
    // `asciiOnly` is set (the library writes those as numeric references, as in an attribute of
    // a document without a declared encoding).
    template <typename Escapes>
    bool utf8(const char* text, bool asciiOnly)
    {
        const auto* s = reinterpret_cast<const unsigned char*>(text);
        // Blocks are read only within the text, so its length is taken first (the library's
        // own search for the NUL is far quicker than the writing).
        const unsigned char* const end = s + std::strlen(text);
        for (;;) {
            // Room for a block of sixteen bytes each written as a reference.
            char16_t* const first = room(16 * kMaxReferenceLength);
            char16_t* out = first;
#if defined(__SSE2__)
            // Sixteen bytes at a time while they are ASCII and not escaped: the bulk of a text.
            // The last fifteen bytes or fewer go one at a time below.
            if (end - s >= 16) {
                const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
                // The top bit of a byte is set for non-ASCII and for the escaped ones.
                const int stops = _mm_movemask_epi8(_mm_or_si128(block, Escapes::Marked(block)));
                const __m128i zero = _mm_setzero_si128();
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(block, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(block, zero));
                if (stops == 0) {
                    size_ += 16;
                    s += 16;
                    continue;
                }
                const int plain = __builtin_ctz(static_cast<unsigned>(stops));
                out += plain;
                s += plain;
            }
#endif
            if (s == end) {
                size_ += out - first;
                return true;
            }
            const unsigned char c = *s;
            if (c < 0x80) {
                if (Escapes::Escaped(c)) {
                    for (const char* r = ReferenceOf(c); *r; ++r)
                        *out++ = static_cast<char16_t>(*r);
                } else {
                    *out++ = c;
                }
                ++s;
            } else {
                if (asciiOnly)
                    return false;
                const size_t length = Utf8Length(s);
                if (length == 0)
                    return false;
                char32_t code = c & (0xFF >> (length + 1));
                for (size_t k = 1; k < length; ++k)
                    code = (code << 6) | (s[k] & 0x3F);
                if (code >= 0x10000) {
                    *out++ = static_cast<char16_t>(0xD7C0 + (code >> 10));
                    *out++ = static_cast<char16_t>(0xDC00 | (code & 0x3FF));
                } else {
                    *out++ = static_cast<char16_t>(code);
                }
                s += length;
            }
            size_ += out - first;
        }
    }

private:
    static constexpr size_t kMaxKeptUnits = 512 * 1024;

    struct Kept {
        std::unique_ptr<char16_t[]> buffer;
        size_t capacity = 0;
    };
    static Kept& KeptBuffer()
    {
        thread_local Kept kept;
        return kept;
    }

    // The length of the well-formed UTF-8 sequence of a non-ASCII character at `s`, 0 when it
    // is none: no overlong forms, no surrogate halves, nothing above U+10FFFF. The bytes are
    // read in order, so the text's ending NUL stops the reading.
    static size_t Utf8Length(const unsigned char* s)
    {
        const unsigned char c = s[0];
        size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return 0;
        }
        if (s[1] < low || s[1] > high)
            return 0;
        for (size_t k = 2; k < length; ++k)
            if ((s[k] & 0xC0) != 0x80)
                return 0;
        return length;
    }

    // Room for `count` more units at the end of the text.
    char16_t* room(size_t count)
    {
        if (capacity_ - size_ < count) {
            const size_t capacity = std::max(size_ + count, capacity_ * 2);
            std::unique_ptr<char16_t[]> grown(new char16_t[capacity]);
            if (size_ > 0)
                std::memcpy(grown.get(), buffer_.get(), size_ * sizeof(char16_t));
            buffer_ = std::move(grown);
            capacity_ = capacity;
        }
        return buffer_.get() + size_;
    }

    std::unique_ptr<char16_t[]> buffer_;
    size_t capacity_ = 0;
    size_t size_ = 0;
};

bool WriteQualifiedName(xmlNodePtr n, Utf16Writer& out)
{
    if (n->ns && n->ns->prefix) {
        if (!out.name(C(n->ns->prefix)))
            return false;
        out.ascii(':');
    }
    return out.name(C(n->name));
}

// Writes an element's start tag (or its empty-element tag when it has no children). False for
// what the writer leaves to the library.
bool WriteStartTag(xmlNodePtr n, bool asciiAttributes, Utf16Writer& out)
{
    if (!n->name)
        return false;
    out.ascii('<');
    if (!WriteQualifiedName(n, out))
        return false;
    for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next) {
        if (ns->type != XML_NAMESPACE_DECL || !ns->href)
            continue;
        if (ns->prefix && std::strcmp(C(ns->prefix), "xml") == 0)
            continue;
        if (std::strchr(C(ns->href), '"'))
            return false;  // quoted otherwise by the library
        out.ascii(ns->prefix ? " xmlns:" : " xmlns");
        if (ns->prefix && !out.name(C(ns->prefix)))
            return false;
        out.ascii("=\"");
        if (!out.name(C(ns->href)))
            return false;
        out.ascii('"');
    }
    for (xmlAttrPtr a = n->properties; a; a = a->next) {
        if (!a->name)
            return false;
        out.ascii(' ');
        if (!WriteQualifiedName(reinterpret_cast<xmlNodePtr>(a), out))
            return false;
        out.ascii("=\"");
        for (xmlNodePtr t = a->children; t; t = t->next) {
            if (t->type != XML_TEXT_NODE)
                return false;
            if (t->content && !out.utf8<AttributeEscapes>(C(t->content), asciiAttributes))
                return false;
        }
        out.ascii('"');
    }
    out.ascii(n->children ? ">" : "/>");
    return true;
}

bool WriteElement(xmlDocPtr doc, xmlNodePtr root, Utf16Writer& out)
{
    if (!doc || doc->type != XML_DOCUMENT_NODE || doc->intSubset || xmlSaveNoEmptyTags)
        return false;
    // Without a declared encoding the library writes non-ASCII attribute text as references.
    const bool asciiAttributes = doc->encoding == nullptr;
    xmlNodePtr n = root;
    for (;;) {
        if (n->type == XML_ELEMENT_NODE) {
            if (!WriteStartTag(n, asciiAttributes, out))
                return false;
            if (n->children) {
                n = n->children;
                continue;
            }
        } else if (n->type == XML_TEXT_NODE && n->name != xmlStringTextNoenc) {
            if (n->content && !out.utf8<TextEscapes>(C(n->content), false))
                return false;
        } else {
            return false;
        }
        // On to the next sibling, closing the elements left on the way up.
        for (;;) {
            if (n == root)
                return true;
            if (n->next) {
                n = n->next;
                break;
            }
            n = n->parent;
            if (!n)
                return false;
            out.ascii("</");
            if (!WriteQualifiedName(n, out))
                return false;
            out.ascii('>');
        }
    }
}

}  // namespace

bool AppendElementXml(xmlDocPtr doc, xmlNodePtr element, QString& text, QStringView after)
{
    Utf16Writer out;
    if (!WriteElement(doc, element, out))
        return false;
    const qsizetype start = text.size();
    const auto written = static_cast<qsizetype>(out.size());
    text.resize(start + written + after.size());
    char16_t* to = reinterpret_cast<char16_t*>(text.data() + start);
    std::memcpy(to, out.data(), written * sizeof(char16_t));
    if (!after.isEmpty())
        std::memcpy(to + written, after.utf16(), after.size() * sizeof(char16_t));
    return true;
}

}  // namespace platform
