#pragma once
// A client of an X server (support/x_server.h) that follows the top-level windows (the root
// window's children) as the server reports them (mapped, unmapped, destroyed), asks a window's
// program whether it answers (_NET_WM_PING, which the toolkit answers on the program's
// user-interface thread), and plays the user's keyboard and mouse: key and button events sent to a
// window of the program reach its toolkit as the server's own do, and take the whole road from
// there (the window, shortcuts, the focus widget).

#include <QList>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <atomic>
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
    struct Map {
        uint32_t window = 0;
        QString title;
        QRect geometry;  // where the window lay when it was mapped
    };
    // Every map so far, in order.
    QList<Map> Maps() const { return maps_; }
    int UnmapsOf(uint32_t window) const { return unmaps_.value(window); }
    int DestroysOf(uint32_t window) const { return destroys_.value(window); }
    // Asks the program of `window` to answer; true once it did, false when `timeoutMs` passed or
    // `giveUp` was set meanwhile.
    bool Ping(uint32_t window, int timeoutMs, const std::atomic<bool>* giveUp = nullptr);

    // Whether the window tells the window manager it takes the keyboard when it shows (the
    // input field of its WM_HINTS; a window without them does).
    bool AsksForKeyboard(uint32_t window) const;
    // A press and release of the key that types `keysym` (an X key symbol: 'a', 0xff0d Return,
    // 0xff8d keypad Enter, 0xffc1 F4) with the modifier mask `state` (4 for Ctrl), to `window`;
    // false when the keyboard has no such key.
    bool Key(uint32_t window, uint32_t keysym, uint16_t state = 0);
    // Keys for each Latin letter or digit of `text`.
    bool Type(uint32_t window, const QString& text);
    // A click of mouse button `button` (1 left, 3 right) at `at`, in `window`'s coordinates,
    // with the modifier keys of the mask `state` held (1 Shift, 4 Ctrl); `root` is the same point
    // on the screen.
    void Click(uint32_t window, const QPoint& at, const QPoint& root, uint8_t button = 1, uint16_t state = 0);

private:
    void Take(void* event);
    uint32_t Atom(const char* name) const;
    QString TitleOf(uint32_t window) const;
    QRect GeometryOf(uint32_t window) const;
    void SendInput(uint32_t window, uint8_t type, uint8_t detail, uint16_t state, const QPoint& at,
                   const QPoint& root);
    uint8_t KeycodeOf(uint32_t keysym) const;

    xcb_connection_t* connection_ = nullptr;
    uint32_t root_ = 0;
    uint32_t pingAtom_ = 0;
    uint32_t nextPing_ = 1;
    QList<uint32_t> answeredPings_;
    QList<Map> maps_;
    QMap<uint32_t, int> unmaps_;
    QMap<uint32_t, int> destroys_;
};

}  // namespace apptest
