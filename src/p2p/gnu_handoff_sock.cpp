#include "p2p/gnu_handoff_sock.h"

#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"

void CGnuHandoffSock::OnReceive(int)
{
    if (m_finished)
        return;
    m_core.Doc().NoteInboundData();
    const CGnuCore::HandoffHandler& handler = m_core.GetHandoffHandler();
    if (handler) {
        handler(*this);
        return;
    }
    // Nothing here can serve the connection: end it rather than leave its data waiting.
    m_finished = true;
    Close();
}

void CGnuHandoffSock::OnClose(int)
{
    m_finished = true;
    Close();
}
