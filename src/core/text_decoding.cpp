/*
 * Turns byte chunks into one growing text. Decode settles the encoding once, from a byte-order
 * mark or the caller's default, and passes the bytes after the mark to Convert. Convert joins them
 * to what the previous chunk left over, holds back an unfinished character again, and appends what
 * DecodeBytes makes of the rest. Chunks must come in order, since m_pending, m_nEncoding and
 * m_started carry over between calls. Charset names go through a fixed table first and then to the
 * platform's converter.
 */
#include "core/text_decoding.h"

#include "platform/text_codec.h"

#include <cstring>
#include <utility>

namespace {

// Longest charset name, without its terminator, that DecodeBytes looks up; a longer one is ignored
// and the ANSI code page is used.
constexpr int kMaxCharsetName = 63;

// Both ends belong to the range: U+AC00 is the first precomposed Hangul syllable and U+D7A3 the
// last.
bool IsHangulSyllable(char16_t u)
{
    return u >= 0xAC00 && u <= 0xD7A3;
}

// Code page conversions hand out decomposed characters (a base letter and its combining marks),
// as the platform's composite conversion did; Hangul syllables stay whole, as they did there.
QString Decomposed(const QString& text)
{
    bool needed = false;
    // No character below U+00C0 has a canonical decomposition, so ASCII text, or ASCII mixed with
    // Hangul syllables, is returned as it came.
    for (QChar c : text)
        needed = needed || (c.unicode() >= 0xC0 && !IsHangulSyllable(c.unicode()));
    if (!needed)
        return text;
    QString out;
    out.reserve(text.size() + 8);
    int runStart = 0;
    // Normalizes the run between two syllables; an empty run adds nothing. For U+00E9 U+D55C, the
    // syllable at index 1 flushes "e" and U+0301, is copied whole, and moves runStart to 2, so the
    // last flush has nothing to do.
    auto flush = [&](int end) {
        if (end > runStart)
            out += text.mid(runStart, end - runStart).normalized(QString::NormalizationForm_D);
    };
    for (int i = 0; i < text.size(); ++i) {
        if (IsHangulSyllable(text[i].unicode())) {
            flush(i);
            out += text[i];
            runStart = i + 1;
        }
    }
    flush(text.size());
    return out;
}

// Bytes at the end of a UTF-8 run that start a character not complete yet.
int Utf8IncompleteTail(const QByteArray& b)
{
    // Three bytes back are enough, as a UTF-8 character has at most four. For a tail E2 82, the
    // lead E2 is found at back 2 and needs 3, so 2 is returned; for E2 82 AC it is found at back
    // 3, is complete, and gives 0.
    const int n = b.size();
    for (int back = 1; back <= 3 && back <= n; ++back) {
        const unsigned char c = static_cast<unsigned char>(b[n - back]);
        if ((c & 0xC0) == 0x80)
            continue;  // a continuation byte: look further back
        // Stays 0 for an ASCII byte or an invalid lead, so neither is ever carried.
        int need = 0;
        if ((c & 0xE0) == 0xC0)
            need = 2;
        else if ((c & 0xF0) == 0xE0)
            need = 3;
        else if ((c & 0xF8) == 0xF0)
            need = 4;
        return need > back ? back : 0;
    }
    return 0;
}

}  // namespace

// The name is trimmed and lower-cased, then compared whole: " EUC-KR " gives code page 949 and
// internet encoding 51949. On a miss both outputs keep the values the caller had in them.
int GetCharsetCodePages(const char* charsetName, unsigned& internetEncoding, unsigned& codePage)
{
    if (!charsetName)
        return 0;
    // Names in this table must be lower case, because only the name asked for is lowered.
    static const struct {
        const char* name;
        unsigned codePage;
        unsigned internet;
    } kCharsets[] = {
        {"utf-8", 65001, 65001},
        {"utf-16", 1200, 1200},
        {"unicode", 1200, 1200},
        {"euc-kr", 949, 51949},
        {"ks_c_5601-1987", 949, 949},
        {"korean", 949, 949},
        {"iso-2022-kr", 949, 50225},
        {"us-ascii", 1252, 20127},
        {"iso-8859-1", 1252, 28591},
        {"latin1", 1252, 28591},
        {"windows-1252", 1252, 1252},
        {"iso-8859-2", 1250, 28592},
        {"windows-1250", 1250, 1250},
        {"windows-1251", 1251, 1251},
        {"koi8-r", 1251, 20866},
        {"iso-8859-5", 1251, 28595},
        {"iso-8859-7", 1253, 28597},
        {"windows-1253", 1253, 1253},
        {"iso-8859-9", 1254, 28599},
        {"windows-1254", 1254, 1254},
        {"shift_jis", 932, 932},
        {"euc-jp", 932, 51932},
        {"iso-2022-jp", 932, 50220},
        {"gb2312", 936, 936},
        {"gbk", 936, 936},
        {"gb18030", 936, 54936},
        {"big5", 950, 950},
        {"windows-874", 874, 874},
        {"tis-620", 874, 874},
        {"windows-1258", 1258, 1258},
    };
    const QByteArray name = QByteArray(charsetName).trimmed().toLower();
    for (const auto& c : kCharsets) {
        if (name == c.name) {
            codePage = c.codePage;
            internetEncoding = c.internet;
            return 1;
        }
    }
    return 0;
}

// Both outputs are reset before any early return. The loop in Decode that skips repeated marks
// relies on this: with fewer than two bytes left it gets 0 and stops.
void CTextDecoder::DetectBom(const char* bytes, int length, int& encoding, int& markLength)
{
    encoding = 0;
    markLength = 0;
    if (!bytes || length < 2)
        return;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    if (b[0] == 0xFF && b[1] == 0xFE) {
        encoding = 3;
        markLength = 2;
    } else if (b[0] == 0xFE && b[1] == 0xFF) {
        encoding = 2;
        markLength = 2;
    } else if (length >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        encoding = 1;
        markLength = 3;
    }
}

void CTextDecoder::Decode(const char* bytes, int length, int defaultEncoding, const char* charsetName)
{
    if (!bytes || length <= 0)
        return;
    // After the start, defaultEncoding is no longer read and mark bytes in a later chunk are
    // ordinary text.
    if (m_started) {
        Convert(bytes, length, charsetName);
        return;
    }
    // A first chunk may end inside a byte-order mark: wait for the rest before deciding.
    QByteArray head = m_pending + QByteArray(bytes, length);
    m_pending.clear();
    // Waits only when the bytes are a true beginning of a mark: FF or EF BB is held, while FF FE
    // is already whole and goes on. The encoding and charset are stored too, so that GetText can
    // decode the held bytes if no more arrive.
    if (head.size() < 3) {
        static const QByteArray kMarks[] = {QByteArray("\xFF\xFE"), QByteArray("\xFE\xFF"),
                                            QByteArray("\xEF\xBB\xBF")};
        for (const QByteArray& mark : kMarks) {
            if (mark.startsWith(head) && mark.size() > head.size()) {
                m_pending = head;
                m_nEncoding = defaultEncoding;
                m_charset = charsetName ? QByteArray(charsetName) : QByteArray();
                return;
            }
        }
    }
    int encoding = 0;
    int mark = 0;
    DetectBom(head.constData(), static_cast<int>(head.size()), encoding, mark);
    if (encoding != 0) {
        m_started = true;  // the mark fixes the encoding, even when no text follows it yet
        m_nEncoding = encoding;
        m_nBomLength = mark;
        int more = 0;
        int moreMark = 0;
        // Skips further copies of the same mark: FF FE FF FE gives a m_nBomLength of 4. A
        // different mark ends the loop and stays in the text.
        for (;;) {
            DetectBom(head.constData() + m_nBomLength, static_cast<int>(head.size()) - m_nBomLength, more,
                      moreMark);
            if (more != encoding)
                break;
            m_nBomLength += moreMark;
        }
    } else {
        m_nEncoding = defaultEncoding;
        m_nBomLength = 0;
    }
    Convert(head.constData() + m_nBomLength, static_cast<int>(head.size()) - m_nBomLength, charsetName);
}

// Changes nothing in the decoder, which lets Convert try several lengths of the same bytes.
QString CTextDecoder::DecodeBytes(const QByteArray& bytes, const char* charsetName) const
{
    if (bytes.isEmpty())
        return QString();
    switch (m_nEncoding) {
        case 0: {
            // The table's code page is tried before the name itself, so "iso-8859-1" is decoded as
            // code page 1252. The ANSI code page is the last resort.
            if (charsetName && std::strlen(charsetName) <= kMaxCharsetName) {
                QString text;
                unsigned internet = 0, codePage = 0;
                if (GetCharsetCodePages(charsetName, internet, codePage) &&
                    platform::DecodeCharset(bytes, platform::IconvNameOfCodePage(codePage), text))
                    return Decomposed(text);
                if (platform::IsKnownCharset(charsetName) &&
                    platform::DecodeCharset(bytes, charsetName, text))
                    return Decomposed(text);
            }
            return Decomposed(platform::MultiByteToText(bytes, platform::kCodePageAnsi));
        }
        case 1:
            return QString::fromUtf8(bytes);
        case 2:
        case 3: {
            // Units are copied one by one, so the halves of a surrogate pair split between chunks
            // meet again in m_strText. With encoding 3 the bytes 41 00 give U+0041.
            QString text;
            text.reserve(bytes.size() / 2);
            for (int i = 0; i + 1 < bytes.size(); i += 2) {
                const auto hi = static_cast<unsigned char>(bytes[m_nEncoding == 2 ? i : i + 1]);
                const auto lo = static_cast<unsigned char>(bytes[m_nEncoding == 2 ? i + 1 : i]);
                text += QChar(static_cast<char16_t>((hi << 8) | lo));
            }
            return text;
        }
        default:
            return QString();
    }
}

void CTextDecoder::Convert(const char* bytes, int length, const char* charsetName)
{
    if (!bytes || length <= 0)
        return;
    m_started = true;
    QByteArray data = m_pending;
    m_pending.clear();
    if (m_nEncoding == 0 || m_nEncoding == 1) {
        // UTF-16 is left out of this cut, since every ASCII character there has a zero byte.
        const void* nul = std::memchr(bytes, '\0', static_cast<size_t>(length));
        const int upTo = nul ? static_cast<int>(static_cast<const char*>(nul) - bytes) : length;
        data.append(bytes, upTo);
    } else if (m_nEncoding == 2 || m_nEncoding == 3) {
        data.append(bytes, length);
    } else {
        return;  // an unknown encoding appends nothing
    }
    int carry = 0;
    switch (m_nEncoding) {
        case 1:
            carry = Utf8IncompleteTail(data);
            break;
        case 2:
        case 3:
            carry = data.size() % 2;
            break;
        default: {
            // A code page: a trailing byte that only decodes with what follows it is carried. The
            // text without it is already decoded by the search.
            QString text = DecodeBytes(data, charsetName);
            if (text.endsWith(QChar(0xFFFD))) {
                // Shortens the data until the text no longer ends in U+FFFD. If only the last byte
                // is half a character, k = 1 is enough and that byte waits in m_pending. When no
                // cut helps, the text keeps its U+FFFD and nothing is carried.
                for (int k = 1; k <= 3 && k <= data.size(); ++k) {
                    QString shorter = DecodeBytes(data.left(data.size() - k), charsetName);
                    if (!shorter.endsWith(QChar(0xFFFD))) {
                        m_pending = data.right(k);
                        text = std::move(shorter);
                        break;
                    }
                }
            }
            // Kept for GetText, which has no charset argument of its own.
            m_charset = charsetName ? QByteArray(charsetName) : QByteArray();
            m_strText += text;
            return;
        }
    }
    if (carry > 0) {
        // The tail must be copied before chop removes it.
        m_pending = data.right(carry);
        data.chop(carry);
    }
    m_charset = charsetName ? QByteArray(charsetName) : QByteArray();
    m_strText += DecodeBytes(data, charsetName);
}

// Stores nothing, so the held bytes still join the next chunk. A single held UTF-16 byte adds
// nothing, as DecodeBytes reads whole pairs.
QString CTextDecoder::GetText() const
{
    if (m_pending.isEmpty())
        return m_strText;
    // The text ended inside a character: what there is of it is decoded as it stands.
    return m_strText + DecodeBytes(m_pending, m_charset.isEmpty() ? nullptr : m_charset.constData());
}
