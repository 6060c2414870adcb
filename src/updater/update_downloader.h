#pragma once
// Plain HTTP transfers from the update service over libcurl: "GET" with "Accept: */*", no cache,
// no credentials, the updater's name as agent. A transfer ends in failure on any status but 200 or
// 206, on a broken or stalled connection and when the stop flag rises; the partial file is then
// removed. Progress runs from 0 to 32 for a whole file.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>

enum class DownloadResult { Failed, Empty, Written };

class CUpdateDownloader {
public:
    using Progress = std::function<void(int filePosition)>;

    explicit CUpdateDownloader(const std::atomic<bool>* stopFlag = nullptr) : stopFlag_(stopFlag) {}

    // Fetches http://host:port/path into `localFile` (its folders are created). An answer whose
    // Content-Length is 0 gives Empty and leaves the file alone.
    DownloadResult Download(const QString& host, int port, const QString& path, const QString& localFile,
                            const Progress& progress = {});

    // Fetches a small answer into memory (at most `limit` bytes); false on any failure.
    bool FetchBytes(const QString& host, int port, const QString& path, QByteArray& bytes, qint64 limit);

    // The request URL; empty when the host is not a plain host name or address.
    static QByteArray RequestUrl(const QString& host, int port, const QString& path);

    static constexpr int kProgressSteps = 32;
    static constexpr qint64 kAssumedLength = 1048576;

private:
    const std::atomic<bool>* stopFlag_;
};
