// Lines from the chat server, cut at LF as the link's socket cuts them, each through the link's
// line parser. No line may make the parser read beyond it, whatever prefix, command or parameters it
// lacks.
#include "fuzz_app.h"
#include "links/chat_link_host.h"
#include "links/irc_manager.h"
#include "links/irc_socket.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

namespace {

// The program around the link: ids, flags and the engine's address, without windows.
class QuietHost : public ChatLinkHost {
public:
    QByteArray GetChatId() const override { return "ABCDEFGHIJ0123456789"; }
    QByteArray MakeChatId() override { return "ZYXWVUTSRQ9876543210"; }
    void SetChatLoggedIn(int) override {}
    bool IsClosing() const override { return false; }
    QString GetEngineAddress() const override { return QStringLiteral("10.0.0.1"); }
    void SetEngineAddress(const QString&) override {}
    int GetEnginePort() const override { return 4679; }
    void CollectLocalAddresses() override {}
    int SubscriptionPostTotal() const override { return 0; }
    void ShowCannotConnect() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vexo::fuzz::EnsureApplication("links_chat_line");
    QuietHost host;
    CIrcdManager manager(platform::WindowHandle(), &host);
    // One line per LF, the LF kept, no longer than the link's line buffer.
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    qsizetype at = 0;
    while (at < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', at);
        end = end < 0 ? bytes.size() : end + 1;
        manager.Dispatch(bytes.mid(at, end - at).left(CIrcdSocket::kLineBufferSize));
        at = end;
    }
    return 0;
}
