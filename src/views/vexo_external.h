#pragma once
// The scripting object of shown pages: `window.external` of the program's own pages. Page scripts
// learn that they run inside the program and ask it to scrap, subscribe or open posts; the calls
// become the same messages to the main window that the link actions send, all of them sent.
//
// The application object makes the one object at start-up, before any window that shows a page,
// holds it as the program's (CProgramObject, core/program_holder.h) and ends it at exit after
// every window is gone; Instance() answers that object (null before and after). The browser view
// carries the calls of program pages here (platform::BrowserEvents::ExternalCall); pages from the
// web never reach it.

#include "core/program_holder.h"
#include "platform/browser_view.h"

#include <QString>
#include <QVariant>

class CVexoExternal {
public:
    // Member numbers (as the scripting interface numbers them).
    static constexpr int DISPID_CB_ISVEXOBROWSER = 1;
    static constexpr int DISPID_SCRAP = 2;
    static constexpr int DISPID_SUBSCRIBE = 3;
    static constexpr int DISPID_READON = 4;
    static constexpr int DISPID_READPOST = 5;
    static constexpr int DISPID_SENDMAILTO = 6;
    static constexpr int DISPID_UNKNOWN = -1;

    // The object pages' calls reach: the one in the innermost CProgramObject<CVexoExternal> alive,
    // or null.
    static CVexoExternal* Instance();

    CVexoExternal();
    CVexoExternal(const CVexoExternal&) = delete;
    CVexoExternal& operator=(const CVexoExternal&) = delete;

    // The member number of a name, exactly as written; DISPID_UNKNOWN for any other name.
    int GetIDsOfNames(const QString& name) const;
    // Runs a member. Property get of DISPID 1 gives true in `result`; the methods send their
    // message to the main window when the first argument has the member's type; anything else
    // does nothing. Nothing is sent while there is no main window.
    void Invoke(int member, const platform::ScriptArgument& argument, QVariant* result = nullptr) const;

    const QStringList& MemberNames() const { return names_; }

private:
    QStringList names_;
};
