#pragma once
// The page files through which the post view pane shows the pages of the list of posts on show:
// one file for a page without paging bar, or a frameset with the paging bar and the posts in two
// more files. They live in the user's private temporary folder, are written as UTF-16LE with a
// byte-order mark and never through a link planted at their names. The last five shown pages are
// kept; showing a sixth deletes the oldest. User-interface thread only.

#include <QString>
#include <QStringList>

class CCurrentListPages {
public:
    static constexpr int kKeptPages = 5;

    // `folder`: the private temporary folder, with or without a final '/'.
    explicit CCurrentListPages(QString folder);

    // Writes the page for the name: the single page when the top bar is empty, else the posts,
    // paging-bar and frameset files (stopping at the first failed write). On success `shownPath`
    // is the file to navigate to and it is remembered; false when a file could not be written or
    // the name could leave the folder.
    bool WritePage(const QString& contents, const QString& topBar, const QString& pageName,
                   QString& shownPath);
    // Moves a known path to the end or appends it; deletes the oldest file beyond five.
    void RememberTempPage(const QString& path);
    const QStringList& RecentPages() const { return m_recent; }

    QString SinglePagePath(const QString& pageName) const;
    QString FramesetPath(const QString& pageName) const;
    QString TopBarPath(const QString& pageName) const;
    QString ContentsPath(const QString& pageName) const;
    static QString FramesetText(const QString& topBarPath, const QString& contentsPath);

    // Replaces whatever is at the path (a planted link is removed, its target left alone) with a
    // new file of the text as UTF-16LE with a byte-order mark, created exclusively and never
    // through a link. False when the file could not be made or written whole.
    static bool WritePageFile(const QString& path, const QString& text);

private:
    QString m_folder;
    QStringList m_recent;
};
