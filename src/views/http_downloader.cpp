/*
 * Fetches one file over http or https on a thread of its own and keeps the notify window told of
 * its start, progress and end. Run repeats FetchOnce while the answers are redirects; the header
 * callback picks and opens the file, and the body callback appends to it. When part of the job's
 * own file is already on disk, the first request only learns the length and FetchRange asks for
 * the rest. The url, path and failure text are shared with other threads under mutex_, while stop,
 * delete and state pass through atomics. Setup has to be finished before Start.
 */
#include "views/http_downloader.h"

#include "core/url_escape.h"
#include "platform/clock.h"
#include "platform/http_request.h"
#include "platform/message_queue.h"
#include "views/enclosure_job.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sys/file.h>

#include <cerrno>
#include <memory>

namespace {

const QString kDefaultFileName = QStringLiteral("htmfile.tmp");
// Room for the "_%d" of a unique name within the 255 bytes every common file system allows.
constexpr qsizetype kMaxNameBytes = 200;
// Counted in UTF-16 units with the dot, so ".mp3" is 4; a longer tail is cut like the rest of the
// name.
constexpr qsizetype kMaxExtensionLength = 16;

// The target of a redirect answer; empty when it names none.
QString RedirectText(int status, const QByteArray& rawHeaders)
{
    // A redirect status without a Location gives an empty text, and FetchOnce then fails it as a
    // status outside 200 to 299.
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)
        return QString::fromUtf8(platform::HttpHeaderValue(rawHeaders, "Location"));
    if (status == 406) {
        // Alternates: {"other.mp3" 1.0 {type audio/mpeg}}
        const QByteArray alternates = platform::HttpHeaderValue(rawHeaders, "Alternates");
        if (!alternates.startsWith("{\""))
            return {};
        // The search starts behind the opening brace and quote. In the example above the closing
        // quote is at 11, so mid(2, 9) gives other.mp3.
        const int end = alternates.indexOf('"', 2);
        return end < 0 ? QString() : QString::fromUtf8(alternates.mid(2, end - 2));
    }
    return {};
}

// A decimal header value as a non-negative 64-bit number; -1 when absent or not a number.
int64_t DecimalValue(const QByteArray& text)
{
    if (text.isEmpty())
        return -1;
    bool ok = false;
    // A number too large for 64 bits clears ok and so counts as unreadable, like text that is no
    // number.
    const qlonglong value = text.toLongLong(&ok);
    return ok && value >= 0 ? value : -1;
}

// The first byte of a "Content-Range: bytes first-last/total" answer; -1 when unreadable.
int64_t RangeStart(const QByteArray& rawHeaders)
{
    QByteArray range = platform::HttpHeaderValue(rawHeaders, "Content-Range");
    if (!range.startsWith("bytes "))
        return -1;
    range = range.mid(6).trimmed();
    const int dash = range.indexOf('-');
    return dash <= 0 ? -1 : DecimalValue(range.left(dash));
}

// The lock belongs to this opening of the file, so two transfers in the same process also exclude
// each other. It does not wait, and it ends when the file is closed.
bool LockForWriting(QFile& file)
{
    // Denies other writers of ours (another transfer of the same path) while the file is open.
    return ::flock(file.handle(), LOCK_EX | LOCK_NB) == 0;
}

// Creates a file that did not exist, never opening one that does; at `path` or, when that is
// taken, at the first free "%s_%d%s" name.
std::unique_ptr<QFile> CreateNewFile(const QString& path)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // The name is free only at the moment of the check. NewOnly below makes the open fail if
        // another creator took it since, and the next round picks a new one.
        auto file = std::make_unique<QFile>(MakeUniqueFileName(path));
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            LockForWriting(*file);
            return file;
        }
        if (!file->exists())
            return nullptr;  // not a race with another creator: the folder refuses it
    }
    return nullptr;
}

}  // namespace

// State of one run, kept on the stack of Run and touched by the transfer thread alone, so it needs
// no lock. It lives across redirects; what other threads may read is copied into members.
struct CHttpDownloader::Target {
    QString url;
    // Stays null when the own file is already complete, since nothing is written then.
    std::unique_ptr<QFile> file;
    QString path;
    // Length of the whole file from the first answer; 0 when the server did not give one.
    uint64_t total = 0;
    uint64_t offset = 0;     // bytes already on disk when the transfer began writing
    uint64_t received = 0;   // bytes of the file on disk now
    uint64_t skip = 0;       // bytes of the answer still to pass over (a range the server ignored)
    bool needRange = false;  // the job's own file is partly there: ask for the rest
    bool complete = false;   // the job's own file is already whole
    bool failed = false;
    bool wroteBody = false;  // the read loop ran: it ends with one more progress report
    QString redirect;
    uint32_t lastReport = 0;
};

CHttpDownloader::CHttpDownloader() = default;

CHttpDownloader::~CHttpDownloader()
{
    // The manager releases a transfer only after its thread ended; joining is then immediate.
    Join();
    // Released by its own thread as that thread ends: nothing of the object is used after this.
    if (thread_.joinable())
        thread_.detach();
}

void CHttpDownloader::Join()
{
    // A thread that joined itself would get an exception from join, so a call from the transfer
    // thread passes through without waiting.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void CHttpDownloader::Setup(const QString& url, const QString& folder, const QString& key,
                            const QString& ownFile)
{
    // The transfer thread reads folder_ and ownFile_ without this lock, so they must not change
    // once Start was called.
    std::lock_guard<std::mutex> lock(mutex_);
    url_ = url;
    QString f = folder;
    while (f.endsWith(u'/') || f.endsWith(u'\\'))
        f.chop(1);
    // The folder ends in exactly one slash: "/music//" becomes "/music/", and "/" is chopped to
    // nothing but comes back as "/". Only an empty folder stays empty, which Run refuses.
    folder_ = f.isEmpty() && folder.isEmpty() ? QString() : f + u'/';
    key_ = key;
    ownFile_ = ownFile;
}

bool CHttpDownloader::Start()
{
    if (started_.load()) {
        state_ = ENC_STATE_FAILED;
        return false;
    }
    // Set before the thread exists; set afterwards, it could overwrite the final state of a
    // transfer that ended quickly.
    state_ = ENC_STATE_RUNNING;
    try {
        thread_ = std::thread([this] { ThreadMain(); });
    } catch (...) {
        // std::thread throws when the system cannot give a thread. started_ stays false, so Start
        // may be called again.
        state_ = ENC_STATE_FAILED;
        return false;
    }
    started_ = true;
    return true;
}

// Only asks and does not wait: the request watches stop_, and Run removes the file at its end.
// delete_ is set first, so a thread that sees the stop also sees the wish to delete.
void CHttpDownloader::Stop(bool deleteFile)
{
    if (deleteFile)
        delete_ = true;
    stop_ = true;
}

bool CHttpDownloader::IsFinished() const
{
    // Read once, so all three comparisons judge the same value.
    const int state = state_.load();
    return state == ENC_STATE_DONE || state == ENC_STATE_FAILED || state == ENC_STATE_STOPPED;
}

bool CHttpDownloader::IsOver() const
{
    // A transfer to be deleted counts as over at once, even while its thread is still winding
    // down.
    return delete_.load() || IsFinished();
}

QString CHttpDownloader::GetUrl() const
{
    // The copy is made under the lock because Run replaces url_ after each redirect it follows.
    std::lock_guard<std::mutex> lock(mutex_);
    return url_;
}

QString CHttpDownloader::GetLocalPath() const
{
    // Empty until OpenTarget has settled on a file, and possibly different from the name the url
    // suggests.
    std::lock_guard<std::mutex> lock(mutex_);
    return localPath_;
}

QString CHttpDownloader::GetFailureText() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

void CHttpDownloader::ThreadMain()
{
    // An exception leaving a thread function would end the program; here it becomes a failed
    // transfer, and the window still gets its final message.
    try {
        Run();
    } catch (...) {
        state_ = ENC_STATE_FAILED;
        platform::PostMessage(notifyWindow_, WM_VEXO_ENC_DONE, reinterpret_cast<platform::WPARAM>(this), 0);
    }
    threadEnded_ = true;
}

void CHttpDownloader::Fail(Target& target, const QString& why)
{
    // target.failed decides the final state, while failure_ keeps the first reason, so a later
    // consequence does not hide the cause.
    target.failed = true;
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure_.isEmpty())
        failure_ = why;
}

void CHttpDownloader::Run()
{
    // A stop asked for before the thread began is kept: the transfer then ends at once, stopped.
    state_ = ENC_STATE_RUNNING;
    Target target;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        target.url = url_;
    }
    if (target.url.isEmpty() || folder_.isEmpty()) {
        Fail(target, QStringLiteral("no url or no folder"));
    } else {
        for (int redirects = 0;; ++redirects) {
            if (FetchOnce(target) != Fetch::Redirected)
                break;
            // The count starts at 0, so with a limit of N, N redirects are followed and the next
            // one fails.
            if (redirects >= kMaxRedirects) {
                Fail(target, QStringLiteral("too many redirects"));
                break;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            // Makes GetUrl return the address actually being fetched.
            url_ = target.url;
        }
    }

    if (target.file) {
        // The file is closed, and its lock with it, before it may be removed below and before
        // anyone hears that the transfer is over.
        target.file->close();
        target.file.reset();
    }
    if (target.wroteBody)
        ReportProgress(target.received);

    // The final state is stored once, so the manager never sees a passing value.
    int state = ENC_STATE_DONE;
    // A failure outranks a stop, and a stop outranks a short file. With a total of 1000 and 600
    // received the transfer failed unless it was stopped; with an unknown total of 0 the length
    // proves nothing.
    if (target.failed)
        state = ENC_STATE_FAILED;
    else if (stop_.load())
        state = ENC_STATE_STOPPED;
    else if (target.received < target.total)
        state = ENC_STATE_FAILED;
    // Here the state is already decided; the call only records the reason for GetFailureText.
    if (state == ENC_STATE_FAILED && !target.failed)
        Fail(target, QStringLiteral("the answer ended before the whole file arrived"));
    if (delete_.load() && !target.path.isEmpty())
        QFile::remove(target.path);
    // Stored after the file was removed and before the message is posted, so whoever reacts to
    // either finds the work done.
    state_ = state;
    platform::PostMessage(notifyWindow_, WM_VEXO_ENC_DONE, reinterpret_cast<platform::WPARAM>(this), 0);
}

CHttpDownloader::Fetch CHttpDownloader::FetchOnce(Target& target)
{
    const QUrl parsed(target.url, QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    // Checked on every round, so a redirect cannot lead to another scheme either.
    if (!parsed.isValid() || (scheme != u"http" && scheme != u"https") || parsed.host().isEmpty()) {
        Fail(target, QStringLiteral("not an http or https url: %1").arg(target.url));
        return Fetch::Finished;
    }

    platform::HttpRequest request;
    request.url = target.url;
    request.headers = {"Accept: */*", "User-Agent: VEXO/1.0"};
    request.connectTimeoutMs = kConnectTimeoutMs;
    request.receiveTimeoutMs = kReceiveTimeoutMs;
    request.useSystemProxy = true;
    request.stopFlag = &stop_;
    // A target left from the round before would make this answer look like a redirect too.
    target.redirect.clear();
    request.onHeaders = [&](int status, const QByteArray& rawHeaders) {
        target.redirect = RedirectText(status, rawHeaders);
        if (!target.redirect.isEmpty())
            return false;  // its body is not the file
        if (status < 200 || status >= 300) {
            Fail(target, QStringLiteral("the server answered %1").arg(status));
            return false;
        }
        const int64_t length = DecimalValue(platform::HttpHeaderValue(rawHeaders, "Content-Length"));
        // 0 stands for an unknown length; OpenTarget and the final check in Run both rely on that.
        target.total = length > 0 ? static_cast<uint64_t>(length) : 0;
        total_ = target.total;
        // Has to come before ReportStarted, which sends the path chosen here.
        if (!OpenTarget(target))
            return false;
        if (target.needRange || target.complete)
            return false;  // the rest comes with a range request, or nothing is needed
        ReportStarted(target);
        target.wroteBody = true;
        target.lastReport = platform::GetTickCount();
        return true;
    };
    request.onBody = [&](const char* data, qsizetype size) { return WriteBody(target, data, size); };
    const platform::HttpResponse response = platform::PerformHttpRequest(request);

    // What the header callback decided is looked at before response.error, so a body it turned
    // down on purpose is not taken for a broken transfer.
    if (!target.redirect.isEmpty()) {
        // Requested as given: escapes in the Location stay escapes.
        QString resolved;
        // A Location may be relative; it is resolved against the address that was just asked.
        if (ResolveUrl(target.redirect, target.url, resolved) == 0 || resolved.isEmpty()) {
            Fail(target, QStringLiteral("unusable redirect: %1").arg(target.redirect));
            return Fetch::Finished;
        }
        target.url = resolved;
        return Fetch::Redirected;
    }
    if (target.failed)
        return Fetch::Finished;
    if (target.complete) {
        ReportStarted(target);
        // Offset equals total here, so the length check in Run ends in the done state. Progress is
        // reported on the spot because wroteBody stays false.
        target.received = target.offset;
        received_ = target.received;
        ReportProgress(target.received);
        return Fetch::Finished;
    }
    if (target.needRange) {
        FetchRange(target);
        return Fetch::Finished;
    }
    // A stop is no failure: Run reads stop_ itself and sets the stopped state.
    if (response.error == platform::HttpError::Stopped)
        return Fetch::Finished;
    if (response.error != platform::HttpError::None)
        Fail(target,
             response.errorText.isEmpty() ? QStringLiteral("the transfer broke off") : response.errorText);
    return Fetch::Finished;
}

void CHttpDownloader::FetchRange(Target& target)
{
    platform::HttpRequest request;
    request.url = target.url;
    // The range is open at its end: with 600 bytes on disk it reads "bytes=600-".
    request.headers = {"Accept: */*", "User-Agent: VEXO/1.0",
                       "Range: bytes=" + QByteArray::number(static_cast<qulonglong>(target.offset)) + '-'};
    request.connectTimeoutMs = kConnectTimeoutMs;
    request.receiveTimeoutMs = kReceiveTimeoutMs;
    request.useSystemProxy = true;
    request.stopFlag = &stop_;
    request.onHeaders = [&](int status, const QByteArray& rawHeaders) {
        if (status == 206) {
            // Appending a part that starts elsewhere would spoil the file. An unreadable
            // Content-Range gives -1, which never matches, as the offset is above 0 here.
            if (RangeStart(rawHeaders) != static_cast<int64_t>(target.offset)) {
                Fail(target, QStringLiteral("the server sent another part of the file"));
                return false;
            }
        } else if (status >= 200 && status < 300) {
            // The whole file again: pass over what is already on disk.
            target.skip = target.offset;
        } else {
            Fail(target, QStringLiteral("the server answered %1 to the resume").arg(status));
            return false;
        }
        // A file opened for reading and writing starts at position 0, so without the seek the new
        // bytes would overwrite the old ones.
        if (!target.file->seek(target.file->size())) {
            Fail(target, QStringLiteral("cannot write %1").arg(target.path));
            return false;
        }
        // Counts the bytes already there, so that 600 on disk plus 400 fetched reaches the total
        // of 1000.
        target.received = target.offset;
        received_ = target.received;
        ReportStarted(target);
        ReportProgress(target.received);
        target.wroteBody = true;
        target.lastReport = platform::GetTickCount();
        return true;
    };
    request.onBody = [&](const char* data, qsizetype size) { return WriteBody(target, data, size); };
    const platform::HttpResponse response = platform::PerformHttpRequest(request);
    if (target.failed || response.error == platform::HttpError::Stopped)
        return;
    if (response.error != platform::HttpError::None)
        Fail(target,
             response.errorText.isEmpty() ? QStringLiteral("the transfer broke off") : response.errorText);
}

bool CHttpDownloader::OpenTarget(Target& target)
{
    QDir().mkpath(folder_);
    QString path;
    // The own file counts only if it exists as a regular file; otherwise the name comes from the
    // address, after any redirects.
    const bool own = !ownFile_.isEmpty() && QFileInfo(ownFile_).isFile();
    if (own)
        path = ownFile_;
    else
        path = folder_ + EnclosureFileNameFromUrl(target.url);

    // Lives on this stack frame, so the receiver must not keep its address after the call.
    EncCheckFileReport check;
    check.path = path;
    if (notifyWindow_)
        platform::SendMessage(notifyWindow_, WM_VEXO_ENC_CHECKFILE, reinterpret_cast<platform::WPARAM>(this),
                              reinterpret_cast<platform::LPARAM>(&check));

    if (own) {
        auto file = std::make_unique<QFile>(path);
        if (file->open(QIODevice::ReadWrite | QIODevice::Unbuffered) && LockForWriting(*file)) {
            const uint64_t size = static_cast<uint64_t>(file->size());
            // With a total of 1000, a file of 600 bytes asks for the rest, one of 1000 is
            // complete, and one of 1200 is left alone. A non-empty file is also left alone when
            // the total is unknown (0).
            if (size < target.total) {
                target.file = std::move(file);
                target.offset = size;
                target.needRange = size > 0;
            } else if (size == target.total && size != 0) {
                target.offset = size;
                target.complete = true;
            } else if (size == 0) {
                target.file = std::move(file);  // empty: written from its start
            }
            if (target.file || target.complete) {
                target.path = path;
                std::lock_guard<std::mutex> lock(mutex_);
                localPath_ = path;
                return true;
            }
        }
        // Longer than the answer, or held by another writer: the download gets a name of its own.
    }
    // When the own file could not be used, its path is taken, so the new file gets a numbered name
    // beside it.
    target.file = CreateNewFile(path);
    if (!target.file) {
        Fail(target, QStringLiteral("cannot create a file in %1").arg(folder_));
        return false;
    }
    target.offset = 0;
    target.path = target.file->fileName();
    std::lock_guard<std::mutex> lock(mutex_);
    localPath_ = target.path;
    return true;
}

bool CHttpDownloader::WriteBody(Target& target, const char* data, qsizetype size)
{
    if (!target.file)
        return false;
    if (target.skip > 0) {
        // With 600 bytes to skip and chunks of 500, the first chunk is passed over whole; the
        // second loses 100 and has its last 400 written.
        const qsizetype passed =
            static_cast<qsizetype>(std::min<uint64_t>(target.skip, static_cast<uint64_t>(size)));
        target.skip -= static_cast<uint64_t>(passed);
        data += passed;
        size -= passed;
        if (size == 0)
            return true;
    }
    // The file is unbuffered, so a full disk shows here and not only at closing.
    if (target.file->write(data, size) != size) {
        Fail(target, QStringLiteral("cannot write %1").arg(target.path));
        return false;
    }
    target.received += static_cast<uint64_t>(size);
    received_ = target.received;
    const uint32_t now = platform::GetTickCount();
    // Reports at most about once a second. The unsigned difference survives the wrap of the tick
    // counter: from 4294967000 to 800 it is 1096. Run sends the last figure.
    if (now - target.lastReport > 1000) {
        ReportProgress(target.received);
        target.lastReport = now;
    }
    return true;
}

void CHttpDownloader::ReportStarted(const Target& target)
{
    // The report is a member, so its address stays valid as long as the transfer object does.
    startedReport_.totalLength = target.total;
    startedReport_.localPath = target.path;
    if (notifyWindow_)
        platform::SendMessage(notifyWindow_, WM_VEXO_ENC_STARTED, reinterpret_cast<platform::WPARAM>(this),
                              reinterpret_cast<platform::LPARAM>(&startedReport_));
}

void CHttpDownloader::ReportProgress(uint64_t received)
{
    progressReport_.received = received;
    if (notifyWindow_)
        platform::SendMessage(notifyWindow_, WM_VEXO_ENC_PROGRESS, reinterpret_cast<platform::WPARAM>(this),
                              reinterpret_cast<platform::LPARAM>(&progressReport_));
}

// Takes the last part of the path as a file name: "/a/my%20song.mp3?x=1#t" gives "my song.mp3". An
// address without a usable name gets the default one.
QString EnclosureFileNameFromUrl(const QString& url)
{
    // The object path: everything after the authority, without a fragment.
    QString path;
    const qsizetype scheme = url.indexOf(QStringLiteral("://"));
    // The search starts behind "://", whose own slashes would otherwise pass for the start of the
    // path.
    const qsizetype slash = url.indexOf(u'/', scheme < 0 ? 0 : scheme + 3);
    if (slash >= 0)
        path = url.mid(slash);
    const qsizetype hash = path.indexOf(u'#');
    if (hash >= 0)
        path.truncate(hash);

    qsizetype last = -1;
    for (QChar separator : {QChar(u'/'), QChar(u'\\'), QChar(u':')})
        last = std::max(last, path.lastIndexOf(separator));
    QString name = path.mid(last + 1);
    const qsizetype query = name.indexOf(u'?');
    if (query >= 0)
        name.truncate(query);
    // Only the blank is unescaped; other escapes stay as text, so an escaped slash cannot become a
    // separator.
    name.replace(QStringLiteral("%20"), QStringLiteral(" "));

    QString clean;
    clean.reserve(name.size());
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == u'/' || u == u'\\')
            continue;
        clean += c;
    }
    clean = clean.trimmed();
    // "." and ".." name folders, not files.
    if (clean.isEmpty() || clean == u"." || clean == u"..")
        return kDefaultFileName;

    // Measured in UTF-8 bytes, the unit of the file system limit, not in characters.
    if (clean.toUtf8().size() > kMaxNameBytes) {
        const qsizetype dot = clean.lastIndexOf(u'.');
        QString extension = dot > 0 && clean.size() - dot <= kMaxExtensionLength ? clean.mid(dot) : QString();
        QString stem = clean.left(clean.size() - extension.size());
        // One byte is kept for the "~" that marks a cut name. With ".mp3" the room is 200 - 4 - 1
        // = 195, and the result is at most 200 bytes.
        const qsizetype room = kMaxNameBytes - extension.toUtf8().size() - 1;
        // A surrogate pair is removed whole, as half of one is no valid character.
        while (!stem.isEmpty() && stem.toUtf8().size() > room)
            stem.chop(stem.size() > 1 && stem.at(stem.size() - 1).isLowSurrogate() ? 2 : 1);
        clean = stem + u'~' + extension;
    }
    return clean;
}

QString MakeUniqueFileName(const QString& path)
{
    // exists() follows links and says no for one that points nowhere; isSymLink still sees that
    // the name is taken.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return path;
    // The extension is looked for in the file name only: a '.' in a folder name is no extension.
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    QString stem = path;
    QString extension;
    // A dot that opens the file name starts no extension: ".notes" becomes ".notes_1".
    if (dot > slash + 1) {
        stem = path.left(dot);
        extension = path.mid(dot);
    }
    // If "a.mp3" and "a_1.mp3" are taken, the result is "a_2.mp3". Nothing is reserved, so the
    // caller must still create the file exclusively.
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1_%2%3").arg(stem).arg(n).arg(extension);
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
}
