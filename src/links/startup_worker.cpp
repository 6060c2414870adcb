// The start-up worker: partner report, event notices, error log upload; and the XML post helper.

#include "links/startup_worker.h"

#include "core/exception_report.h"
#include "core/ez_xml.h"
#include "core/http_form_post.h"
#include "core/registry_access.h"
#include "core/text_decoding.h"
#include "core/url_escape.h"
#include "links/service_post.h"
#include "links/service_settings.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

int PostXmlToService(const QString& xml, const QString& url)
{
    QByteArray answer;
    if (!PostServiceBody(url, EscapeUrl(xml).toUtf8(), answer))
        return 0;
    CEzXml reply;
    return reply.Load(answer) ? 1 : 0;
}

int ReportVendorCode(const StartupSettingsLink& settings, const QString& url)
{
    const QString userKey = settings.GetUserKey();
    if (userKey.isEmpty())
        return 0;
    // The vendor element is created apart from the tree and joins it only in the last step of the
    // chain. A failure at any step returns 0, so no half-built document is posted.
    CEzXml document;
    XmlNode root;
    XmlNode vendor;
    if (!document.Load(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><vexo/>"), 2) ||
        !document.SelectSingleNode(root, QStringLiteral("//vexo")) || root.isNull() ||
        !document.CreateElement(vendor, QStringLiteral("vendor")) || vendor.isNull() ||
        !document.SetAttribute(vendor, QStringLiteral("code"), settings.GetVendorCode()) ||
        !document.SetAttribute(vendor, QStringLiteral("url"), settings.GetVendorURL()) ||
        !document.SetAttribute(vendor, QStringLiteral("userkey"), userKey) ||
        !document.AppendChild(vendor, root))
        return 0;
    return PostXmlToService(document.GetDocument().xml(), url);
}

void CheckVendorReport(const StartupSettingsLink& settings, const QString& url)
{
    if (RegReadString(QString(), QStringLiteral("VendorChecked"), true, true) == QLatin1String("2"))
        return;
    // The mark is written only after a result of 1, so a failed report is tried again on the next
    // call.
    if (ReportVendorCode(settings, url) == 1)
        RegWriteString(QString(), QStringLiteral("VendorChecked"), QStringLiteral("2"), true, true);
}

void UploadLogFiles(const QString& folder, const QString& url)
{
    if (folder.isEmpty() || url.isEmpty())
        return;
    // The listing is complete before the loop starts, so deleting files in the loop does not
    // disturb it.
    const QFileInfoList files = QDir(folder).entryInfoList(QStringList{QStringLiteral("*.log")},
                                                           QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : files) {
        QFile file(info.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        // Closed before the possible removal below, because Windows refuses to delete a file that
        // is still open this way.
        file.close();
        QByteArray answer;
        if (!PostServiceBody(url, bytes, answer))
            continue;
        CTextDecoder decoder;
        decoder.Decode(answer.constData(), static_cast<int>(answer.size()));
        // Read as the usual text-to-integer conversion does: leading blanks, then digits.
        const QString text = decoder.GetText().trimmed();
        // The unicode test is needed because isDigit also accepts digits of other scripts. "1 ok"
        // and "01" both give 1 and delete the file; "10", "+1" and an empty text do not.
        int digits = 0;
        while (digits < text.size() && text[digits].isDigit() && text[digits].unicode() < 128)
            ++digits;
        if (text.left(digits).toLongLong() == 1)
            QFile::remove(info.absoluteFilePath());
    }
}

CStartupWorker::Config CStartupWorker::DefaultConfig(StartupSettingsLink* settings)
{
    Config config;
    config.settings = settings;
    // ServiceUrl answers an empty text when no host is configured, and the worker then skips the
    // chore that needs the address.
    config.vendorUrl = ServiceUrl(kWebService, QStringLiteral("/cvexo/VendorChk/index.php"));
    config.logUrl = ServiceUrl(kWebService, QStringLiteral("/cvexo/?cc=0007"));
    config.logFolder = QFileInfo(ExceptionLogPath()).absolutePath();
    return config;
}

CStartupWorker::~CStartupWorker()
{
    // The thread works on this object's members, so it has to end before they are destroyed.
    Wait();
}

void CStartupWorker::Wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool CStartupWorker::Start(const Config& config)
{
    if (m_running.load())
        return false;
    // A finished run leaves its thread joinable, and assigning over a joinable std::thread ends
    // the program, so the old one is joined first.
    Wait();
    // Set before the thread exists; set afterwards, it could overwrite the false of a run that had
    // already ended.
    m_running = true;
    try {
        // The config is copied into the thread, but its settings member is a bare pointer, so that
        // object must live until the run ends.
        m_thread = std::thread([this, config] {
            // An exception that left the thread function would end the program. One thrown by a
            // chore skips the chores after it, and m_running is still cleared.
            try {
                if (config.settings && !config.vendorUrl.isEmpty())
                    CheckVendorReport(*config.settings, config.vendorUrl);
                if (config.eventNotices)
                    config.eventNotices();
                UploadLogFiles(config.logFolder, config.logUrl);
            } catch (...) {
            }
            m_running = false;
        });
    } catch (const std::exception&) {
        m_running = false;
        return false;
    }
    return true;
}
