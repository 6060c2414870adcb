// Internet-shortcut files (".url") of a folder the user points at are read for their address.
// Input: the file's bytes.
#include "subscriptions/internet_shortcut_walker.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString url = shortcut_walker::ShortcutUrlFromText(bytes);
    if (url.size() > 100)
        __builtin_trap();
    shortcut_walker::ReadAddresses(url);
    return 0;
}
