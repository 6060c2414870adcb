#pragma once
// The store of the XSLT styles that turn the program's page documents into HTML: the built-in
// styles (by number, files of the resources' "xslt" folder) and the user's style files of the
// "Style" folder. It keeps the post-list style and the four search styles parsed and compiled
// for the life of the program, expands the markers style files may carry ($$FONT$$, $$IMG$$)
// and tells where the images of a style lie (its folder's "Images" folder).
//
// User-interface thread only.

#include "core/ez_xml.h"
#include "platform/xslt.h"

#include <QString>
#include <QStringList>

// Built-in styles by number.
constexpr int IDR_XSLT_POSTLIST = 203;      // post list and single post
constexpr int IDR_XSLT_SEARCHWORDS = 732;   // pop-up list of searched words
constexpr int IDR_XSLT_SEARCHTOTAL = 733;   // integrated search result page
constexpr int IDR_XSLT_SEARCHSOURCE = 734;  // result page of one search source
constexpr int IDR_XSLT_SEARCHWEB = 747;     // result page of the web search service
constexpr int IDR_XSLT_SEARCHTOPBAR = 748;  // search top bar
constexpr int IDR_XSLT_OPMLREPORT = 750;    // OPML import report
constexpr int IDR_XSLT_PAGINGBAR = 753;     // paging bar above a post list

// Folder names, one spelling each.
inline const QString kStyleFolderName = QStringLiteral("Style");
inline const QString kImageFolderName = QStringLiteral("Images");

// A style document with its compiled form and the digests of the scripts it writes into pages.
class CPageStyle {
public:
    // LoadXslStyle into the document, then compiles it. False leaves the style empty.
    bool Load(const QString& path, int id);
    void Close();
    bool IsLoaded() const { return m_compiled.isCompiled(); }
    const CEzXml& Document() const { return m_document; }

    // Transforms a page document into HTML carrying the page policy (only this style's own
    // scripts run). False when the style is empty or the transform failed.
    bool Transform(const XmlDocument& page, QString& html) const;
    // The same, the page in UTF-8.
    bool TransformUtf8(const XmlDocument& page, QByteArray& html) const;

private:
    CEzXml m_document;
    platform::XsltStyle m_compiled;
    QStringList m_scriptDigests;
};

// The file of a built-in style; empty for a number the program does not carry.
QString BuiltInStylePath(int id);

// Loads one style into `target`: the file at `path` (an empty path: the built-in style `id`
// alone); a file that cannot be read, holds 3 bytes or fewer or does not parse is replaced by
// the built-in style. False, with `target` empty, when no style could be loaded.
bool LoadXslStyle(CEzXml& target, const QString& path, int id);

// Loads the post-list style (the file, or the built-in 203); on success the current style path,
// its folder and the post list's page size follow it.
bool LoadPostListStyle(const QString& path);
// Loads the built-in search styles 733, 734, 747 and 748; true only when all four loaded.
bool LoadSearchStyles();
// Empties the shared styles; the paging bar's is not loaded again until a style is loaded.
void ReleaseStyles();

// The shared styles (empty until loaded).
const CPageStyle& PostListStyle();
const CPageStyle& SearchStyle(int id);  // 733, 734, 747 or 748
// The built-in paging bar style, loaded on first use; empty after ReleaseStyles.
const CPageStyle& PagingBarStyle();

// The path last given to a successful LoadPostListStyle ("" means the built-in style).
QString GetCurrentStylePath();
// Posts a list page shows: 10 when the post-list style declares "pageperblock", else 0 (all).
int GetPostListPageSize();

// The folder of a style file with '/' and a trailing '/'; for an empty path (or the current one)
// the current style folder, or the program's "Style" folder when none is set.
QString GetStyleFolder(const QString& path);
// GetStyleFolder + "Images/", followed by `marker` unless it is "root".
QString MakeImageFolderUrl(const QString& marker, const QString& path);
// Whether the style declares the variable "pageperblock".
bool StyleHasPagePerBlock(const CEzXml& style);
// Replaces $$FONT$$ and $$IMG$$ (also with an argument: "$$IMG (icons/)$$") in a style text.
void ExpandStyleMarkers(QString& text, const QString& path);
// The font $$FONT$$ stands for.
QString GetStyleFontName(const QString& argument);
