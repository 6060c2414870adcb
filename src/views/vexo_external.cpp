/*
 * Turns the script calls of a shown page into messages to the main window. A caller maps a
 * member's name to its number with GetIDsOfNames, then passes that number and one argument to
 * Invoke, which checks the argument's type before it sends.
 */
#include "views/vexo_external.h"

#include "core/vexo_messages.h"
#include "platform/message_queue.h"
#include "views/dlg_browser_host.h"

// The order is the numbering: a name's place plus one is its DISPID, so Subscribe at place 2 is 3.
// A name put in between would shift those after it.
CVexoExternal::CVexoExternal()
    : names_{QStringLiteral("CB_IsVexoBrowser"), QStringLiteral("Scrap"),    QStringLiteral("Subscribe"),
             QStringLiteral("ReadOn"),           QStringLiteral("ReadPost"), QStringLiteral("SendMailTo")}
{
}

CVexoExternal* CVexoExternal::Instance()
{
    return CProgramObject<CVexoExternal>::Held();
}

int CVexoExternal::GetIDsOfNames(const QString& name) const
{
    const qsizetype index = names_.indexOf(name);
    return index < 0 ? DISPID_UNKNOWN : static_cast<int>(index) + 1;
}

void CVexoExternal::Invoke(int member, const platform::ScriptArgument& argument, QVariant* result) const
{
    // Without a main window even the property get leaves `result` untouched.
    const platform::WindowHandle main = BrowserHostMainWindow();
    if (!main)
        return;
    using Kind = platform::ScriptArgument::Kind;
    switch (member) {
        case DISPID_CB_ISVEXOBROWSER:
            if (result)
                *result = QVariant(true);
            break;
        case DISPID_SCRAP:
        case DISPID_READON:
        case DISPID_READPOST: {
            if (argument.kind != Kind::Int32)
                break;
            const platform::UINT message = member == DISPID_SCRAP    ? WM_VEXO_SCRAP
                                           : member == DISPID_READON ? WM_VEXO_READON
                                                                     : WM_VEXO_READPOST;
            platform::SendMessage(main, message,
                                  static_cast<platform::WPARAM>(static_cast<intptr_t>(argument.number)), 0);
            break;
        }
        case DISPID_SUBSCRIBE: {
            if (argument.kind != Kind::Text)
                break;
            // The message carries a bare pointer into this copy, which lives until SendMessage
            // returns; a receiver that needs the text longer must copy it.
            const QString copy = argument.text;
            platform::SendMessage(main, WM_VEXO_SUBSCRIBE, reinterpret_cast<platform::WPARAM>(copy.utf16()),
                                  0);
            break;
        }
        default:
            break;  // SendMailTo and unknown members: nothing
    }
}
