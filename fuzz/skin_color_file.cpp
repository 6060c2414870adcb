// A skin's "skin_color.txt" comes with skins from anywhere: every slot must still hold a colour
// (no bits above 0x00FFFFFF) whatever the bytes.
#include "controls/skin_color_table.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CSkinColorTable table;
    table.LoadBytes(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    for (int slot = 0; slot < SC_COUNT; ++slot) {
        if ((table.GetColor(slot) & 0xFF000000u) != 0)
            std::abort();
    }
    return 0;
}
