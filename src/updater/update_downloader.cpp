#include "updater/update_downloader.h"

#include "platform/http_request.h"
#include "updater/file_operations.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <memory>
#include <mutex>

namespace {

constexpr long kConnectTimeoutSeconds = 20;
constexpr long kStallSeconds = 60;  // no byte for this long ends the transfer

const char kAgent[] = "VEXOU";

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

struct Transfer {
    QFile* file = nullptr;
    QByteArray* memory = nullptr;
    qint64 limit = kLargestListedFile;
    const FileBinding* expected = nullptr;  // checked while the body streams
    EVP_MD_CTX* digest = nullptr;
    CURL* curl = nullptr;
    bool statusChecked = false;
    bool badStatus = false;
    DownloadFailure failure = DownloadFailure::None;
    qint64 received = 0;
    qint64 step = 1;
    int position = 0;
    const CUpdateDownloader::Progress* progress = nullptr;
    const std::atomic<bool>* stopFlag = nullptr;
};

bool StatusAccepted(long status)
{
    return status == 200 || status == 206;
}

// The answer's head has arrived with the first piece of its body: check it once.
bool BeginBody(Transfer& transfer)
{
    long status = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    transfer.statusChecked = true;
    transfer.badStatus = !StatusAccepted(status);
    if (transfer.badStatus)
        return false;
    curl_off_t length = -1;
    curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (transfer.expected != nullptr && length >= 0 && length != transfer.expected->size) {
        transfer.failure =
            length > transfer.expected->size ? DownloadFailure::TooLarge : DownloadFailure::Short;
        return false;
    }
    const qint64 announced = length >= 0 ? static_cast<qint64>(length) : CUpdateDownloader::kAssumedLength;
    transfer.step = std::max<qint64>(1, announced / CUpdateDownloader::kProgressSteps);
    if (transfer.file != nullptr && !transfer.file->isOpen() &&
        !transfer.file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        transfer.failure = DownloadFailure::WriteFailed;
        return false;
    }
    if (transfer.progress != nullptr && *transfer.progress)
        (*transfer.progress)(0);
    return true;
}

size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (!transfer->statusChecked && !BeginBody(*transfer))
        return 0;
    if (transfer->badStatus)
        return 0;
    if (transfer->received + static_cast<qint64>(bytes) > transfer->limit) {
        transfer->failure =
            transfer->expected != nullptr ? DownloadFailure::TooLarge : DownloadFailure::WriteFailed;
        return 0;
    }
    if (transfer->digest != nullptr && EVP_DigestUpdate(transfer->digest, data, bytes) != 1) {
        transfer->failure = DownloadFailure::Mismatch;
        return 0;
    }
    if (transfer->file != nullptr) {
        if (transfer->file->write(data, static_cast<qint64>(bytes)) != static_cast<qint64>(bytes)) {
            transfer->failure = DownloadFailure::WriteFailed;
            return 0;
        }
    } else {
        transfer->memory->append(data, static_cast<qsizetype>(bytes));
    }
    transfer->received += static_cast<qint64>(bytes);
    if (transfer->progress != nullptr && *transfer->progress) {
        const int position =
            static_cast<int>(std::min<qint64>(transfer->received / transfer->step, INT32_MAX));
        if (position != transfer->position) {
            transfer->position = position;
            (*transfer->progress)(position);
        }
    }
    return bytes;
}

int CheckStop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* transfer = static_cast<Transfer*>(user);
    return transfer->stopFlag != nullptr && transfer->stopFlag->load() ? 1 : 0;
}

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

// One GET; the body goes to the transfer's file or memory. Returns the curl result; `status`
// and `length` (-1 when unknown) describe the answer.
CURLcode Perform(const QByteArray& url, Transfer& transfer, long& status, curl_off_t& length)
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        return CURLE_FAILED_INIT;
    transfer.curl = curl.get();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Accept: */*");
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, &curl_slist_free_all);
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_USERAGENT, kAgent);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &CheckStop);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    const CURLcode result = curl_easy_perform(c);
    status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    length = -1;
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return result;
}

// The failure of a transfer that did not end well, when the body's checks did not name one.
DownloadFailure FailureOf(CURLcode result, long status, const Transfer& transfer)
{
    if (transfer.failure != DownloadFailure::None)
        return transfer.failure;
    if (result == CURLE_ABORTED_BY_CALLBACK)
        return DownloadFailure::Stopped;
    if (status != 0 && !StatusAccepted(status))
        return DownloadFailure::BadStatus;
    if (result == CURLE_PARTIAL_FILE)
        return transfer.expected != nullptr ? DownloadFailure::Short : DownloadFailure::NotReached;
    return DownloadFailure::NotReached;
}

}  // namespace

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

DownloadResult CUpdateDownloader::Download(const QString& host, int port, const QString& path,
                                           const QString& localFile, const Progress& progress)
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
    transfer.progress = &progress;
    transfer.stopFlag = stopFlag_;
    curl_off_t length = -1;
    const CURLcode result = Perform(url, transfer, status_, length);
    const bool opened = part.isOpen();
    part.close();
    if (result == CURLE_OK && length == 0 && transfer.received == 0)
        return DownloadResult::Empty;  // whatever the status, as the service has always had it
    const bool complete = result == CURLE_OK && StatusAccepted(status_) &&
                          transfer.failure == DownloadFailure::None &&
                          (length < 0 || transfer.received == length);
    if (!complete) {
        failure_ = result == CURLE_OK && StatusAccepted(status_) && transfer.failure == DownloadFailure::None
                       ? DownloadFailure::NotReached
                       : FailureOf(result, status_, transfer);
        return DownloadResult::Failed;
    }
    if (!opened || transfer.received == 0)
        return DownloadResult::Empty;
    if (!ReplaceFile(part.fileName(), localFile)) {
        failure_ = DownloadFailure::WriteFailed;
        return DownloadResult::Failed;
    }
    part.setAutoRemove(false);
    return DownloadResult::Written;
}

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
    transfer.limit = expected.size;
    transfer.expected = &expected;
    transfer.digest = digest.get();
    transfer.progress = &progress;
    transfer.stopFlag = stopFlag_;
    curl_off_t length = -1;
    const CURLcode result = Perform(url, transfer, status_, length);
    const bool flushed = part.flush();
    part.close();
    if (result != CURLE_OK || !StatusAccepted(status_) || transfer.failure != DownloadFailure::None) {
        failure_ = FailureOf(result, status_, transfer);
        return {};  // the part file goes with `part`
    }
    if (!flushed) {
        failure_ = DownloadFailure::WriteFailed;
        return {};
    }
    if (transfer.received != expected.size) {
        failure_ = DownloadFailure::Short;
        return {};
    }
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int sumLength = 0;
    if (EVP_DigestFinal_ex(digest.get(), sum, &sumLength) != 1 ||
        QByteArray(reinterpret_cast<const char*>(sum), static_cast<qsizetype>(sumLength)) !=
            expected.sha256) {
        failure_ = DownloadFailure::Mismatch;
        return {};
    }
    part.setAutoRemove(false);
    return part.fileName();
}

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
    transfer.stopFlag = stopFlag_;
    curl_off_t length = -1;
    const CURLcode result = Perform(url, transfer, status_, length);
    if (result != CURLE_OK || !StatusAccepted(status_) || transfer.failure != DownloadFailure::None) {
        failure_ = FailureOf(result, status_, transfer);
        bytes.clear();
        return false;
    }
    return true;
}
