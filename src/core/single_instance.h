#pragma once
// One running copy of the program: a second start hands its command-line argument to the running
// copy, whose main window receives it as WM_COPYDATA (dwData VEXO_COPYDATA_OPEN, the UTF-16 text
// with its NUL), and ends. The application object calls CheckOtherInstance and
// HandOverCommandLine at start and names its main window once it exists.

#include "platform/message_types.h"
#include "platform/single_instance.h"

#include <QString>
#include <QStringList>

class CSingleInstance {
public:
    explicit CSingleInstance(const QString& instanceName);
    CSingleInstance();  // the program's own instance name

    // True when another copy of the program runs. Otherwise this copy is the running one and
    // accepts hand-overs from now on (a lock that cannot be had at all also makes it the only copy).
    bool CheckOtherInstance();

    // The arguments after the program path are joined into one text (with a space between, so a
    // path split by an unquoting caller comes back whole). When another copy runs and takes the
    // text, true: the caller ends the program. Otherwise the text is kept for the main window,
    // also when it is empty, and the result is false; when the other copy has ended meanwhile,
    // this copy takes its place as the running one (IsOtherInstance() is then false).
    bool HandOverCommandLine(const QStringList& arguments);

    // The running copy's main window; hand-overs that came before it existed reach it now.
    void SetMainWindow(platform::WindowHandle window);

    bool IsOtherInstance() const { return otherInstance_; }
    bool IsHandedOver() const { return handedOver_; }
    bool HasKeptCommandLine() const { return hasKept_; }
    // The kept text, once: the main window opens it after the subscription list has loaded.
    QString TakeKeptCommandLine();

private:
    platform::SingleInstance instance_;
    bool otherInstance_ = false;
    bool handedOver_ = false;
    bool hasKept_ = false;
    QString kept_;
};

// The copy-data record of a hand-over as UTF-16 bytes with the terminating NUL.
QByteArray HandOverData(const QString& text);

// The text of a WM_COPYDATA hand-over (lParam points to a platform::CopyData): false when the
// record is no hand-over (another dwData) or malformed (odd, missing or oversized data). The text
// ends at the first NUL.
bool ReadHandOverText(platform::LPARAM lParam, QString& text);
