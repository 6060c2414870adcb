/*
 * Fetches files over plain HTTP into a local file, a hash-checked temporary file or memory. Each
 * fetch builds its URL, fills a Transfer on its own stack and hands it to Perform, whose two
 * callbacks judge the head and then stream the body piece by piece. A callback that refuses
 * something records the reason in the Transfer and returns false; FailureOf later turns that
 * record and the response into one failure value. The members failure_ and status_ are reset at
 * the start of each fetch, so they describe only the latest one.
 */
#include "updater/update_downloader.h"

#include "platform/http_request.h"
#include "updater/file_operations.h"

#include <openssl/evp.h>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <memory>

namespace {

constexpr int kConnectTimeoutMs = 20000;

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// State of one request, shared by reference between the callbacks and the fetch that started it,
// so it must outlive the call to Perform. Either file or memory has to be set: WriteBody appends
// to memory without a null check whenever file is null.
struct Transfer {
    QFile* file = nullptr;
    QByteArray* memory = nullptr;
    qint64 limit = kLargestListedFile;
    const FileBinding* expected = nullptr;  // checked while the body streams
    EVP_MD_CTX* digest = nullptr;
    DownloadFailure failure = DownloadFailure::None;
    int status = 0;
    qint64 announced = -1;  // the answer's Content-Length; -1 when it gave none
    bool begun = false;     // the first piece of the body arrived
    qint64 received = 0;
    // Bytes per progress position. It is a divisor in WriteBody, so it must stay at 1 or more.
    qint64 step = 1;
    int position = 0;
    const CUpdateDownloader::Progress* progress = nullptr;
};

// Other success codes count as refused too: a 204, for example, is not accepted.
bool StatusAccepted(long status)
{
    return status == 200 || status == 206;
}

// The answer's head: a refused status or length ends the transfer before its body. A refused
// status without a body (Content-Length 0) is left to the caller.
bool CheckHead(Transfer& transfer, int status, const QByteArray& rawHeaders)
{
    transfer.status = status;
    // A missing or unreadable length fails the conversion and becomes -1, which skips the size
    // checks below and leaves the limit to WriteBody.
    const QByteArray length = platform::HttpHeaderValue(rawHeaders, "Content-Length");
    bool ok = false;
    const qint64 announced = length.toLongLong(&ok);
    transfer.announced = ok && announced >= 0 ? announced : -1;
    if (!StatusAccepted(status)) {
        if (transfer.announced == 0)
            return true;
        transfer.failure = DownloadFailure::BadStatus;
        return false;
    }
    // With a known size, a wrong announcement is refused before any body is read. For an expected
    // 1000 bytes, an announced 1100 gives TooLarge and 900 gives Short.
    if (transfer.expected != nullptr && transfer.announced >= 0 &&
        transfer.announced != transfer.expected->size) {
        transfer.failure =
            transfer.announced > transfer.expected->size ? DownloadFailure::TooLarge : DownloadFailure::Short;
        return false;
    }
    if (transfer.announced > transfer.limit) {
        transfer.failure = DownloadFailure::TooLarge;
        return false;
    }
    return true;
}

// The first piece of the body: the file is made now, so an answer without a body makes none.
bool BeginBody(Transfer& transfer)
{
    transfer.begun = true;
    const qint64 length = transfer.announced >= 0 ? transfer.announced : CUpdateDownloader::kAssumedLength;
    // Integer division gives 0 when the length is below kProgressSteps, so the maximum with 1
    // prevents a division by zero in WriteBody.
    transfer.step = std::max<qint64>(1, length / CUpdateDownloader::kProgressSteps);
    // Download passes its file unopened and relies on this call to create it; FetchBound passes
    // one already open, which is left alone.
    if (transfer.file != nullptr && !transfer.file->isOpen() &&
        !transfer.file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        transfer.failure = DownloadFailure::WriteFailed;
        return false;
    }
    if (transfer.progress != nullptr && *transfer.progress)
        (*transfer.progress)(0);
    return true;
}

bool WriteBody(Transfer& transfer, const char* data, qsizetype bytes)
{
    // Needed although CheckHead has seen the status: it lets a refused status with Content-Length
    // 0 through, and any body bytes that still follow are stopped here.
    if (!StatusAccepted(transfer.status)) {
        transfer.failure = DownloadFailure::BadStatus;
        return false;
    }
    if (!transfer.begun && !BeginBody(transfer))
        return false;
    // Ends the transfer at the first piece past the limit, before it is written anywhere.
    if (transfer.received + bytes > transfer.limit) {
        transfer.failure = DownloadFailure::TooLarge;
        return false;
    }
    // The digest takes the pieces in arrival order, so the finished file need not be read back for
    // hashing.
    if (transfer.digest != nullptr &&
        EVP_DigestUpdate(transfer.digest, data, static_cast<size_t>(bytes)) != 1) {
        transfer.failure = DownloadFailure::Mismatch;
        return false;
    }
    if (transfer.file != nullptr) {
        if (transfer.file->write(data, bytes) != bytes) {
            transfer.failure = DownloadFailure::WriteFailed;
            return false;
        }
    } else {
        transfer.memory->append(data, bytes);
    }
    transfer.received += bytes;
    if (transfer.progress != nullptr && *transfer.progress) {
        // The position can run past kProgressSteps when the body is longer than the length assumed
        // in BeginBody. The cap keeps the value within an int, and the listener is called only
        // when the position changes.
        const int position = static_cast<int>(std::min<qint64>(transfer.received / transfer.step, INT32_MAX));
        if (position != transfer.position) {
            transfer.position = position;
            (*transfer.progress)(position);
        }
    }
    return true;
}

// Allows only ASCII letters, digits, dot, hyphen and underscore, so a host cannot bring its own
// port, path or user part into the URL. 253 characters is the longest DNS name in text form.
bool IsPlainHost(const QString& host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    for (QChar c : host) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                        u == '.' || u == '-' || u == '_';
        if (!ok)
            return false;
    }
    return true;
}

// One GET; the body goes to the transfer's file or memory.
platform::HttpResponse Perform(const QByteArray& url, Transfer& transfer, const std::atomic<bool>* stopFlag,
                               int deadlineMs)
{
    platform::HttpRequest request;
    request.url = QString::fromLatin1(url);
    request.headers = {"Accept: */*", "Cache-Control: no-cache", "Pragma: no-cache", "User-Agent: VEXOU"};
    // A positive deadline also shortens the connection wait: 5000 ms gives 5000, 60000 gives
    // 20000, and 0 gives 20000.
    request.connectTimeoutMs = deadlineMs > 0 ? std::min(deadlineMs, kConnectTimeoutMs) : kConnectTimeoutMs;
    request.receiveTimeoutMs = CUpdateDownloader::kStallMs;
    request.totalTimeoutMs = deadlineMs;
    request.useSystemProxy = true;
    request.stopFlag = stopFlag;
    request.onHeaders = [&transfer](int status, const QByteArray& rawHeaders) {
        return CheckHead(transfer, status, rawHeaders);
    };
    request.onBody = [&transfer](const char* data, qsizetype size) {
        return WriteBody(transfer, data, size);
    };
    return platform::PerformHttpRequest(request);
}

// The failure of a transfer that did not end well, when the checks of its head and body did not
// name one.
DownloadFailure FailureOf(const platform::HttpResponse& response, const Transfer& transfer)
{
    // The callbacks' own reason comes first, because a transfer they broke off also comes back as
    // a failed response, whose error says less.
    if (transfer.failure != DownloadFailure::None)
        return transfer.failure;
    if (response.error == platform::HttpError::Stopped)
        return DownloadFailure::Stopped;
    if (response.status != 0 && !StatusAccepted(response.status))
        return DownloadFailure::BadStatus;
    // The answer began and broke off before its end.
    if (response.error == platform::HttpError::Receive && transfer.status != 0)
        return transfer.expected != nullptr ? DownloadFailure::Short : DownloadFailure::NotReached;
    return DownloadFailure::NotReached;
}

}  // namespace

// Returns an empty array for an unusable host or port, which the fetches report as NotReached.
// Backslashes become slashes and the path is made absolute: ".\data\a.zip" turns into
// "./data/a.zip" and then "/data/a.zip", while "data/a.zip" only gains its leading slash.
QByteArray CUpdateDownloader::RequestUrl(const QString& host, int port, const QString& path)
{
    if (!IsPlainHost(host) || port <= 0 || port > 65535)
        return {};
    QString object = path;
    object.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (object.startsWith(QLatin1String("./")))
        object.remove(0, 1);
    if (!object.startsWith(QLatin1Char('/')))
        object.prepend(QLatin1Char('/'));
    return platform::EncodeUrlForRequest(QStringLiteral("http://%1:%2%3").arg(host).arg(port).arg(object));
}

// Replaces localFile only after a complete, non-empty body. Empty means that the answer carried no
// body, and localFile is then left untouched.
DownloadResult CUpdateDownloader::Download(const QString& host, int port, const QString& path,
                                           const QString& localFile, qint64 limit, const Progress& progress)
{
    failure_ = DownloadFailure::None;
    status_ = 0;
    const QByteArray url = RequestUrl(host, port, path);
    if (url.isEmpty()) {
        failure_ = DownloadFailure::NotReached;
        return DownloadResult::Failed;
    }
    const QString folder = QFileInfo(localFile).path();
    CreateDirectoryChain(folder);
    // The body goes to a temporary file beside the target, which takes the target's place only
    // when the whole body arrived: a failed transfer leaves the local file as it was.
    QTemporaryFile part(folder + QLatin1Char('/') + QLatin1String(kPartPrefix) + QStringLiteral("XXXXXX"));
    Transfer transfer;
    transfer.file = &part;  // created when the body begins
    transfer.limit = limit;
    transfer.progress = &progress;
    const platform::HttpResponse response = Perform(url, transfer, stopFlag_, deadlineMs_);
    status_ = response.status;
    // Must be read before close(), since an open file is the sign that a body began. The flush
    // result is kept so that a late write error is still noticed.
    const bool opened = part.isOpen();
    const bool flushed = !opened || part.flush();
    part.close();
    // Comes before the status check, so a 404 with Content-Length 0 also ends as Empty, not as
    // Failed; status_ still holds the 404.
    if (response.ok() && transfer.announced == 0 && transfer.received == 0)
        return DownloadResult::Empty;  // whatever the status, as the service has always had it
    if (!response.ok() || !StatusAccepted(status_) || transfer.failure != DownloadFailure::None) {
        failure_ = FailureOf(response, transfer);
        return DownloadResult::Failed;
    }
    if (!flushed) {
        failure_ = DownloadFailure::WriteFailed;
        return DownloadResult::Failed;
    }
    // Covers an accepted answer that announced no length and then sent nothing.
    if (!opened || transfer.received == 0)
        return DownloadResult::Empty;
    if (!ReplaceFile(part.fileName(), localFile)) {
        failure_ = DownloadFailure::WriteFailed;
        return DownloadResult::Failed;
    }
    // The part file has already taken the target's place, so the temporary object must no longer
    // delete it. On the failure paths above, automatic removal stays on and clears the part file.
    part.setAutoRemove(false);
    return DownloadResult::Written;
}

// Returns the path of a part file whose size and SHA-256 match the binding, or an empty string
// with failure_ set. The file is not moved to a final place here; the caller takes it over and has
// to move or delete it.
QString CUpdateDownloader::FetchBound(const QString& host, int port, const QString& path,
                                      const QString& partFolder, const FileBinding& expected,
                                      const Progress& progress)
{
    failure_ = DownloadFailure::None;
    status_ = 0;
    const QByteArray url = RequestUrl(host, port, path);
    if (url.isEmpty() || !expected.IsFile()) {
        failure_ = DownloadFailure::NotReached;
        return {};
    }
    DigestContext digest(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
        failure_ = DownloadFailure::Mismatch;
        return {};
    }
    QTemporaryFile part(partFolder + QLatin1Char('/') + QLatin1String(kPartPrefix) +
                        QStringLiteral("XXXXXX"));
    if (!part.open()) {
        failure_ = DownloadFailure::WriteFailed;
        return {};
    }
    Transfer transfer;
    transfer.file = &part;
    // Using the expected size as the limit stops an answer without a length at the first piece
    // that goes past it.
    transfer.limit = expected.size;
    transfer.expected = &expected;
    transfer.digest = digest.get();
    transfer.progress = &progress;
    const platform::HttpResponse response = Perform(url, transfer, stopFlag_, deadlineMs_);
    status_ = response.status;
    const bool flushed = part.flush();
    part.close();
    if (!response.ok() || !StatusAccepted(status_) || transfer.failure != DownloadFailure::None) {
        failure_ = FailureOf(response, transfer);
        return {};  // the part file goes with `part`
    }
    if (!flushed) {
        failure_ = DownloadFailure::WriteFailed;
        return {};
    }
    // The limit already rules out extra bytes, so a difference here means too few: 700 of 1000
    // received without an announced length ends as Short.
    if (transfer.received != expected.size) {
        failure_ = DownloadFailure::Short;
        return {};
    }
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int sumLength = 0;
    // The comparison is on the raw digest bytes, so expected.sha256 must hold the 32 binary bytes,
    // not hexadecimal text.
    if (EVP_DigestFinal_ex(digest.get(), sum, &sumLength) != 1 ||
        QByteArray(reinterpret_cast<const char*>(sum), static_cast<qsizetype>(sumLength)) !=
            expected.sha256) {
        failure_ = DownloadFailure::Mismatch;
        return {};
    }
    // From here the file outlives the temporary object and belongs to the caller.
    part.setAutoRemove(false);
    return part.fileName();
}

// Collects the body in memory. On failure bytes is left empty, so no partial body reaches the
// caller; an accepted answer without a body returns true with bytes empty. Unlike Download, a
// refused status fails here even when its announced length is 0.
bool CUpdateDownloader::FetchBytes(const QString& host, int port, const QString& path, QByteArray& bytes,
                                   qint64 limit)
{
    bytes.clear();
    failure_ = DownloadFailure::None;
    status_ = 0;
    const QByteArray url = RequestUrl(host, port, path);
    if (url.isEmpty()) {
        failure_ = DownloadFailure::NotReached;
        return false;
    }
    Transfer transfer;
    transfer.memory = &bytes;
    transfer.limit = limit;
    const platform::HttpResponse response = Perform(url, transfer, stopFlag_, deadlineMs_);
    status_ = response.status;
    if (!response.ok() || !StatusAccepted(status_) || transfer.failure != DownloadFailure::None) {
        failure_ = FailureOf(response, transfer);
        bytes.clear();
        return false;
    }
    return true;
}
