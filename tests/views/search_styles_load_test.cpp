// Loading the built-in search styles reports what happened: a copy of this test program beside a
// resource folder that lacks one of the four styles must hear failure.
#include "support/child_process.h"
#include "views/page_styles.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

VEXO_TEST_CHILD(views_load_search_styles)
{
    return LoadSearchStyles() ? 0 : 1;
}

TEST(SearchStylesLoadTest, SuccessMeansAllFourStylesLoaded)
{
    const int ids[] = {IDR_XSLT_SEARCHTOTAL, IDR_XSLT_SEARCHSOURCE, IDR_XSLT_SEARCHWEB,
                       IDR_XSLT_SEARCHTOPBAR};
    const struct {
        const char* what;
        int missing;  // the style left out, or 0
        int exitCode;
    } cases[] = {{"all four", 0, 0},
                 {"no web style", IDR_XSLT_SEARCHWEB, 1},
                 {"no total style", IDR_XSLT_SEARCHTOTAL, 1}};
    for (const auto& c : cases) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString program =
            folder.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), program));
        // The built-in styles as they are deployed, less the one left out.
        ASSERT_TRUE(QDir().mkpath(folder.filePath("resources/xslt")));
        const QDir styles = QFileInfo(BuiltInStylePath(ids[0])).dir();
        for (const QString& name : styles.entryList(QDir::Files)) {
            if (c.missing == 0 || name != QFileInfo(BuiltInStylePath(c.missing)).fileName()) {
                ASSERT_TRUE(QFile::copy(styles.filePath(name), folder.filePath("resources/xslt/" + name)));
            }
        }
        QProcess child;
        child.start(program, {"--vexo-child=views_load_search_styles"});
        ASSERT_TRUE(child.waitForFinished(60000)) << c.what;
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << c.what;
        EXPECT_EQ(child.exitCode(), c.exitCode) << c.what;
    }
}

}  // namespace
