#pragma once
// The playing time of a WAVE file, read from its header: the "data" chunk's size divided by the
// format chunk's average bytes per second, in whole seconds.

#include <QString>

class QIODevice;

// Whole seconds of sound in the WAVE file at `path`; 0 when the file cannot be opened or read,
// when it has no data chunk or when its byte rate is 0.
int GetWaveDuration(const QString& path);

// The same from an open device, read from its current position.
int GetWaveDuration(QIODevice& device);
