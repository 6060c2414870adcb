/*
 * Turns built HTML into page files in one folder and deletes the oldest shown ones. WritePage
 * checks the name, writes one file or a set of three through WritePageFile, and reports the path
 * to navigate to. Only after every write has succeeded does that path enter the recent list, whose
 * trimming deletes files.
 */
#include "views/current_list_pages.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace {

const QString kPrefix = QStringLiteral("~vexo_");

// A page name names files inside the folder only.
bool IsSafePageName(const QString& name)
{
    // The name is pasted into a path, so a separator would lead to another folder, and a null
    // character would cut the path short in the system calls.
    return !name.contains(u'/') && !name.contains(u'\\') && !name.contains(u'\0') &&
           name != QLatin1String("..") && name != QLatin1String(".");
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        // Interrupted before anything was written: the same bytes are tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A write may take only part: with 10 bytes left and 4 taken, the next round starts 4
        // further on with 6 left.
        data += n;
        left -= n;
    }
    return true;
}

}  // namespace

CCurrentListPages::CCurrentListPages(QString folder) : m_folder(std::move(folder))
{
    // An empty folder stays empty so that WritePage can refuse it; a slash added here would make
    // it the root folder.
    if (!m_folder.isEmpty() && !m_folder.endsWith(u'/'))
        m_folder += u'/';
}

QString CCurrentListPages::SinglePagePath(const QString& pageName) const
{
    return m_folder + kPrefix + pageName + QStringLiteral(".html");
}

QString CCurrentListPages::FramesetPath(const QString& pageName) const
{
    return m_folder + kPrefix + pageName + QStringLiteral("_frame.html");
}

QString CCurrentListPages::TopBarPath(const QString& pageName) const
{
    return m_folder + kPrefix + pageName + QStringLiteral("_top.html");
}

QString CCurrentListPages::ContentsPath(const QString& pageName) const
{
    return m_folder + kPrefix + pageName + QStringLiteral("_contents.html");
}

QString CCurrentListPages::FramesetText(const QString& topBarPath, const QString& contentsPath)
{
    // Both paths go in with one arg call, so a "%2" inside the first path is not taken for a
    // placeholder.
    return QStringLiteral(
               "<html><head><title></title></head><frameset rows=\"33,*\" border=\"0\" cellspacing=\"0\" "
               "cellpadding=\"0\"><frame src=\"%1\" scrolling=\"no\" marginwidth=\"0\" "
               "marginheight=\"0\" name=\"top\"><frame src=\"%2\" scrolling=\"auto\" "
               "marginwidth=\"0\" marginheight=\"0\" name=\"contents\"></frameset><noframes></"
               "noframes></html>")
        .arg(topBarPath, contentsPath);
}

bool CCurrentListPages::WritePageFile(const QString& path, const QString& text)
{
    if (path.isEmpty())
        return false;
    QByteArray bytes;
    // Two bytes for the mark and two for each UTF-16 unit: "A" becomes FF FE 41 00. A character
    // outside the basic plane is two units and takes four bytes.
    bytes.reserve(2 + text.size() * 2);
    bytes.append('\xFF').append('\xFE');
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        bytes.append(static_cast<char>(u & 0xFF)).append(static_cast<char>(u >> 8));
    }
    const QByteArray native = QFile::encodeName(path);
    // An existing entry is replaced, never written through: a link planted at the name goes and
    // its target stays untouched. O_EXCL and O_NOFOLLOW refuse whatever appears in between.
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        return false;
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, bytes);
    // The close stands first so that it runs even after a failed write; its own error also makes
    // the file count as not written.
    ok = (::close(fd) == 0) && ok;
    // A partly written page is not left behind.
    if (!ok)
        ::unlink(native.constData());
    return ok;
}

bool CCurrentListPages::WritePage(const QString& contents, const QString& topBar, const QString& pageName,
                                  QString& shownPath)
{
    if (m_folder.isEmpty() || !IsSafePageName(pageName))
        return false;
    if (topBar.isEmpty()) {
        const QString path = SinglePagePath(pageName);
        if (!WritePageFile(path, contents))
            return false;
        shownPath = path;
        RememberTempPage(path);
        return true;
    }
    const QString frame = FramesetPath(pageName);
    const QString top = TopBarPath(pageName);
    const QString posts = ContentsPath(pageName);
    // The frameset comes last, so it is written only once both files it points to are complete.
    if (!WritePageFile(posts, contents) || !WritePageFile(top, topBar) ||
        !WritePageFile(frame, FramesetText(top, posts)))
        return false;
    shownPath = frame;
    RememberTempPage(frame);
    return true;
}

void CCurrentListPages::RememberTempPage(const QString& path)
{
    // A page shown again moves to the end instead of being listed twice: from A B C D E, showing B
    // gives A C D E B, and a new F then deletes A.
    m_recent.removeAll(path);
    m_recent.append(path);
    while (m_recent.size() > kKeptPages) {
        const QString oldest = m_recent.takeFirst();
        ::unlink(QFile::encodeName(oldest).constData());  // a failure is ignored
    }
}
