/*
 * Answers discovery datagrams with a short text describing this engine. OnReceive reads one
 * datagram, has AnswerFor decide and compose the reply, and sends it unless it is empty. AnswerFor
 * sends nothing itself and takes its data from the core and its document at each call, so replies
 * follow the current settings.
 */
#include "p2p/gnu_lan_beacon.h"

#include "core/text_convert.h"
#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"

CGnuLanBeacon::CGnuLanBeacon(CGnuCore& core) : m_core(core) {}

CGnuLanBeacon::~CGnuLanBeacon()
{
    if (IsOpen())
        Close();
}

bool CGnuLanBeacon::Open()
{
    if (!Create(m_core.Doc().LanPort(), platform::SocketType::Datagram, m_core.Doc().BindAddress()))
        return false;
    SetBroadcast(m_broadcast != 0);
    return true;
}

QByteArray CGnuLanBeacon::AnswerFor(const QByteArray& datagram, const QString& senderAddress,
                                    const QString& ownAddress) const
{
    CGnuDoc& doc = m_core.Doc();
    const QByteArray head = datagram.left(128);
    const QByteArray name = doc.NetworkName().toLatin1();
    // The name comes from the document, so a datagram for another network name gets no answer.
    if (!head.startsWith(name + " PING\r\n"))
        return {};
    // Skips the engine's own broadcasts, which also arrive here, and stays silent while attached
    // to an ultrapeer.
    if (senderAddress == ownAddress || m_core.AttachedToUltrapeer())
        return {};
    QByteArray answer = name + " PONG\r\n";
    answer += "Port: " + QByteArray::number(static_cast<uint32_t>(m_core.ListenPortInUse())) + "\r\n";
    if (doc.NetworkMode() == 3) {
        if (doc.LanNameFlag()) {
            QByteArray lan;
            WideToAnsi(doc.LanName(), lan, 1024);
            answer += "LAN: " + lan + "\r\n";
        }
        if (doc.ChatAddressFlag()) {
            QByteArray chat;
            WideToAnsi(doc.ChatAddress(), chat, 1024);
            answer += "IRC: " + chat + "\r\n";
        }
    }
    if (m_core.Role() == GnuRoleUltrapeer) {
        const int leaves = m_core.CountLeaves();
        if (leaves != 0)
            answer += "Leaves: " + QByteArray::number(leaves) + "\r\n";
    }
    // The blank line ends the header block; the shortest answer is the PONG line, the port line
    // and this.
    answer += "\r\n";
    return answer;
}

void CGnuLanBeacon::OnReceive(int)
{
    char buffer[1024];
    QString sender;
    uint16_t senderPort = 0;
    const int count = ReceiveFrom(buffer, sizeof buffer, sender, senderPort);
    if (count <= 0)
        return;
    QString own;
    uint16_t ownPort = 0;
    GetSockName(own, ownPort);
    const QByteArray answer = AnswerFor(QByteArray(buffer, count), sender, own);
    // Goes to the LAN port, whichever port the sender used.
    if (!answer.isEmpty())
        SendTo(answer.constData(), static_cast<int>(answer.size()), sender, m_core.Doc().LanPort());
}
