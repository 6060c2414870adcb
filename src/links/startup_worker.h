#pragma once
// The start-up chores that need no user, run once per start on a worker thread: the partner
// code report (once per installation), the event notices, and the upload of the error logs
// (each deleted once the service confirms it). Also the XML post helper of the service reports.

#include <QString>
#include <atomic>
#include <functional>
#include <thread>

// What the start-up chores need of the settings object.
class StartupSettingsLink {
public:
    virtual ~StartupSettingsLink() = default;
    virtual QString GetVendorCode() const = 0;  // "VendorCode"
    virtual QString GetVendorURL() const = 0;   // "VendorURL"
    virtual QString GetUserKey() const = 0;     // the installation's chat id ("IRCID")
};

// Posts the XML text (escaped, UTF-8) as the form body "body=..."; 1 when the service answered
// HTTP 200 with a well-formed XML document, else 0.
int PostXmlToService(const QString& xml, const QString& url);
// 1 when the service accepted the partner report.
int ReportVendorCode(const StartupSettingsLink& settings, const QString& url);
// Reports the partner code unless "VendorChecked" says it was accepted before.
void CheckVendorReport(const StartupSettingsLink& settings, const QString& url);
// Posts every "*.log" file of the folder; a file is deleted only when the service answered 200
// with a text whose integer value is 1.
void UploadLogFiles(const QString& folder, const QString& url);

class CStartupWorker {
public:
    struct Config {
        StartupSettingsLink* settings = nullptr;
        QString vendorUrl;  // empty: no partner report
        QString logUrl;     // empty: no error log upload
        QString logFolder;
        // Loads and shows the event notices (run on the worker); empty: none.
        std::function<void()> eventNotices;
    };
    // The program's addresses from the settings ("WebHost", "WebPort") and the error log folder.
    static Config DefaultConfig(StartupSettingsLink* settings);

    CStartupWorker() = default;
    ~CStartupWorker();  // waits for a running worker
    CStartupWorker(const CStartupWorker&) = delete;
    CStartupWorker& operator=(const CStartupWorker&) = delete;

    // Starts the chores; false while a previous run still works or the thread cannot start.
    bool Start(const Config& config);
    bool IsRunning() const { return m_running.load(); }
    void Wait();

private:
    std::thread m_thread;
    std::atomic<bool> m_running{false};
};
