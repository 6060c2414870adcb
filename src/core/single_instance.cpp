/*
 * Decides whether this start is the running copy or must pass its arguments to another one.
 * CheckOtherInstance comes first, because HandOverCommandLine sends only when the flag it sets is
 * true and otherwise keeps the text for TakeKeptCommandLine. HandOverData and ReadHandOverText are
 * the two ends of the transfer and must agree on its byte format.
 */
#include "core/single_instance.h"

#include "core/vexo_messages.h"

#include <QtEndian>

CSingleInstance::CSingleInstance(const QString& instanceName) : instance_(instanceName) {}

CSingleInstance::CSingleInstance() : CSingleInstance(VEXO_INSTANCE_NAME) {}

bool CSingleInstance::CheckOtherInstance()
{
    otherInstance_ = !instance_.acquire();
    return otherInstance_;
}

bool CSingleInstance::HandOverCommandLine(const QStringList& arguments)
{
    const QString text = arguments.join(QLatin1Char(' '));
    if (otherInstance_) {
        if (instance_.handOver(VEXO_COPYDATA_OPEN, HandOverData(text))) {
            handedOver_ = true;
            return true;
        }
        // Nobody took it. When the running copy has ended meanwhile, this one runs in its place.
        otherInstance_ = !instance_.acquire();
    }
    kept_ = text;
    // An empty text is kept too, so this flag, not the text, tells that something was kept.
    hasKept_ = true;
    return false;
}

void CSingleInstance::SetMainWindow(platform::WindowHandle window)
{
    instance_.setTarget(window);
}

QString CSingleInstance::TakeKeptCommandLine()
{
    hasKept_ = false;
    return std::exchange(kept_, QString());
}

// The byte order is fixed as little-endian: "A" becomes 41 00 00 00, the last two bytes being the
// NUL.
QByteArray HandOverData(const QString& text)
{
    QByteArray data;
    data.reserve((text.size() + 1) * 2);
    for (const QChar c : text) {
        char unit[2];
        qToLittleEndian<quint16>(c.unicode(), unit);
        data.append(unit, 2);
    }
    data.append(2, '\0');
    return data;
}

bool ReadHandOverText(platform::LPARAM lParam, QString& text)
{
    const auto* record = reinterpret_cast<const platform::CopyData*>(lParam);
    // The size is checked before any data is read; `text` stays untouched on every false return.
    if (record == nullptr || record->dwData != VEXO_COPYDATA_OPEN || record->lpData == nullptr ||
        record->cbData < 2 || record->cbData % 2 != 0 || record->cbData > platform::kMaxHandOverBytes)
        return false;
    const auto* bytes = static_cast<const uchar*>(record->lpData);
    QString result;
    for (uint32_t i = 0; i + 1 < record->cbData; i += 2) {
        const char16_t unit = qFromLittleEndian<quint16>(bytes + i);
        if (unit == 0)
            break;
        result += QChar(unit);
    }
    text = result;
    return true;
}
