// The update list as the update service sends it: whatever the text, every listed name stays
// inside the program folder, and every kept name took at least three bytes of the text.
#include "updater/update_file_list.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    CUpdateFileList list;
    bool selfUpdate = false;
    bool majorUpdate = false;
    ParseUpdateList(text, QStringLiteral("1.0.0.1"), list, selfUpdate, majorUpdate);
    if (list.count != list.names.size() || list.names.size() > text.size() / 3 + 1)
        std::abort();
    for (const QString& name : list.names) {
        if (!IsSafeRelativeName(UnmarkedName(name)) || name.size() > kListNameLimit)
            std::abort();
    }
    CUpdateFileList::ParseVersion(QString::fromLatin1(text.left(64)));
    return 0;
}
