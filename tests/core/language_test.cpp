// Language selection from the locale, the per-language string files, the program's own Korean
// table and the installer's "Language.xml" table behind LoadLangString.
#include "core/language.h"
#include "core/language_id.h"
#include "core/language_string_table.h"
#include "core/language_strings.h"
#include "core/registry_access.h"
#include "support/child_process.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTextStream>

namespace {

// Creates missing parent folders and replaces an existing file, since WriteOnly truncates. A
// failed open ends this helper but not the calling test.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Changes one environment variable for the length of a scope and puts the earlier state back.
// Several guards for the same name nest, because C++ destroys them in reverse order and each
// restores what it found.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), saved_(qgetenv(name))
    {
        // A null QByteArray means unset, while "" is not null and sets the variable to an empty
        // value. The locale test needs both cases, so isEmpty() would not do here.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (had_)
            qputenv(name_, saved_);
        else
            qunsetenv(name_);
    }

private:
    // Just the pointer is kept, so the name must outlive the guard; the callers pass literals.
    // had_ keeps a variable that was unset apart from one that was set but empty.
    const char* name_;
    bool had_;
    QByteArray saved_;
};

// A Windows language id holds the language in its low ten bits and the region variant above them:
// fr_CA is (3 << 10) | 0x0C = 0x0C0C, and fr_FR is (1 << 10) | 0x0C = 0x040C. A bare "fr" counts
// as fr_FR, "C", "POSIX" and "" as US English, and a name without an entry gives 0.
TEST(LanguageIdTest, LocaleNamesGiveLanguageIds)
{
    const struct {
        const char* locale;
        LANGID id;
    } cases[] = {
        {"fr_CA.UTF-8", 0x0C0C},
        {"fr_FR.UTF-8", 0x040C},
        {"fr", 0x040C},
        {"fr_BE", 0x080C},
        {"fr_CH@euro", 0x100C},
        {"de_AT", 0x0C07},
        {"de_DE@euro", 0x0407},
        {"ko_KR.UTF-8", 0x0412},
        {"ja_JP.eucJP", 0x0411},
        {"en_US.UTF-8", 0x0409},
        {"en_GB", 0x0809},
        {"C", 0x0409},
        {"POSIX", 0x0409},
        {"", 0x0409},
        {"C.UTF-8", 0x0409},
        {"es_ES.UTF-8", 0x0C0A},
        {"es_MX", 0x080A},
        {"es_AR", 0x2C0A},
        {"nb_NO.UTF-8", 0x0414},
        {"nn_NO", 0x0814},
        {"pt_BR", 0x0416},
        {"pt_PT", 0x0816},
        {"sv_FI", 0x081D},
        {"zh-TW", 0x0404},
        {"zh_CN.GB2312", 0x0804},
        {"sr_RS@latin", 0},
        {"xx_YY", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LangIdOfLocaleName(QString::fromLatin1(c.locale)), c.id) << c.locale;
}

TEST(LanguageIdTest, EnvironmentOrderIsLcAllThenLcMessagesThenLang)
{
    // Both LC_ variables are removed first, so the environment of whoever runs the tests cannot
    // decide the result.
    ScopedEnv all("LC_ALL", QByteArray());
    ScopedEnv messages("LC_MESSAGES", QByteArray());
    ScopedEnv lang("LANG", "de_DE.UTF-8");
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0407);
    {
        ScopedEnv messagesSet("LC_MESSAGES", "fr_CA.UTF-8");
        EXPECT_EQ(GetSystemDefaultLangID(), 0x0C0C);
        ScopedEnv allSet("LC_ALL", "ko_KR.UTF-8");
        EXPECT_EQ(GetSystemDefaultLangID(), 0x0412);
        ScopedEnv allEmpty("LC_ALL", "");  // set but empty counts as unset
        EXPECT_EQ(GetSystemDefaultLangID(), 0x0C0C);
    }
    // The inner guards are gone, so LC_ALL and LC_MESSAGES are unset again. With LANG removed too,
    // the answer is US English.
    ScopedEnv noLang("LANG", QByteArray());
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0409);
}

TEST(LanguageStringTableTest, ProgramTableHoldsTheKoreanTexts)
{
    // Stops here if the table file is absent, naming its path, instead of reporting a mismatch for
    // each id below.
    ASSERT_TRUE(QFileInfo::exists(ProgramStringTableFile())) << ProgramStringTableFile().toStdString();
    const struct {
        int id;
        QString text;
    } cases[] = {
        {104, "Windows 소켓 초기화에 실패하였습니다."},
        {51447, "오전"},
        {51448, "오후"},
        {51603,
         "프로그램 실행에 필요한 정보 파일이 모두 설치되지 않았습니다.\r\n # 설치 되지 않은 항목 : MSXML4"},
        {51671, "사용자 확인"},
        {51727, "사용권 계약 동의"},
        {51729,
         "선택하신 폴더에 이미 다른 사용자가 구독중인 목록이 있습니다.\r\n"
         "그 목록을 삭제하고 선택하신 폴더에 새로운 목록을 작성하시겠습니까?"},
        {51730, "첫 로그인 사용자"},
        {51731, "구독목록 중복"},
        {51732, "구독목록 저장 장소 선택"},
        {51733, "구독목록 관리"},
        {1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadProgramString(c.id), c.text) << c.id;
    // The %s is expected as it stands: loading a text does not fill it in, that is left to the
    // caller.
    EXPECT_TRUE(LoadProgramString(51728).startsWith("%s 님은 이 컴퓨터에서 처음으로 로그인하셨습니다. \r\n"));
}

class StringFilesTest : public vexo::test::PrivateHomeTest {};

TEST_F(StringFilesTest, EntriesAtAnyDepthFirstOneKept)
{
    const QString path = home().root() + "/t.xml";
    WriteFile(path,
              "<?xml version='1.0' encoding='UTF-8'?><Root><Items RID='10'>first</Items>"
              "<Group><Items RID='10'>second</Items><Items RID='11'>deep</Items></Group>"
              "<Items RID='abc'>not a number</Items><Items RID='12x'>leading digits</Items></Root>");
    LanguageStringTable table;
    ASSERT_TRUE(table.LoadFile(path));
    // RID 10 occurs twice and the first text wins. A RID is read as far as its digits go, so "abc"
    // becomes 0 and "12x" becomes 12. That leaves the ids 10, 11, 0 and 12, which is the size of
    // 4.
    EXPECT_EQ(table.Lookup(10), "first");
    EXPECT_EQ(table.Lookup(11), "deep");
    EXPECT_EQ(table.Lookup(0), "not a number");
    EXPECT_EQ(table.Lookup(12), "leading digits");
    EXPECT_EQ(table.size(), 4);

    WriteFile(path, "<Root><Items RID='1'>broken");
    EXPECT_FALSE(table.LoadFile(path));
    EXPECT_FALSE(table.LoadFile(home().root() + "/missing.xml"));
    // Neither the broken file nor the missing one disturbed the entries loaded before: a failed
    // LoadFile leaves the table as it was.
    EXPECT_EQ(table.size(), 4);
}

TEST_F(StringFilesTest, SelectLanguageByIdAndFileFallbacks)
{
    const QString folder = home().root() + "/lng/";
    CLanguage language;
    language.SetDefaults(folder, "korean");

    // A listed id with no file: selected, but the name falls back to the default.
    EXPECT_TRUE(language.SelectLanguage(0x0C0C));
    EXPECT_EQ(language.GetName(), "korean");
    EXPECT_EQ(language.LoadString(51447), "오전");
    // English is not in the table.
    EXPECT_FALSE(language.SelectLanguage(0x0409));

    WriteFile(folder + "french.xml", "<T><Items RID='51447'>AM</Items></T>");
    EXPECT_TRUE(language.SelectLanguage(0x0C0C));
    // The id leads to a language name, which is also the file name. Canadian French 0x0C0C
    // therefore reads french.xml, now that the file exists.
    EXPECT_EQ(language.GetName(), "french");
    EXPECT_EQ(language.LoadString(51447), "AM");
    EXPECT_EQ(language.LoadString(51448), "오후");  // ids the file lacks come from the program
    // Neither the file nor the program's table has this id, so the text is empty.
    EXPECT_EQ(language.LoadString(7), "");

    // A file that exists but does not read: selected, named, served by the program's texts.
    WriteFile(folder + "german.xml", "<T><Items RID='51447'>vorm.");
    EXPECT_TRUE(language.SelectLanguage(0x0C07));
    EXPECT_EQ(language.GetName(), "german");
    EXPECT_EQ(language.LoadString(51447), "오전");

    // A missing module gives false, and the name goes back to the default "korean" rather than
    // taking the "spanish" that was asked for.
    EXPECT_FALSE(language.LoadModule(folder + "none.xml", "spanish"));
    EXPECT_EQ(language.GetName(), "korean");
}

TEST(LanguageTest, DefaultFolderIsBelowTheResources)
{
    CLanguage language;
    EXPECT_TRUE(language.LanguageFile("french").endsWith("/resources/lng/french.xml"));
    EXPECT_EQ(GetLanguage(), GetLanguage());
}

// Prints what LoadLangString gives in a fresh process (the table is loaded once per process).
VEXO_TEST_CHILD(lang_strings)
{
    QTextStream out(stdout);
    out << "loaded=" << (GetLanguageStrings()->IsLoaded() ? 1 : 0) << "\n";
    // One id that a non-numeric RID can fill, one short text and one with a line break. The break
    // is turned into "|" so that each id stays on one line of output.
    for (int id : {0, 51447, 51603}) {
        QString text = LoadLangString(id);
        text.replace("\r\n", "|");
        out << id << "=" << text << "\n";
    }
    // Texts must still be served after the table object is deleted. The parent compares the output
    // as a whole, so a stray "made again" line would fail the test.
    DeleteLanguageStrings();
    out << "after=" << LoadLangString(51447) << "\n";
    // Ended for good: nothing is made or read again for a late text.
    if (GetLanguageStrings() != nullptr)
        out << "made again\n";
    return 0;
}

class LanguageStringsTest : public vexo::test::PrivateHomeTest {
protected:
    QString Run()
    {
        // Each call starts a new process, which reads the settings as the test has stored them by
        // then. EXPECT is used because ASSERT cannot return from a function with a result.
        const vexo::test::ChildOutcome outcome = vexo::test::RunChild("lang_strings");
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.standardError.constData();
        return QString::fromUtf8(outcome.standardOutput);
    }
    // The output when no table could be loaded: id 0 has no text, the other two come from the
    // program's Korean table.
    const QString builtIn =
        "loaded=0\n0=\n51447=오전\n51603=프로그램 실행에 필요한 정보 파일이 모두 설치되지 않았습니다.| # "
        "설치 되지 않은 항목 : MSXML4\nafter=오전\n";
};

TEST_F(LanguageStringsTest, InstalledTableServesEveryText)
{
    const QString install = home().root() + "/install";
    WriteFile(install + "/Lang/Language.xml",
              "<L><Items RID='51447'>AM</Items><Items RID='x'>zero</Items></L>");
    RegWriteString("Main", "MainPath", install, false, true);
    // An id the table lacks gives "", not the program's text.
    EXPECT_EQ(Run(), "loaded=1\n0=zero\n51447=AM\n51603=\nafter=AM\n");
    // The child found the table below MainPath by itself and stored the full path for later runs.
    EXPECT_EQ(RegReadString("Main", "LangPath", false, true), install + "/Lang/Language.xml");
}

TEST_F(LanguageStringsTest, NoTableServesTheProgramsTexts)
{
    const QString install = home().root() + "/install";
    WriteFile(install + "/Lang/Language.xml", "<L><Items RID='51447'>AM</Items></L>");
    const QString broken = home().root() + "/broken.xml";
    WriteFile(broken, "<L><Items RID='51447'>AM</Items>");
    RegWriteString("Main", "MainPath", install, false, true);

    // A good installed table lies below MainPath in all three cases. Getting the program's texts
    // shows that an unusable LangPath does not fall back to that table, and the stored value is
    // left as it was.
    const struct {
        const char* what;
        QString langPath;
    } cases[] = {
        {"default disables the installed table", "default"},
        {"a table that is not XML", broken},
        {"a missing table", home().root() + "/none.xml"},
    };
    for (const auto& c : cases) {
        RegWriteString("Main", "LangPath", c.langPath, false, true);
        EXPECT_EQ(Run(), builtIn) << c.what;
        EXPECT_EQ(RegReadString("Main", "LangPath", false, true), c.langPath) << c.what;
    }
}

TEST_F(LanguageStringsTest, WithoutAnInstallerNothingIsWrittenBack)
{
    EXPECT_EQ(Run(), builtIn);
    QString value;
    // Without MainPath there is no installed table to find, so the run must not leave a LangPath
    // value behind.
    EXPECT_FALSE(RegReadStringEx("Main", "LangPath", value, false, true));
}

}  // namespace
