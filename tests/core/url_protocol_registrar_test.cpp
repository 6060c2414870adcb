// The URL scheme registration: the net effect of one start (save, register, restore) on the
// desktop's default handlers, the saved values in between, the skin package type and the
// program's desktop entry.
#include "core/url_protocol_registrar.h"
#include "platform/desktop_integration.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QImage>
#include <functional>
#include <iterator>
#include <optional>

namespace {

using platform::Registry;
using platform::RegistryRoot;
using platform::RegistryValue;

// Makes missing folders first, as QFile does not. A failed ASSERT leaves only this helper; the
// calling test goes on.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// No value at all means that the scheme has no handler, while an empty text is a handler entry
// that is there but empty; the cases below need the two kept apart.
std::optional<QString> Handler(const QString& scheme)
{
    QString value;
    if (!platform::ReadDefaultApplication(CUrlProtocolRegistrar::SchemeMimeType(scheme), value))
        return std::nullopt;
    return value;
}

std::optional<QString> Saved(const QString& key, const QString& name)
{
    RegistryValue value;
    if (!Registry::ReadValue(RegistryRoot::CurrentUser, key, name, value))
        return std::nullopt;
    return value.text;
}

// Points the system-wide data and configuration folders into the private home as well, so the
// handlers a test sees are the ones it wrote and not those of the machine's desktop.
class UrlProtocolRegistrarTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        savedDataDirs_ = qgetenv("XDG_DATA_DIRS");
        savedConfigDirs_ = qgetenv("XDG_CONFIG_DIRS");
        systemData_ = home().root() + "/system-data/";
        qputenv("XDG_DATA_DIRS", QFile::encodeName(systemData_));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(home().root() + "/system-config"));
        programPath_ = "/opt/vexo/VEXO";  // only named in the entry
    }
    void TearDown() override
    {
        qputenv("XDG_DATA_DIRS", savedDataDirs_);
        qputenv("XDG_CONFIG_DIRS", savedConfigDirs_);
        PrivateHomeTest::TearDown();
    }

public:
    // Another program's desktop entry.
    void InstallOther(const QString& folder, const QString& id, const QString& icon)
    {
        WriteFile(
            folder + "applications/" + id,
            "[Desktop Entry]\nType=Application\nName=Other\nExec=other %u\nIcon=" + icon.toUtf8() + "\n");
    }

    // Public because the case lambdas below reach it through a reference to this fixture, which
    // the class TEST_F derives from it may not do with protected members.
    QString systemData_;
    QString programPath_;

private:
    QByteArray savedDataDirs_;
    QByteArray savedConfigDirs_;
};

// The desktop entry names its icon by the theme name "vexo"; the program's shipped pictures of
// every size the desktop looks for go into the user's icon theme, each at its size.
TEST_F(UrlProtocolRegistrarTest, TheEntrysIconIsInstalledInEverySize)
{
    CUrlProtocolRegistrar registrar;
    EXPECT_TRUE(registrar.DesktopEntry().contains("\nIcon=vexo\n"));
    // Lists the files written by this call: one for each size at first, none when they are there
    // already.
    const QStringList installed = registrar.InstallIcons();
    EXPECT_EQ(installed.size(), static_cast<qsizetype>(std::size(CUrlProtocolRegistrar::kIconSizes)));
    for (const int side : CUrlProtocolRegistrar::kIconSizes) {
        const QString path = platform::WithTrailingSlash(platform::XdgDataHome()) +
                             QStringLiteral("icons/hicolor/%1x%1/apps/vexo.png").arg(side);
        const QImage image(path);
        // An image that cannot be loaded has the size 0 by 0, so this also fails for a missing
        // file.
        EXPECT_EQ(image.size(), QSize(side, side)) << path.toStdString();
        EXPECT_TRUE(image.hasAlphaChannel()) << path.toStdString();
    }
    EXPECT_TRUE(registrar.InstallIcons().isEmpty());  // a second start rewrites nothing
}

TEST_F(UrlProtocolRegistrarTest, NetEffectOfOneStart)
{
    struct Case {
        const char* what;
        // Sets up the desktop as the program finds it at its start, before RegisterAll is called.
        std::function<void(UrlProtocolRegistrarTest&, CUrlProtocolRegistrar&)> before;
        std::optional<QString> savedBetween;  // "OldDefault" after RegisterAll
        std::optional<QString> iconBetween;   // "OldIcon" after RegisterAll
        std::optional<QString> after;         // the handler after RestoreAll
    };
    const QString own = CUrlProtocolRegistrar::CommandText();
    const Case cases[] = {
        {"not registered: the program handles it", [](auto&, auto&) {}, std::nullopt, std::nullopt, own},
        {"already this program's: unchanged",
         [](UrlProtocolRegistrarTest&, CUrlProtocolRegistrar& r) {
             WriteFile(r.DesktopEntryFile(), r.DesktopEntry());
             // The handler is the program's own and its entry is there to be read, so both the
             // handler and the icon name vexo are saved, and restoring them changes nothing.
             platform::WriteDefaultApplication("x-scheme-handler/feed", "vexo.desktop");
         },
         own, QString("vexo"), own},
        {"another program's: it keeps the scheme",
         [](UrlProtocolRegistrarTest& t, CUrlProtocolRegistrar&) {
             t.InstallOther(platform::XdgDataHome(), "other.desktop", "other-icon");
             // The semicolon is part of the stored value and must come back exactly as it was.
             platform::WriteDefaultApplication("x-scheme-handler/feed", "other.desktop;");
         },
         QString("other.desktop;"), QString("other-icon"), QString("other.desktop;")},
        {"an empty command: saved and put back empty",
         [](auto&, auto&) { platform::WriteDefaultApplication("x-scheme-handler/feed", ""); }, QString(""),
         std::nullopt, QString("")},
        {"the system's handler: stays with it",
         [](UrlProtocolRegistrarTest& t, CUrlProtocolRegistrar&) {
             t.InstallOther(t.systemData_, "sys.desktop", "sys-icon");
             WriteFile(t.systemData_ + "applications/mimeapps.list",
                       "[Default Applications]\nx-scheme-handler/feed=sys.desktop\n");
         },
         QString("sys.desktop"), QString("sys-icon"), QString("sys.desktop")},
        {"declared by another program only: it keeps the scheme",
         [](UrlProtocolRegistrarTest& t, CUrlProtocolRegistrar&) {
             t.InstallOther(t.systemData_, "reader.desktop", "reader-icon");
             // This cache lists which programs can open a type, not a chosen default; RegisterAll
             // saves the declared program all the same.
             WriteFile(t.systemData_ + "applications/mimeinfo.cache",
                       "[MIME Cache]\nx-scheme-handler/feed=reader.desktop;\n");
         },
         QString("reader.desktop;"), QString("reader-icon"), QString("reader.desktop;")},
        {"a save left by an interrupted start: the saved handler comes back",
         [](UrlProtocolRegistrarTest&, CUrlProtocolRegistrar& r) {
             WriteFile(r.DesktopEntryFile(), r.DesktopEntry());
             platform::WriteDefaultApplication("x-scheme-handler/feed", "vexo.desktop");
             // The program is the handler here only because its last start was cut off. Saving
             // that again would lose other.desktop, so the earlier value has to survive
             // RegisterAll; no icon is saved either.
             Registry::WriteValue(RegistryRoot::CurrentUser, CUrlProtocolRegistrar::CommandKey("feed"),
                                  "OldDefault", RegistryValue::Text("other.desktop"));
         },
         QString("other.desktop"), std::nullopt, QString("other.desktop")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a private home of its own, or the handlers and saved values of one would
        // reach the next. Tearing down first closes the SetUp the framework made, and the
        // framework's own TearDown closes the last one made here.
        TearDown();
        SetUp();
        CUrlProtocolRegistrar registrar(programPath_);
        c.before(*this, registrar);

        // False is the answer in each case, even though the next line finds the scheme taken over,
        // so it cannot be read as a failed registration.
        EXPECT_FALSE(registrar.RegisterAll());
        EXPECT_EQ(Handler("feed"), own);
        EXPECT_EQ(Saved(CUrlProtocolRegistrar::CommandKey("feed"), "OldDefault"), c.savedBetween);
        EXPECT_EQ(Saved(CUrlProtocolRegistrar::IconKey("feed"), "OldIcon"), c.iconBetween);

        // Puts the saved handler back and deletes the saved values. With nothing saved, as in the
        // first case, the program stays the handler.
        registrar.RestoreAll();
        EXPECT_EQ(Handler("feed"), c.after);
        EXPECT_EQ(Saved(CUrlProtocolRegistrar::CommandKey("feed"), "OldDefault"), std::nullopt);
        EXPECT_EQ(Saved(CUrlProtocolRegistrar::IconKey("feed"), "OldIcon"), std::nullopt);
        // The program's entry stays, declaring the scheme, whoever handles it.
        EXPECT_EQ(ReadFile(registrar.DesktopEntryFile()), registrar.DesktopEntry());
        // The other two schemes were not registered: they are the program's.
        EXPECT_EQ(Handler("vexo"), own);
        EXPECT_EQ(Handler("feeds"), own);
    }
}

TEST_F(UrlProtocolRegistrarTest, SkinPackagesOpenWithTheProgramAtEveryStart)
{
    // Unlike the feed scheme, this type is taken for good: the earlier handler is not put back by
    // RestoreAll.
    platform::WriteDefaultApplication("application/x-vexo-skin", "archiver.desktop");
    CUrlProtocolRegistrar registrar(programPath_);
    registrar.RegisterAll();
    registrar.RestoreAll();
    QString value;
    ASSERT_TRUE(platform::ReadDefaultApplication("application/x-vexo-skin", value));
    EXPECT_EQ(value, "vexo.desktop");
    const QByteArray package = ReadFile(platform::XdgDataHome() + "mime/packages/vexo-skin.xml");
    EXPECT_TRUE(package.contains("type=\"application/x-vexo-skin\""));
    EXPECT_TRUE(package.contains("<glob pattern=\"*.vkz\"/>"));
}

TEST_F(UrlProtocolRegistrarTest, EntryFollowsTheProgramPath)
{
    programPath_ = home().root() + "/100%/VEXO";
    CUrlProtocolRegistrar registrar(programPath_);
    registrar.RegisterAll();
    registrar.RestoreAll();
    const QString file = registrar.DesktopEntryFile();
    QString exec;
    QString icon;
    QString mimeTypes;
    ASSERT_TRUE(platform::ReadDesktopEntryValue(file, "Exec", exec));
    ASSERT_TRUE(platform::ReadDesktopEntryValue(file, "Icon", icon));
    ASSERT_TRUE(platform::ReadDesktopEntryValue(file, "MimeType", mimeTypes));
    // A '%' of the path is doubled in the command; the icon goes by its theme name.
    EXPECT_EQ(exec, "\"" + home().root() + "/100%%/VEXO\" %u");
    EXPECT_EQ(icon, "vexo");
    EXPECT_EQ(mimeTypes,
              "x-scheme-handler/vexo;x-scheme-handler/feed;x-scheme-handler/feeds;application/x-vexo-skin;");

    // The program moved: its entry names the new path at the next start.
    CUrlProtocolRegistrar moved(home().root() + "/elsewhere/VEXO");
    moved.RegisterAll();
    moved.RestoreAll();
    ASSERT_TRUE(platform::ReadDesktopEntryValue(file, "Exec", exec));
    EXPECT_EQ(exec, "\"" + home().root() + "/elsewhere/VEXO\" %u");
    // The handler names the desktop entry and not the program's path, so a move changes the entry
    // alone.
    EXPECT_EQ(Handler("vexo"), CUrlProtocolRegistrar::CommandText());
}

TEST_F(UrlProtocolRegistrarTest, IsRegisteredCreatesTheCommandKey)
{
    CUrlProtocolRegistrar registrar(programPath_);
    EXPECT_FALSE(
        Registry::KeyExists(RegistryRoot::CurrentUser, "Software\\Classes\\vexo\\shell\\open\\command"));
    // The question itself changes the registry: the key was missing above and is there below, and
    // the answer is already true the first time.
    EXPECT_TRUE(registrar.IsRegistered());
    EXPECT_TRUE(
        Registry::KeyExists(RegistryRoot::CurrentUser, "Software\\Classes\\vexo\\shell\\open\\command"));
}

// The program's registrar lives in its holder: made by the first call, the same one after, and
// once the exit ended it, a late call makes none again.
TEST_F(UrlProtocolRegistrarTest, TheProgramsRegistrarIsMadeOnceAndStaysEnded)
{
    EXPECT_EQ(GetUrlProtocolRegistrar(), nullptr);
    {
        // The registrar can be had only while a holder is alive, which is why the calls before and
        // after this block give null.
        CUrlProtocolRegistrarHolder program;
        CUrlProtocolRegistrar* made = GetUrlProtocolRegistrar();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(GetUrlProtocolRegistrar(), made);
        // Ends the registrar while its holder lives on; the next call then gives null instead of
        // making a new one.
        DeleteUrlProtocolRegistrar();
        EXPECT_EQ(program.Existing(), nullptr);
        EXPECT_EQ(GetUrlProtocolRegistrar(), nullptr);
    }
    EXPECT_EQ(GetUrlProtocolRegistrar(), nullptr);
}

}  // namespace
