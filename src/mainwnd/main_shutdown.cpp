/*
 * Runs the main window's shutdown as a numbered sequence of steps and holds the small decisions
 * around closing. CloseFrame walks the step numbers upwards, hands each to the steps object and
 * traces how long groups of them took. A flag set on entry makes the sequence run at most once per
 * CCloseFrame. The free functions keep no state: they choose what a close request does, pick the
 * rectangle worth saving, and store it with the maximized mark for the next start.
 */
#include "mainwnd/main_shutdown.h"

#include "core/registry_access.h"

// The switch has no default, which lets a compiler warn when a new step is left unnamed. The "?"
// is for values outside the enumeration.
const char* CloseStepName(CloseStep step)
{
    switch (step) {
        case CloseStep::HideWindows:
            return "hide windows";
        case CloseStep::ReleaseDialogs:
            return "release dialogs";
        case CloseStep::SaveOpenPages:
            return "save open pages";
        case CloseStep::SaveSplitters:
            return "save splitters";
        case CloseStep::SaveWindowRect:
            return "save window rectangle";
        case CloseStep::SaveSubscriptions:
            return "save subscriptions";
        case CloseStep::SetClosing:
            return "set closing";
        case CloseStep::StopPeerEngine:
            return "stop peer engine";
        case CloseStep::SaveVersionMarks:
            return "save version marks";
        case CloseStep::ReleaseEnclosures:
            return "release enclosures";
        case CloseStep::StopPostStore:
            return "stop post store";
        case CloseStep::DeleteChatLink:
            return "delete chat link";
        case CloseStep::DeletePanes:
            return "delete panes";
        case CloseStep::SaveNotifyGeometry:
            return "save pop-up geometry";
        case CloseStep::PumpMessages:
            return "pump messages";
        case CloseStep::PostQuit:
            return "post quit";
        case CloseStep::RemoveTrayIcon:
            return "remove tray icon";
    }
    return "?";
}

bool CCloseFrame::CloseFrame()
{
    if (started_)
        return false;
    // Set before the first step, because a step such as PumpMessages can deliver another close
    // request while the sequence is still running.
    started_ = true;

    const QString line(40, QLatin1Char('='));
    steps_.TraceClose(QStringLiteral("close frame"));
    steps_.TraceClose(line);
    uint32_t mark = steps_.CloseTickCount();
    // Returns the time since the previous report and restarts the measure, so a figure covers
    // every step since the last traced one: "RD Release Time" includes StopPostStore as well as
    // DeleteChatLink. The unsigned subtraction survives a counter wrap: from 0xFFFFFFF0 to 0x10
    // gives 32.
    const auto since = [&]() {
        const uint32_t now = steps_.CloseTickCount();
        const uint32_t elapsed = now - mark;
        mark = now;
        return static_cast<int>(elapsed);
    };

    // Relies on the steps being numbered from 1 without gaps and on RemoveTrayIcon being last,
    // since the count is taken from it. A step placed after it would never run.
    for (int i = 1; i <= kCloseStepCount; ++i) {
        const CloseStep step = static_cast<CloseStep>(i);
        // The closing lines are traced before this step, so the last four steps run after the log
        // says the frame has ended.
        if (step == CloseStep::SaveNotifyGeometry) {
            steps_.TraceClose(line);
            steps_.TraceClose(QStringLiteral("end of close frame"));
        }
        steps_.RunCloseStep(step);
        switch (step) {
            case CloseStep::SaveSplitters:
                steps_.TraceClose(QStringLiteral("View Clear Time : %1").arg(since()));
                break;
            case CloseStep::SaveSubscriptions:
                steps_.TraceClose(QStringLiteral("OPML Save Time : %1").arg(since()));
                break;
            case CloseStep::SaveVersionMarks:
                steps_.TraceClose(QStringLiteral("Clear GD LP Time : %1").arg(since()));
                break;
            case CloseStep::ReleaseEnclosures:
                steps_.TraceClose(QStringLiteral("Enclosure Manager Release Time : %1").arg(since()));
                break;
            case CloseStep::DeleteChatLink:
                steps_.TraceClose(QStringLiteral("RD Release Time : %1").arg(since()));
                break;
            case CloseStep::DeletePanes:
                steps_.TraceClose(QStringLiteral("Subscribe Release Time : %1").arg(since()));
                break;
            default:
                break;
        }
    }
    return true;
}

CloseAction DecideCloseAction(bool closeButtonExit, bool tickStarted)
{
    // With the setting off, the tick does not matter: the window is only hidden.
    if (!closeButtonExit)
        return CloseAction::HideToTray;
    return tickStarted ? CloseAction::CloseNow : CloseAction::CloseLater;
}

std::optional<QRect> RectToSave(bool placementRead, bool ownMaximized, bool shownNormal,
                                const QRect& normalRect, const QRect& windowRect)
{
    if (!placementRead)
        return std::nullopt;
    // In these states the window's current rectangle is not the size the user works with, so
    // saving it would give the next start a wrong normal size.
    if (ownMaximized || !shownNormal)
        return normalRect;
    return windowRect;
}

void SaveWindowRect(const QRect& rect)
{
    // Size and origin are stored, not the far corner: 800 by 600 at (100, 50) writes "800", "600",
    // "100" and "50". A window on a screen left of the main one gives a negative "pleft".
    RegWriteString(QString(), QStringLiteral("cx"), QString::number(rect.width()), true, true);
    RegWriteString(QString(), QStringLiteral("cy"), QString::number(rect.height()), true, true);
    RegWriteString(QString(), QStringLiteral("pleft"), QString::number(rect.left()), true, true);
    RegWriteString(QString(), QStringLiteral("ptop"), QString::number(rect.top()), true, true);
}

void SaveWindowMaximized(bool maximized)
{
    RegWriteString(QString(), QStringLiteral("maximized"),
                   maximized ? QStringLiteral("1") : QStringLiteral("0"), true, true);
}

bool ReadWindowMaximized()
{
    // Any text other than exactly "1" counts as not maximized.
    return RegReadString(QString(), QStringLiteral("maximized"), true, true) == QLatin1String("1");
}
