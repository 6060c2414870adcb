// Replies of the synchronisation service are parsed with their items.
#include "core/ez_xml.h"
#include "links/sync_manager.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    CEzXml reply;
    if (!reply.Load(bytes))
        return 0;
    CRefPtr<SyncAnswer> answer;
    if (CSyncManager::ParseReply(reply, answer, 1) == 1) {
        if (!answer || (answer->kind != 0 && answer->kind != 1))
            std::abort();
        if (answer->accepted != (answer->errorCode == 0 ? 1 : 0))
            std::abort();
        if (answer->kind == 0) {
            for (const CSyncChange& item : static_cast<const SyncListAnswer*>(answer.Get())->items) {
                if (!item.record || item.action != 0)
                    std::abort();
                if (item.record->nodeKind == 1 && !item.parentGuid.isEmpty())
                    std::abort();  // groups never name a parent
            }
        }
    }
    // Any record text: reading and setting attributes never fails hard.
    QString record = QString::fromUtf8(bytes);
    CSyncManager::GetRecordAttribute(record, QStringLiteral("guid"));
    CSyncManager::SetRecordAttribute(record, QStringLiteral("action"), QStringLiteral("a"));
    return 0;
}
