#pragma once
// Shared pieces of the enclosure download tests: a window that records what the transfers and
// the manager send it, a host of the manager with a fixed channel tree, and HTTP replies that
// serve a file with or without ranges.

#include "platform/message_queue.h"
#include "platform/window.h"
#include "support/http_test_server.h"
#include "views/enclosure_manager.h"
#include "views/http_downloader.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <mutex>

namespace vexo::test {

// Stands in for the desktop's handler of file URLs: records what would be opened.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

struct RecordedMessage {
    platform::UINT message = 0;
    platform::WPARAM wParam = 0;
    uint64_t value = 0;  // total length (started) or received count (progress)
    QString path;        // local path (started) or target path (check file)
};

// Records every message it gets; user-interface thread only.
class RecorderWindow : public platform::Window {
public:
    platform::LRESULT windowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override
    {
        RecordedMessage m{message, wParam, 0, {}};
        if (message == WM_VEXO_ENC_STARTED && lParam) {
            const auto* r = reinterpret_cast<const EncStartedReport*>(lParam);
            m.value = r->totalLength;
            m.path = r->localPath;
        } else if (message == WM_VEXO_ENC_PROGRESS && lParam) {
            m.value = reinterpret_cast<const EncProgressReport*>(lParam)->received;
        } else if (message == WM_VEXO_ENC_CHECKFILE && lParam) {
            m.path = reinterpret_cast<const EncCheckFileReport*>(lParam)->path;
        }
        messages.append(m);
        return 0;
    }
    QList<RecordedMessage> of(platform::UINT message) const
    {
        QList<RecordedMessage> out;
        for (const auto& m : messages)
            if (m.message == message)
                out.append(m);
        return out;
    }
    QList<RecordedMessage> messages;
};

// The program around the manager, in a test: a channel tree given by guid, the post updates
// recorded, the dialog a recorder window.
class FakeEnclosureHost : public IEnclosureHost {
public:
    FakeEnclosureHost(QString userFolder, QString downloadFolder)
        : userFolder_(std::move(userFolder)), downloadFolder_(std::move(downloadFolder))
    {
    }
    bool IsClosing() const override { return closing; }
    QString UserDataFolder() const override { return userFolder_; }
    QString DownloadFolder() const override { return downloadFolder_; }
    int GetItemIdByGuid(const QString& channelGuid) override { return channels.value(channelGuid, 0); }
    int PostUpdateFields(const CRefPtr<RSSPost>& post, int32_t mask, int32_t value) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        updates.append({*post, mask, value});
        return 1;
    }
    platform::WindowHandle ShowDownloadDialog() override
    {
        ++dialogShown;
        return dialog ? dialog->handle() : platform::WindowHandle();
    }

    struct Update {
        RSSPost post;
        int32_t mask;
        int32_t value;
    };
    QList<Update> Updates()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return updates;
    }

    bool closing = false;
    QMap<QString, int> channels;
    RecorderWindow* dialog = nullptr;
    int dialogShown = 0;

private:
    QString userFolder_;
    QString downloadFolder_;
    std::mutex mutex;
    QList<Update> updates;
};

// Generated file content that differs at every offset, so a misplaced byte shows.
inline QByteArray FileContent(int size, int seed = 0)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 26 + seed) % 26);
    return bytes;
}

// The file at the request's range (206), or whole (200) when there is none or ranges are ignored.
inline HttpReply ServeFile(const RecordedRequest& request, const QByteArray& content, bool honourRange = true)
{
    const QByteArray range = request.header("Range");
    if (honourRange && range.startsWith("bytes=") && range.endsWith('-')) {
        const qint64 from = range.mid(6, range.size() - 7).toLongLong();
        HttpReply reply = HttpReply::Status(206, content.mid(from));
        reply.reason = "Partial Content";
        reply.header("Content-Range", "bytes " + QByteArray::number(from) + '-' +
                                          QByteArray::number(content.size() - 1) + '/' +
                                          QByteArray::number(content.size()));
        return reply;
    }
    return HttpReply::Ok(content, "application/octet-stream");
}

// Announces the whole length but sends only the first `sent` bytes, then closes.
inline HttpReply CutReply(const QByteArray& content, int sent, qint64 announced = -1)
{
    HttpReply reply = HttpReply::Ok(content.left(sent), "application/octet-stream");
    reply.sendContentLength = false;
    reply.header("Content-Length", QByteArray::number(announced >= 0 ? announced : content.size()));
    return reply;
}

// Announces the whole length, sends the first `sent` bytes and then nothing until the client
// goes away.
inline HttpReply StallReply(const QByteArray& content, int sent)
{
    HttpReply reply = HttpReply::Ok(content, "application/octet-stream");
    reply.stall = true;
    reply.stallAfterBytes = sent;
    return reply;
}

inline QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(path.left(path.lastIndexOf(u'/')));
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}  // namespace vexo::test
