#pragma once
// Set-up shared by the benchmark programs that run the main window: a private home, so a run never
// reads or writes the user's settings and data, and a subscription list of 20 groups of 25
// channels in "vexo.opml".

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <functional>

namespace bench {

constexpr int kGroups = 20;
constexpr int kChannelsPerGroup = 25;
constexpr int kChannels = kGroups * kChannelsPerGroup;

// Points HOME, the XDG folders and TMPDIR into `home`; call before the application object exists.
inline void UsePrivateHome(const QTemporaryDir& home)
{
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
        const QString folder = home.path() + QLatin1Char('/') + QLatin1String(name);
        QDir().mkpath(folder);
        qputenv(name, folder.toUtf8());
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Writes "vexo.opml" into `folder`; `feedUrl` gives the address of channel n (0 .. kChannels - 1).
inline bool WriteSubscriptionList(const QString& folder, const std::function<QString(int)>& feedUrl)
{
    QDir().mkpath(folder);
    QString body;
    int channel = 0;
    for (int g = 0; g < kGroups; ++g) {
        body += QStringLiteral("<outline title=\"Group %1\" guid=\"g%1\">").arg(g);
        for (int c = 0; c < kChannelsPerGroup; ++c, ++channel)
            body += QStringLiteral(
                        "<outline type=\"rss\" channeltype=\"0\" title=\"Channel %1 of group %2\" "
                        "xmlUrl=\"%5\" guid=\"c%1\" postcnt=\"%3\" unreads=\"%4\"/>")
                        .arg(channel)
                        .arg(g)
                        .arg(channel % 200)
                        .arg(channel % 7)
                        .arg(feedUrl(channel).toHtmlEscaped());
        body += QStringLiteral("</outline>");
    }
    QFile file(folder + QStringLiteral("/vexo.opml"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml><head/><body>%1</body></opml>")
            .arg(body)
            .toUtf8();
    return file.write(text) == text.size();
}

}  // namespace bench
