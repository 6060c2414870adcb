#include "updater/update_downloader.h"

#include "platform/http_request.h"
#include "updater/file_operations.h"

#include <curl/curl.h>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <memory>
#include <mutex>

namespace {

constexpr long kConnectTimeoutSeconds = 20;
constexpr long kStallSeconds = 60;                // no byte for this long ends the transfer
constexpr qint64 kLargestFile = qint64(1) << 30;  // nothing the service sends is larger

const char kAgent[] = "VEXOU";

struct Transfer {
    QFile* file = nullptr;
    QByteArray* memory = nullptr;
    qint64 limit = kLargestFile;
    CURL* curl = nullptr;
    bool statusChecked = false;
    bool badStatus = false;
    bool writeFailed = false;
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

size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (!transfer->statusChecked) {
        long status = 0;
        curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
        transfer->statusChecked = true;
        transfer->badStatus = !StatusAccepted(status);
        curl_off_t length = -1;
        curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        const qint64 announced =
            length >= 0 ? static_cast<qint64>(length) : CUpdateDownloader::kAssumedLength;
        transfer->step = std::max<qint64>(1, announced / CUpdateDownloader::kProgressSteps);
        if (!transfer->badStatus && transfer->file != nullptr &&
            !transfer->file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            transfer->writeFailed = true;
            return 0;
        }
        if (!transfer->badStatus && transfer->progress != nullptr && *transfer->progress)
            (*transfer->progress)(0);
    }
    if (transfer->badStatus)
        return 0;
    if (transfer->received + static_cast<qint64>(bytes) > transfer->limit) {
        transfer->writeFailed = true;
        return 0;
    }
    if (transfer->file != nullptr) {
        if (transfer->file->write(data, static_cast<qint64>(bytes)) != static_cast<qint64>(bytes)) {
            transfer->writeFailed = true;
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
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.limit));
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
    const QByteArray url = RequestUrl(host, port, path);
    if (url.isEmpty())
        return DownloadResult::Failed;
    const QString folder = QFileInfo(localFile).path();
    CreateDirectoryChain(folder);
    // The body goes to a temporary file beside the target, which takes the target's place only
    // when the whole body arrived: a failed transfer leaves the local file as it was.
    QTemporaryFile part(folder + QStringLiteral("/.vexou-part-XXXXXX"));
    Transfer transfer;
    transfer.file = &part;  // created when the body begins
    transfer.progress = &progress;
    transfer.stopFlag = stopFlag_;
    long status = 0;
    curl_off_t length = -1;
    const CURLcode result = Perform(url, transfer, status, length);
    const bool opened = part.isOpen();
    part.close();
    if (result == CURLE_OK && length == 0 && transfer.received == 0)
        return DownloadResult::Empty;  // whatever the status, as the service has always had it
    const bool complete = result == CURLE_OK && StatusAccepted(status) && !transfer.writeFailed &&
                          (length < 0 || transfer.received == length);
    if (!complete)
        return DownloadResult::Failed;
    if (!opened || transfer.received == 0)
        return DownloadResult::Empty;
    if (!ReplaceFile(part.fileName(), localFile))
        return DownloadResult::Failed;
    part.setAutoRemove(false);
    return DownloadResult::Written;
}

bool CUpdateDownloader::FetchBytes(const QString& host, int port, const QString& path, QByteArray& bytes,
                                   qint64 limit)
{
    bytes.clear();
    const QByteArray url = RequestUrl(host, port, path);
    if (url.isEmpty())
        return false;
    Transfer transfer;
    transfer.memory = &bytes;
    transfer.limit = limit;
    transfer.stopFlag = stopFlag_;
    long status = 0;
    curl_off_t length = -1;
    const CURLcode result = Perform(url, transfer, status, length);
    if (result != CURLE_OK || !StatusAccepted(status) || transfer.writeFailed) {
        bytes.clear();
        return false;
    }
    return true;
}
