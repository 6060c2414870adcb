// Qt's own texts come in Korean once the catalogue is installed.

#include "platform/qt_translations.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTranslator>

namespace {

TEST(QtTranslations, QtsOwnDialogTextsAreKorean)
{
    // Texts of Qt's file dialog and of an edit field's context menu.
    const struct {
        const char* context;
        const char* text;
    } texts[] = {{"QFileDialog", "Find Directory"}, {"QLineEdit", "&Copy"}, {"QPlatformTheme", "Cancel"}};
    ASSERT_TRUE(platform::InstallQtKoreanTranslations()) << platform::QtTranslationsFolder().toStdString();
    for (const auto& t : texts) {
        const QString translated = QCoreApplication::translate(t.context, t.text);
        EXPECT_NE(translated, QString::fromLatin1(t.text)) << t.context << " " << t.text;
        bool hangul = false;
        for (const QChar c : translated)
            hangul = hangul || (c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3);
        EXPECT_TRUE(hangul) << translated.toStdString();
    }
    // The other tests of this program see Qt's texts as they were.
    for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

}  // namespace
