// The single-instance hand-over as the running copy reads it from a local socket: the record
// framing, then the copy-data text the main window takes from it.
#include "core/single_instance.h"
#include "platform/single_instance.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray buffer(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Records come back to back on one connection; take them as the server would.
    for (int records = 0; records < 16 && !buffer.isEmpty(); ++records) {
        platform::HandOverRecord record;
        qsizetype consumed = 0;
        if (platform::DecodeHandOver(buffer, record, consumed) != platform::FrameStatus::Complete)
            break;
        platform::CopyData copy;
        copy.dwData = record.dwData;
        copy.cbData = static_cast<uint32_t>(record.data.size());
        copy.lpData = record.data.isEmpty() ? nullptr : record.data.constData();
        QString text;
        ReadHandOverText(reinterpret_cast<platform::LPARAM>(&copy), text);
        buffer.remove(0, consumed);
    }
    return 0;
}
