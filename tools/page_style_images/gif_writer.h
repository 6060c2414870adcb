#pragma once
// A small GIF89a writer for the artwork generator: one frame, a palette of at most 256 colours
// taken from the image itself (the images are flat, so they have few), LZW-compressed.

#include <QImage>
#include <QString>

// False when the image has more than 256 colours or the file cannot be written.
bool WriteGif(const QImage& image, const QString& path);
