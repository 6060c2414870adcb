#pragma once
// CEventNotifier: reads the maker's events document and shows the notices that are due to this
// user, each in a pop-up browser window or in the web panel, remembering in the registry
// (HKEY_CURRENT_USER "Software\Halvik\VEXO\lasteventguid") when each was shown. Runs on the
// start-up worker thread.

#include "platform/date_time.h"
#include "platform/xml_document.h"

#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

struct CEventItem {
    int popup = 1;
    int forall = 1;
    int applies = 0;
    int repeat = 0;  // days; 0: shown at every start within the term
    int cx = 480;
    int cy = 640;
    platform::DateTime pubdate = Invalid();
    platform::DateTime start = Invalid();
    platform::DateTime end = Invalid();
    platform::DateTime lastShown;  // the zero date: never shown
    QString guid;
    QString title;
    QString description;
    QString pageurl;
    QString rawoption;
    QString cookiename;
    QString cookiedata;
    QString cookieurl;

    static platform::DateTime Invalid()
    {
        platform::DateTime date;
        date.setStatus(platform::DateTime::Invalid);
        return date;
    }
};

// What showing a notice needs of the windows. Called on the worker thread: an implementation
// performs each step on the user-interface thread and returns when it has finished.
class EventDisplayLink {
public:
    virtual ~EventDisplayLink() = default;
    virtual bool HasMainWindow() const = 0;
    virtual bool HasPostView() const = 0;
    // The desktop's work area (the screen without the panels).
    virtual QRect WorkArea() const = 0;
    // Shows the page text in the post view under the window name.
    virtual void ShowHtmlPage(const QString& html, const QString& windowName) = 0;
    // Opens the address in the web panel.
    virtual void OpenUrl(const QString& url) = 0;
    // The browser view's cookie of that name for the address ("name=value"); false when none.
    virtual bool GetCookie(const QString& url, const QString& name, QString& cookie) const = 0;
};

class CEventNotifier {
public:
    // Reads a date of the events document (the program passes its feed date parser).
    using DateParser = std::function<bool(const QString& text, platform::DateTime& date)>;

    CEventNotifier(DateParser dateParser, QString userVendorCode);
    virtual ~CEventNotifier() = default;

    // Kind 1 fetches the URL with the program's HTTP GET; kind 2 takes the text itself.
    int LoadEvents(const QString& source, int kind);
    // 0 only when there is no main window. Nothing is forgotten or rewritten in the registry
    // unless the last load succeeded. Once the main window is gone (the program closing), the
    // remaining notices are not shown, and their remembered dates are kept.
    int ShowEvents(EventDisplayLink& display);

    const std::vector<CEventItem>& Events() const { return m_events; }
    // The moment the tests are made against (UTC); replaceable for tests through the clock.
    static platform::DateTime NowUtc();
    // The pop-up page for one notice; empty when its address is not http or https.
    static QString PopupPage(const CEventItem& item, const QString& windowName, int top, int left);
    // The window features kept from a raw option text: known names with plain values only.
    static QString SafeFeatures(const QString& rawoption);

private:
    void ReadEvent(const platform::XmlNode& node, int context);
    void ReadField(const platform::XmlNode& node, int context);

    DateParser m_dateParser;
    QString m_userVendorCode;
    CEventItem m_scratch;
    std::vector<CEventItem> m_events;
    QString m_vendorId;
    bool m_loaded = false;
};
