// Link URLs and feed links come from the pages the browser shows. Input: a URL, a newline, a page
// address (the base a feed link is resolved against).
#include "views/link_action.h"
#include "views/page_document_ops.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype newline = input.indexOf(QLatin1Char('\n'));
    const QString url = newline < 0 ? input : input.left(newline);
    const QString base = newline < 0 ? QString() : input.mid(newline + 1);
    if (const auto action = ParseLinkAction(url)) {
        FindLinkActionRow(action->name);
        LinkActionInteger(action->argument1);
        LinkActionInteger(action->argument2);
    }
    ResolveFeedHref(base, url);
    PostIdFromElementId(url);
    return 0;
}
