// The browser module's decisions that need no engine: which pages are the program's own, the URL
// text the host sees, and which OpenGL is the processor's own.
#include "platform/browser_view.h"

#include "platform/browser_rendering.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

// IsProgramPageUrl must say yes only for a plain file URL whose resolved target lies below the
// temp folder. TempFolder() ends with a slash, which the path building here relies on.
TEST(BrowserProgramPages, OnlyFilesInsideThePrivateTempFolder)
{
    const QString temp = platform::TempFolder();
    ASSERT_FALSE(temp.isEmpty());
    QFile page(temp + "~vexo_page.html");
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    // cleanPath removes the ".." as text, so a temp folder /x/t/ gives /x/vexo-outside.html, a
    // sibling of the folder and not a file in it.
    const QString outside = QDir::cleanPath(temp + "../vexo-outside.html");
    QFile other(outside);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    // A link into the temp folder that points out of it is judged by where it points.
    const QString link = temp + "~vexo_link.html";
    // QFile::link fails when the name is already taken, so a link left by an earlier run has to go
    // first.
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(outside, link));

    struct Case {
        QUrl url;
        bool program;
    };
    // A file not written yet still counts, so the answer can't depend on the file existing. The
    // folder itself does not count, nor does a page with a query. The "-evil" case shares all of
    // the folder's path except the final slash, so comparing prefixes without that slash would
    // wrongly accept it.
    const Case cases[] = {
        {QUrl::fromLocalFile(temp + "~vexo_page.html"), true},
        {QUrl::fromLocalFile(temp + "sub/../~vexo_page.html"), true},
        {QUrl::fromLocalFile(temp + "~vexo_not_written_yet.html"), true},
        {QUrl::fromLocalFile(temp + "../vexo-outside.html"), false},
        {QUrl::fromLocalFile(outside), false},
        {QUrl::fromLocalFile(link), false},
        {QUrl::fromLocalFile(temp), false},
        {QUrl::fromLocalFile(temp.chopped(1) + "-evil/page.html"), false},
        {QUrl(QUrl::fromLocalFile(temp + "~vexo_page.html").toString() + "?x=1"), false},
        {QUrl(QStringLiteral("http://127.0.0.1/~vexo_page.html")), false},
        {QUrl(QStringLiteral("about:blank")), false},
        {QUrl(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::IsProgramPageUrl(c.url), c.program) << c.url.toString().toStdString();
    // Removing the link deletes the link itself and not the file it points to, which is why the
    // outside file is removed separately.
    QFile::remove(link);
    QFile::remove(outside);
}

TEST(BrowserUrlText, PipesOfLinkActionsAreGivenBackOnlyThere)
{
    // Both spellings, %7C and %7c, become a pipe, but only under the rezozi scheme; the http
    // address keeps its escape. QUrl lower-cases the scheme, so REZOZI comes out as rezozi.
    const std::pair<const char*, const char*> cases[] = {
        {"rezozi:?action=read%7C12%7cx", "rezozi:?action=read|12|x"},
        {"REZOZI:?action=read%7C12", "rezozi:?action=read|12"},
        {"http://example.com/a%7Cb", "http://example.com/a%7Cb"},
        {"feed://example.com/rss", "feed://example.com/rss"},
    };
    for (const auto& [url, text] : cases)
        EXPECT_EQ(platform::BrowserUrlText(QUrl(QString::fromLatin1(url))), QString::fromLatin1(text)) << url;
}

TEST(BrowserRendering, OnlyTheProcessorsOwnOpenGlIsSoftware)
{
    // The Radeon name contains "LLVM" although it is a graphics card, so that word alone must not
    // decide. An empty name counts as not software.
    const std::pair<const char*, bool> cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"SWR (LLVM 15.0.6, 256 bits)", true},
        {"Mesa DRI Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
        {"", false},
    };
    for (const auto& [renderer, software] : cases)
        EXPECT_EQ(platform::IsSoftwareOpenGlRenderer(renderer), software) << renderer;
}

}  // namespace
