// The updater's configuration readers and its launch argument: the service configuration, the
// program configuration and the argument, fed with any bytes. The first byte picks the reader;
// every value read stays within its bound.
#include "updater/crash_log_upload.h"
#include "updater/update_context.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

namespace {

void CheckBounds(const CUpdateContext& context)
{
    for (const QString* text :
         {&context.launchArgument, &context.serviceHost, &context.programConfigPath, &context.updateSubPath,
          &context.updateListPath, &context.checkUpNotice, &context.registryPath, &context.registryKey,
          &context.crashLogHost, &context.crashLogPath, &context.installerPath}) {
        if (text->size() > kContextTextLimit)
            std::abort();
    }
    if (context.launchId.size() > kLaunchIdLimit || context.checkUpState < 0 || context.checkUpState > 2 ||
        (context.registryHive != 1 && context.registryHive != 2))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray text(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    CUpdateContext context;
    switch (data[0] % 4) {
        case 0:
            context.ReadGlobalConfig(text);
            break;
        case 1:
            context.ReadProgramConfig(text);
            break;
        case 2:
            context.CheckLaunchArguments({QString::fromLatin1(text)});
            break;
        default: {
            // The crash logs are outside input too.
            const CrashLogValues values = ParseCrashLog(text);
            if (values.ver.size() > 7 || values.fadd.size() > 8 || values.ladd.size() > 8 ||
                values.fmod.size() > 1024 || values.lmod.size() > 1024)
                std::abort();
            const QByteArray encoded = UrlEncodeForm(text, text.size() * 3);
            if (encoded.size() > text.size() * 3)
                std::abort();
            break;
        }
    }
    CheckBounds(context);
    return 0;
}
