#pragma once
// Plain HTTP transfers from the update service: "GET" with "Accept: */*", no cache, no
// credentials, the updater's name as agent. A transfer ends in failure on any status but 200 or
// 206, on a broken or stalled connection, at its deadline (when it has one), as soon as its body
// passes its size limit and when the stop flag rises; the partial file is then removed. Progress
// runs from 0 to 32 for a whole file.

#include "updater/update_file_list.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>

enum class DownloadResult { Failed, Empty, Written };

// Why the last transfer failed.
enum class DownloadFailure {
    None,
    NotReached,   // no connection, or the connection broke, stalled or passed its deadline
    BadStatus,    // an answer other than 200 or 206
    TooLarge,     // more bytes than the signed list gives the file, or than the transfer's limit
    Short,        // fewer bytes than the signed list gives the file
    Mismatch,     // the bytes differ from what the signed list gives the file
    WriteFailed,  // the local file could not be written
    Stopped,      // the run was ended
};

class CUpdateDownloader {
public:
    using Progress = std::function<void(int filePosition)>;

    // `deadlineMs`: the longest one whole transfer may take, connection included (0: no deadline,
    // a transfer then ends only when no byte came for kStallMs).
    explicit CUpdateDownloader(const std::atomic<bool>* stopFlag = nullptr, int deadlineMs = 0)
        : stopFlag_(stopFlag), deadlineMs_(deadlineMs)
    {
    }

    // Fetches http://host:port/path into `localFile` (its folders are created), at most `limit`
    // bytes: a longer answer is refused once its announced length or its body passes the limit.
    // An answer whose Content-Length is 0 gives Empty and leaves the file alone.
    DownloadResult Download(const QString& host, int port, const QString& path, const QString& localFile,
                            qint64 limit, const Progress& progress = {});

    // Fetches a file the signed list binds into a new part file in `partFolder` (which must exist),
    // checking its size and SHA-256 as it streams: an answer that announces another length is refused
    // before its body, and the transfer ends at the first byte past the listed size. Returns the
    // part file's path once the whole file arrived and matched; otherwise "" and nothing is left.
    QString FetchBound(const QString& host, int port, const QString& path, const QString& partFolder,
                       const FileBinding& expected, const Progress& progress = {});

    // Fetches a small answer into memory (at most `limit` bytes); false on any failure.
    bool FetchBytes(const QString& host, int port, const QString& path, QByteArray& bytes, qint64 limit);

    DownloadFailure LastFailure() const { return failure_; }
    long LastStatus() const { return status_; }

    // The request URL; empty when the host is not a plain host name or address.
    static QByteArray RequestUrl(const QString& host, int port, const QString& path);

    static constexpr int kProgressSteps = 32;
    static constexpr qint64 kAssumedLength = 1048576;
    static constexpr int kStallMs = 60000;
    // The name every part file begins with.
    static constexpr char kPartPrefix[] = ".vexou-part-";

private:
    const std::atomic<bool>* stopFlag_;
    const int deadlineMs_;
    DownloadFailure failure_ = DownloadFailure::None;
    long status_ = 0;
};
