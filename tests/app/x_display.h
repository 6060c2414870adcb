#pragma once
// A client of an X server (support/x_server.h) that follows the top-level windows (the root
// window's children) as the server reports them (mapped, unmapped, destroyed) and asks a window's
// program whether it answers (_NET_WM_PING, which the toolkit answers on the program's
// user-interface thread).

#include <QList>
#include <QMap>
#include <QString>
#include <cstdint>

struct xcb_connection_t;

namespace apptest {

class XWindowWatch {
public:
    explicit XWindowWatch(const QString& display);
    ~XWindowWatch();
    XWindowWatch(const XWindowWatch&) = delete;
    XWindowWatch& operator=(const XWindowWatch&) = delete;

    bool Connected() const { return connection_ != nullptr; }
    // Takes in every event the server reported for the requests of every client so far.
    void Poll();
    // The top-level windows mapped so far with the title `title`, once per map.
    QList<uint32_t> MapsOf(const QString& title) const;
    int UnmapsOf(uint32_t window) const { return unmaps_.value(window); }
    int DestroysOf(uint32_t window) const { return destroys_.value(window); }
    // Asks the program of `window` to answer; true once it did, false when `timeoutMs` passed.
    bool Ping(uint32_t window, int timeoutMs);

private:
    void Take(void* event);
    uint32_t Atom(const char* name) const;
    QString TitleOf(uint32_t window) const;

    xcb_connection_t* connection_ = nullptr;
    uint32_t root_ = 0;
    uint32_t pingAtom_ = 0;
    uint32_t nextPing_ = 1;
    QList<uint32_t> answeredPings_;
    QList<QPair<uint32_t, QString>> maps_;
    QMap<uint32_t, int> unmaps_;
    QMap<uint32_t, int> destroys_;
};

}  // namespace apptest
