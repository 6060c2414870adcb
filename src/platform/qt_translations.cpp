#include "platform/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace platform {

QString QtTranslationsFolder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool InstallQtKoreanTranslations()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr)
        return false;
    // "qt_ko" gathers the catalogues of every Qt module; "qtbase_ko" alone serves where only the
    // base module's catalogue is present.
    for (const QString& name : {QStringLiteral("qt_ko"), QStringLiteral("qtbase_ko")}) {
        auto* translator = new QTranslator(application);
        if (translator->load(name, QtTranslationsFolder()) && QCoreApplication::installTranslator(translator))
            return true;
        delete translator;
    }
    return false;
}

}  // namespace platform
