// The update list as the update service sends it: whatever the text, a list is taken whole or not
// at all, every listed name stays inside the program folder, every file to download is bound by
// its size and digest, and every kept name took at least three bytes of the text.
#include "updater/update_file_list.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    CUpdateFileList list;
    UpdateListHeader header;
    bool selfUpdate = false;
    bool majorUpdate = false;
    const ListVerdict verdict =
        ParseUpdateList(text, QStringLiteral("1.0.0.1"), list, header, selfUpdate, majorUpdate);
    if (verdict != ListVerdict::Valid && (list.count != 0 || selfUpdate || majorUpdate))
        std::abort();
    if (list.count != list.names.size() || list.bindings.size() != list.names.size() ||
        list.names.size() > text.size() / 3 + 1)
        std::abort();
    for (qsizetype i = 0; i < list.names.size(); ++i) {
        const QString& name = list.names[i];
        if (!IsSafeRelativeName(UnmarkedName(name)) || name.size() > kListNameLimit)
            std::abort();
        const bool marked = name.startsWith(QLatin1Char('-')) || name.startsWith(QLatin1Char('='));
        if (marked == list.bindings[i].IsFile() || list.bindings[i].size > kLargestListedFile)
            std::abort();
    }
    CUpdateFileList::ParseVersion(QString::fromLatin1(text.left(64)));
    return 0;
}
