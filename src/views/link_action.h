#pragma once
// Link actions of generated pages: URLs "rezozi:?action=" + name + "|" + argument ["|" + argument]
// become window messages to the main window; subscription and import scheme URLs go to the main
// window's URL handler.

#include "platform/message_types.h"
#include "views/dlg_browser_rules.h"

#include <QString>

#include <optional>

// The decimal value of a text as the C library reads it: leading blanks and a sign, digits up to
// the first other character; 0 without leading digits.
int LinkActionInteger(const QString& text);

struct LinkAction {
    QString name;
    QString argument1;
    QString argument2;
    bool hasArgument2 = false;
};

// Parses a link action URL. nullopt when the URL does not start with "rezozi:" (any case) or
// has no "|" after the action name.
std::optional<LinkAction> ParseLinkAction(const QString& url);

// One row of the action table.
struct LinkActionRow {
    const char* name;
    platform::UINT message;
    bool posted;
    bool integerArgument1;  // wParam: the integer value (else a pointer to the text)
    bool lParamArgument2;   // lParam: argument 2 (integer or text as argument 1), else 0 or the page
    bool lParamPage;        // lParam: the page
    bool needsArgument1;    // sent only when argument 1 is not empty
};
const LinkActionRow* FindLinkActionRow(const QString& name);

struct LinkActionContext {
    platform::WindowHandle mainWindow;  // null: nothing is sent
    platform::WindowHandle page;        // the page the action came from
    bool fromProgramPage = false;       // the page is one the program generated
    bool userClick = false;             // the user clicked for it (not a refresh, redirect or script)
    bool userStarted = false;           // a click or Enter of the user in the page came just before
    CPageBoxGuard* boxes = nullptr;     // the page's count of its boxes (null: the page keeps none)
};

// The outcome for the caller: 0 let the browser navigate, otherwise cancel.
// Link actions act only for program pages; elsewhere they are cancelled without effect. A
// subscription or import link from any other page is handed on only after the user agreed; a page
// that the box guard stopped gets no question, and its link is cancelled.
int HandleLinkAction(const QString& url, const LinkActionContext& context);
