#pragma once
// COPMLSock: the OPML upload socket of the holder table (slot 6). The program uploads no
// subscription list over a socket of its own (the synchronisation sends it over HTTP), so the
// object holds no connection; it is made at start-up and released at exit with the other
// shared managers, and nothing reads it.

class COPMLSock {
public:
    COPMLSock() = default;
    COPMLSock(const COPMLSock&) = delete;
    COPMLSock& operator=(const COPMLSock&) = delete;
};
