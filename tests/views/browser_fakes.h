#pragma once
// Test doubles for the browser pages: a main window that records the messages it receives (the
// texts they point to copied during the call) and a browser host in front of it.

#include "core/vexo_messages.h"
#include "platform/window.h"
#include "views/dlg_browser_host.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

namespace vexo::test {

struct ReceivedMessage {
    platform::UINT message = 0;
    platform::WPARAM wParam = 0;
    platform::LPARAM lParam = 0;
    QString wText;  // wParam read as a UTF-16 text, when the message carries one there
    QString lText;  // likewise for lParam
};

// Messages whose wParam (and, for WM_VEXO_GOTOPAGE_S, lParam) point to a text.
inline bool CarriesWText(platform::UINT message)
{
    static const QSet<platform::UINT> texts{
        WM_VEXO_SUBSCRIBE,  WM_VEXO_SENDMAIL,    WM_VEXO_GOTOPAGE,   WM_VEXO_GOTOGROUP,   WM_VEXO_NEXTBLOCK,
        WM_VEXO_PREVBLOCK,  WM_VEXO_VIEWCHANNEL, WM_VEXO_PREVPAGE,   WM_VEXO_NEXTPAGE,    WM_VEXO_VIEWMORE,
        WM_VEXO_VIEWTOTAL,  WM_VEXO_SAVESEARCH,  WM_VEXO_GOTOPAGE_S, WM_VEXO_NEXTBLOCK_S, WM_VEXO_PREVBLOCK_S,
        WM_VEXO_PREVPAGE_S, WM_VEXO_NEXTPAGE_S,  WM_VEXO_MOVETO,     WM_VEXO_OPENURL};
    return texts.contains(message);
}

class RecordingMainWindow : public platform::Window {
public:
    platform::LRESULT windowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override
    {
        if (message < platform::WM_APP || message >= platform::kFirstRegisteredMessage)
            return platform::Window::windowProc(message, wParam, lParam);
        ReceivedMessage received{message, wParam, lParam, {}, {}};
        // Wheel paging sends the page commands without a text.
        if (CarriesWText(message) && wParam)
            received.wText = QString::fromUtf16(reinterpret_cast<const char16_t*>(wParam));
        if (message == WM_VEXO_GOTOPAGE_S && lParam)
            received.lText = QString::fromUtf16(reinterpret_cast<const char16_t*>(lParam));
        messages.append(received);
        if (message == WM_VEXO_NEWWINDOW)
            return newWindowResult;
        return 0;
    }

    QList<ReceivedMessage> messages;
    platform::LRESULT newWindowResult = 0;
};

class FakeBrowserHost : public CBrowserHost {
public:
    // The test's host is the program's (GetBrowserHost) while it lives.
    explicit FakeBrowserHost(RecordingMainWindow* main) : main_(main) {}

    platform::WindowHandle GetMainWindow() const override
    {
        return main_ && hasMainWindow ? main_->handle() : platform::WindowHandle();
    }
    int HandleUrlScheme(const QString& url) override
    {
        schemeUrls.append(url);
        const QString lower = url.toLower();
        return lower.startsWith(QLatin1String("vexo://")) || lower.startsWith(QLatin1String("feed://")) ||
               lower.startsWith(QLatin1String("opml://"));
    }
    bool ConfirmUrlSchemeFromWebPage(const QString& url, bool userStarted) override
    {
        confirmations.append(url);
        confirmationsUserStarted.append(userStarted);
        if (duringBox)
            duringBox();
        return confirmAnswer;
    }
    void SetStatusText(const QString& text) override { statusTexts.append(text); }
    bool CountClickInterest(int postId) override
    {
        interestPostIds.append(postId);
        return true;
    }
    int ScriptMessageBox(const QString& text, const QString& caption, unsigned type) override
    {
        scriptMessages.append(text);
        scriptCaptions.append(caption);
        scriptTypes.append(type);
        if (duringBox)
            duringBox();
        return scriptAnswer;
    }
    bool SrcviewSingleTab() const override { return srcviewSingleTab; }
    bool UseWheelScroll() const override { return useWheelScroll; }
    bool BlockPopup() const override { return blockPopup; }

    bool hasMainWindow = true;
    bool confirmAnswer = false;
    int scriptAnswer = 1;
    bool srcviewSingleTab = false;
    bool useWheelScroll = false;
    bool blockPopup = false;
    QStringList schemeUrls;
    QStringList confirmations;
    QList<bool> confirmationsUserStarted;
    QStringList statusTexts;
    QList<int> interestPostIds;
    QStringList scriptMessages;
    QStringList scriptCaptions;
    QList<unsigned> scriptTypes;
    // Runs while a box is "open" (what the user, or the program's end, does meanwhile).
    std::function<void()> duringBox;

private:
    RecordingMainWindow* main_;
    CProgramObject<CBrowserHost> held_{*this};
};

}  // namespace vexo::test
