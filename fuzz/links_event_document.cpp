// The maker's events document is read into notices.
#include "links/event_notifier.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    CEventNotifier notifier([](const QString& value, platform::DateTime& date) { return date.parse(value); },
                            QStringLiteral("V1"));
    if (notifier.LoadEvents(text, 2) == 0 && !notifier.Events().empty())
        std::abort();  // a document that was not read yields no notices
    for (const CEventItem& item : notifier.Events()) {
        const QString page = CEventNotifier::PopupPage(item, QStringLiteral("event_1"), 0, 0);
        // The address never leaves its script string: no quote or markup of its own survives.
        if (!page.isEmpty() && page.count(QLatin1Char('\'')) != 6)
            std::abort();
        const QString features = CEventNotifier::SafeFeatures(item.rawoption);
        if (features.contains(QLatin1Char('\'')) || features.contains(QLatin1Char('(')))
            std::abort();
    }
    return 0;
}
