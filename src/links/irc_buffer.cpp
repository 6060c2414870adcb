// One received chat line.

#include "links/irc_buffer.h"

int CIrcdBuffer::Consume(int count)
{
    if (count >= m_bytes.size())
        m_bytes.clear();
    else if (count > 0)
        m_bytes.remove(0, count);
    return static_cast<int>(m_bytes.size());
}
