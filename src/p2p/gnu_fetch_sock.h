#pragma once
// CGnuFetchSock: one connection of a download to one peer that offered its post. It connects,
// writes the post request, reads the answer header, collects the announced bytes as the post's
// text and tells its download when the post is whole. It keeps a per-second rate meter, gives up
// on silent peers and leaves the reason of every ending in its host entry. It has no timer of its
// own: the download's tick calls OnTimer once a second. User-interface thread only.

#include "p2p/gnu_fetch_answer.h"
#include "p2p/gnu_fetch_records.h"
#include "platform/async_socket.h"

#include <QString>
#include <array>
#include <cstdint>

class CGnuFetchJob;

class CGnuFetchSock : public platform::AsyncSocket {
public:
    // Answers longer than this never become a post.
    static constexpr int kConnectTimeout = 16;
    static constexpr int kRequestTimeout = 8;
    static constexpr int kReceiveTimeout = 10;

    CGnuFetchSock(CGnuFetchJob& job, const GnuHitResult& host);
    ~CGnuFetchSock() override;

    // 0 connecting, -1 failed at once, -2 another transfer of the engine has that peer.
    int StartConnect();
    void SendRequest();
    bool PrepareRange();
    void OnTimer();
    void Stop();
    void Close();

    int State() const { return m_nState; }
    int StateSeconds() const { return m_nStateSeconds; }
    const GnuHitResult& HostCopy() const { return m_HostCopy; }
    double WindowBytes() const { return m_dWindowBytes; }
    double SecondsObserved() const { return m_dSecondsObserved; }
    // The download's entry for this peer (or a spare one when the download has none).
    GnuHitResult& HostEntry();

protected:
    void OnConnect(int error) override;
    void OnReceive(int error) override;
    void OnClose(int error) override;

private:
    void SetState(int state);
    void SetStatus(const QString& text) { HostEntry().HostStatus = text; }
    void AfterRead(GnuFetchAnswerReader::Step step);
    void ClearCounted();

    CGnuFetchJob& m_Job;
    GnuHitResult m_HostCopy;
    GnuHitResult m_SpareHost;
    GnuFetchAnswerReader m_Reader;
    int m_nState = 0x8032;  // idle, until StartConnect
    int m_nStateSeconds = 0;
    bool m_bRequestSent = false;
    bool m_bListed = false;
    uint32_t m_nBytesThisSecond = 0;
    std::array<uint32_t, 60> m_RateRing{};
    int m_nRingIndex = 0;
    double m_dWindowBytes = 0;
    double m_dSecondsObserved = 0;
    int m_nSlowSeconds = 0;
};
