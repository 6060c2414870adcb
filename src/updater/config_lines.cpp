#include "updater/config_lines.h"

#include "platform/text_codec.h"

namespace {
constexpr qsizetype kLinePiece = 1023;
}

bool ConfigLineReader::Next(QString& line)
{
    if (pos_ >= text_.size())
        return false;
    qsizetype end = pos_;
    const qsizetype limit = std::min(text_.size(), pos_ + kLinePiece);
    while (end < limit && text_[end] != '\n')
        ++end;
    QByteArray piece = text_.mid(pos_, end - pos_);
    if (end < text_.size() && text_[end] == '\n' && end < pos_ + kLinePiece) {
        ++end;  // the line feed belongs to this line and is cut
        if (piece.endsWith('\r'))
            piece.chop(1);
    }
    pos_ = end;
    // A zero byte ends the text of a line, as it ends a C string.
    const qsizetype zero = piece.indexOf('\0');
    if (zero >= 0)
        piece.truncate(zero);
    line = platform::MultiByteToText(piece);
    return true;
}
