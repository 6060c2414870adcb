/*
 * Turns the raw bytes of a peer's answer into a status, a length and the post's text, as a small
 * state machine. ReadHeaderBlock gathers characters up to the blank line, ReadStatus then judges
 * the finished header, and only a 1xx status opens the body, which AppendPostData collects. Other
 * statuses end in Close with a text for the host, and some also rule the host out as a candidate.
 */
#include "p2p/gnu_fetch_answer.h"

#include "p2p/gnu_transfer_text.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <optional>

GnuFetchAnswerReader::Step GnuFetchAnswerReader::Close(const QString& text)
{
    hostStatus = text;
    m_step = Step::Closed;
    return m_step;
}

GnuFetchAnswerReader::Step GnuFetchAnswerReader::ReadHeaderBlock(const char* data, int size)
{
    if (m_step != Step::Waiting)
        return m_step;
    size = std::min(size, kReceiveBufferSize);
    const int units = size / 2;
    for (int unit = 0; unit < units; ++unit) {
        // The count starts anew with each block. A full block holds 8192 units, and the 4098th one
        // without a blank line before it ends the attempt.
        if (unit >= kMaxHeaderCharsPerBlock) {
            failureCounted = true;
            return Close(QStringLiteral("Handshake Error"));
        }
        // Header texts are ASCII: the unit's low byte is the character.
        header += QChar(static_cast<uchar>(data[unit * 2]));
        // The header is kept across blocks, so a blank line split between two reads is still
        // found. What follows it is body: if the blank line ends at unit 49, the rest starts at
        // byte 100.
        if (header.endsWith(QStringLiteral("\r\n\r\n")))
            return ReadStatus(data + (unit + 1) * 2, size - (unit + 1) * 2);
    }
    return m_step;
}

GnuFetchAnswerReader::Step GnuFetchAnswerReader::ReadStatus(const char* rest, int restSize)
{
    status = gnu_transfer::ParseAnswerStatus(header);
    const QString lower = header.toLower();
    if (status >= 100 && status <= 199) {
        // The length is required because nothing else tells where the post ends.
        const std::optional<int64_t> length = gnu_transfer::ParseContentLength(lower);
        if (!length)
            return Close(QStringLiteral("Coudn't find post length"));
        if (*length > gnu_transfer::kMaxPostBytes)
            return Close(QStringLiteral("Too big post!!"));
        fileLength = *length;
        completed = 0;
        postText.clear();
        hostStatus = QStringLiteral("Receiving");
        m_step = Step::Receiving;
        if (restSize > 0)
            return AppendPostData(rest, restSize);
        return m_step;
    }
    if (status >= 200 && status <= 299) {
        // A file answer: a post download never takes one.
        const int64_t length = gnu_transfer::ParseContentLength(lower).value_or(0);
        int64_t first = 0;
        int64_t total = length;
        const qsizetype range = lower.indexOf(QStringLiteral("\r\ncontent-range:"));
        if (range >= 0) {
            // Accepts both "bytes 0-99/100" and "bytes=0-99/100". One character replaces another,
            // so the position found in the unchanged text stays valid.
            const QString spaced = QString(lower).replace(u'=', u' ');
            const QString key = QStringLiteral(" bytes ");
            const qsizetype at = spaced.indexOf(key, range);
            if (at >= 0) {
                const QStringList numbers = spaced.mid(at + key.size())
                                                .section(QStringLiteral("\r\n"), 0, 0)
                                                .split(QRegularExpression(QStringLiteral("[-/]")));
                // "0-99/100" splits into 0, 99 and 100, giving first 0 and total 100. A total of
                // "*" converts to 0, which the length check below lets pass.
                if (numbers.size() == 3) {
                    first = numbers[0].trimmed().toLongLong();
                    total = numbers[2].trimmed().toLongLong();
                }
            }
        }
        // Each path from here closes the attempt; the checks only choose the text and whether the
        // host stays a candidate.
        if (first != 0)
            return Close(QStringLiteral("No Resume Support"));
        if (completed != 0) {
            candidateCleared = true;
            return Close(QStringLiteral("No Resume Support"));
        }
        if (total != 0 && total != fileLength) {
            candidateCleared = true;
            return Close(QStringLiteral("Wrong File on Server"));
        }
        return Close(QStringLiteral("Remotely Canceled"));
    }
    if (status >= 400 && status <= 499) {
        candidateCleared = true;
        return Close(QStringLiteral("File Not Found"));
    }
    // The host stays a candidate, unlike after a 4xx, so it can be asked again.
    if (status >= 500 && status <= 599)
        return Close(QStringLiteral("Server Busy"));
    candidateCleared = true;
    return Close(QStringLiteral("Server Error - %1").arg(status));
}

GnuFetchAnswerReader::Step GnuFetchAnswerReader::ReadBodyBlock(const char* data, int size)
{
    if (m_step != Step::Receiving)
        return m_step;
    return AppendPostData(data, std::min(size, kReceiveBufferSize));
}

GnuFetchAnswerReader::Step GnuFetchAnswerReader::AppendPostData(const char* data, int size)
{
    // Bytes beyond the announced length are not part of the post.
    const int64_t room = std::max<int64_t>(0, fileLength - completed);
    // With 1000 bytes announced and 900 taken, a block of 300 adds only 100.
    const int take = static_cast<int>(std::min<int64_t>(size, room));
    postText += gnu_transfer::FromWireCarrying(m_oddByte, QByteArray(data, take));
    // Counts bytes, not characters, to match the announced length.
    completed += take;
    if (completed >= fileLength && take > 0)
        m_step = Step::Complete;
    return m_step;
}
