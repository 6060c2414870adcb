#pragma once
// Reads a configuration text line by line as the updater always has: at most 1023 bytes a line
// (a longer line comes in pieces), each line without its final line feed (and the carriage return
// before it). Texts are in the ANSI code page.

#include <QByteArray>
#include <QString>

class ConfigLineReader {
public:
    explicit ConfigLineReader(const QByteArray& text) : text_(text) {}

    // False at the end of the text.
    bool Next(QString& line);

private:
    QByteArray text_;
    qsizetype pos_ = 0;
};

inline bool IsCommentLine(const QString& line)
{
    return line.startsWith(QLatin1Char(';'));
}
