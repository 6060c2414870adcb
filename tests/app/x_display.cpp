/*
 * Follows an X server's top-level windows over a connection of its own and plays keys and clicks
 * into them. The constructor selects the root window's events; after that, records grow only while
 * Poll or Ping drains the queue through Take, and the query methods read what was taken in so far.
 * Title, geometry, hint and keyboard lookups are round trips to the server. Input goes out as
 * synthetic events addressed to one window, so the server's focus and pointer position play no
 * part in where it lands.
 */
#include "x_display.h"

#include <poll.h>
#include <xcb/xcb.h>
#include <QElapsedTimer>
#include <cstdlib>
#include <cstring>

namespace apptest {

XWindowWatch::XWindowWatch(const QString& display)
{
    // xcb_connect hands back a connection object even on failure, which still has to be released.
    // connection_ then stays null, and that is what Poll, Ping, Key and Click test before they
    // touch the server.
    xcb_connection_t* connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    connection_ = connection;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    pingAtom_ = Atom("_NET_WM_PING");
    // The root's children are the top-level windows; answers to pings are sent to the root for
    // the clients that follow its structure.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    // The round trip in here makes sure the server has handled the event selection before the
    // constructor returns, so a window mapped afterwards is reported.
    Poll();
}

XWindowWatch::~XWindowWatch()
{
    if (connection_ != nullptr)
        xcb_disconnect(connection_);
}

// Creates the atom when the server does not have it yet, and gives 0 when no reply comes. Each
// call waits for the server, which is why the ping atom, compared for every client message, is
// kept in a field.
uint32_t XWindowWatch::Atom(const char* name) const
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    const uint32_t atom = reply != nullptr ? reply->atom : 0;
    std::free(reply);
    return atom;
}

// The length 256 counts 32-bit units, so at most 1024 bytes of title are read. A window that is
// already gone, or has no UTF-8 title, gives an empty string.
QString XWindowWatch::TitleOf(uint32_t window) const
{
    const uint32_t name = Atom("_NET_WM_NAME");
    const uint32_t utf8 = Atom("UTF8_STRING");
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, name, utf8, 0, 256), nullptr);
    QString title;
    if (reply != nullptr && reply->format == 8)
        title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                  xcb_get_property_value_length(reply));
    std::free(reply);
    return title;
}

// The position is relative to the parent window, so for a top-level window it is relative to the
// root. A window that no longer exists gives a null rectangle.
QRect XWindowWatch::GeometryOf(uint32_t window) const
{
    xcb_get_geometry_reply_t* reply =
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    const QRect geometry =
        reply != nullptr ? QRect(reply->x, reply->y, reply->width, reply->height) : QRect();
    std::free(reply);
    return geometry;
}

// Takes ownership of the event and frees it, so callers must not use it afterwards.
void XWindowWatch::Take(void* raw)
{
    auto* event = static_cast<xcb_generic_event_t*>(raw);
    // The top bit marks events another client sent with SendEvent, as ping answers are: a client
    // message is 33 and arrives as 161, and masking with 0x7f makes it 33 again.
    switch (event->response_type & 0x7f) {
        case XCB_MAP_NOTIFY: {
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            // Title and geometry are asked for while the event is taken in, not carried by it.
            // Events that arrive during these round trips wait in the queue for the caller's loop.
            if (map->event == root_)
                maps_.append({map->window, TitleOf(map->window), GeometryOf(map->window)});
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            const auto* unmap = reinterpret_cast<xcb_unmap_notify_event_t*>(event);
            if (unmap->event == root_)
                ++unmaps_[unmap->window];
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto* destroy = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
            if (destroy->event == root_)
                ++destroys_[destroy->window];
            break;
        }
        case XCB_CLIENT_MESSAGE: {
            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            // An answer keeps the data of the question, so the fourth value is the token Ping put
            // there.
            if (message->window == root_ && message->format == 32 && message->data.data32[0] == pingAtom_)
                answeredPings_.append(message->data.data32[3]);
            break;
        }
        default:
            break;
    }
    std::free(event);
}

void XWindowWatch::Poll()
{
    if (connection_ == nullptr)
        return;
    // A round trip: the events of every request the server handled before it are queued here.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
        Take(event);
}

// Compares the whole title exactly and looks only at recorded maps: one that happened after the
// last Poll or Ping is not in the list.
QList<uint32_t> XWindowWatch::MapsOf(const QString& title) const
{
    QList<uint32_t> windows;
    for (const Map& map : maps_) {
        if (map.title == title)
            windows.append(map.window);
    }
    return windows;
}

bool XWindowWatch::Ping(uint32_t window, int timeoutMs, const std::atomic<bool>* giveUp)
{
    if (connection_ == nullptr)
        return false;
    // A new token for each ping keeps a late answer from counting for a later one: if ping 1 times
    // out and is answered during ping 2, the list gains 1 while the loop still waits for 2.
    const uint32_t token = nextPing_++;
    xcb_client_message_event_t ping;
    std::memset(&ping, 0, sizeof ping);
    ping.response_type = XCB_CLIENT_MESSAGE;
    ping.format = 32;
    ping.window = window;
    ping.type = Atom("WM_PROTOCOLS");
    ping.data.data32[0] = pingAtom_;
    ping.data.data32[1] = XCB_CURRENT_TIME;
    ping.data.data32[2] = window;
    // The answer is this message sent back to the root; the mark tells it from others.
    ping.data.data32[3] = token;
    // With an empty event mask the server delivers the message to the client that created the
    // window, whatever events that client selected.
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ping));
    xcb_flush(connection_);
    QElapsedTimer clock;
    clock.start();
    // Waits in slices of at most 50 ms so that the time limit and giveUp are noticed even when no
    // event comes. All events read meanwhile go through Take, so maps and unmaps seen during a
    // ping are recorded too.
    while (!answeredPings_.contains(token)) {
        if (clock.elapsed() > timeoutMs || (giveUp != nullptr && *giveUp))
            return false;
        pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
        ::poll(&readable, 1, 50);
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
            Take(event);
    }
    return true;
}

// WM_HINTS starts with a flags word followed by the input field, hence the minimum of 8 bytes. The
// field counts only when its flag is set: flags 1 with input 0 gives false, while flags 0 leaves
// the default true.
bool XWindowWatch::AsksForKeyboard(uint32_t window) const
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9),
        nullptr);
    bool asks = true;
    if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) >= 8) {
        const auto* hints = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        constexpr uint32_t kInputHint = 1;
        if (hints[0] & kInputHint)
            asks = hints[1] != 0;
    }
    std::free(reply);
    return asks;
}

// Searches the server's current keyboard mapping and returns 0 for no match, which cannot be a
// real keycode because those start at 8.
uint8_t XWindowWatch::KeycodeOf(uint32_t keysym) const
{
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const uint8_t first = setup->min_keycode;
    const uint8_t count = static_cast<uint8_t>(setup->max_keycode - first + 1);
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, first, count), nullptr);
    if (reply == nullptr)
        return 0;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(reply);
    const int perCode = reply->keysyms_per_keycode;
    uint8_t found = 0;
    // The table is flat, with perCode symbols for each key. With first 8 and perCode 7, code 30
    // reads symbol 210 and stands for keycode 38.
    for (int code = 0; code < count && found == 0; ++code) {
        // The key's unshifted symbol: the letters' keys hold the small letter there.
        if (symbols[code * perCode] == keysym)
            found = static_cast<uint8_t>(first + code);
    }
    std::free(reply);
    return found;
}

// Only queues the event; the caller flushes once its whole sequence is queued, which keeps the
// order of press and release.
void XWindowWatch::SendInput(uint32_t window, uint8_t type, uint8_t detail, uint16_t state, const QPoint& at,
                             const QPoint& root)
{
    // Key, button and motion events share one layout.
    xcb_key_press_event_t input;
    std::memset(&input, 0, sizeof input);
    input.response_type = type;
    input.detail = detail;
    input.time = XCB_CURRENT_TIME;
    input.root = root_;
    input.event = window;
    input.root_x = static_cast<int16_t>(root.x());
    input.root_y = static_cast<int16_t>(root.y());
    input.event_x = static_cast<int16_t>(at.x());
    input.event_y = static_cast<int16_t>(at.y());
    input.state = state;
    input.same_screen = 1;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&input));
}

bool XWindowWatch::Key(uint32_t window, uint32_t keysym, uint16_t state)
{
    if (connection_ == nullptr)
        return false;
    const uint8_t code = KeycodeOf(keysym);
    if (code == 0)
        return false;
    SendInput(window, XCB_KEY_PRESS, code, state, QPoint(), QPoint());
    SendInput(window, XCB_KEY_RELEASE, code, state, QPoint(), QPoint());
    xcb_flush(connection_);
    return true;
}

// Letters are lowered because KeycodeOf matches unshifted symbols only, so "Ab1" arrives as a, b,
// 1. It stops at the first character without a key, with the ones before it already sent.
bool XWindowWatch::Type(uint32_t window, const QString& text)
{
    for (const QChar c : text) {
        if (!Key(window, c.toLower().unicode()))
            return false;
    }
    return true;
}

// Buttons outside 1 to 5 are ignored, since the state mask has bits for those five only.
void XWindowWatch::Click(uint32_t window, const QPoint& at, const QPoint& root, uint8_t button,
                         uint16_t state)
{
    if (connection_ == nullptr || button < 1 || button > 5)
        return;
    // The pointer arrives first, then the button goes down and up; the release reports it held.
    const auto held = static_cast<uint16_t>(state | (XCB_BUTTON_MASK_1 << (button - 1)));
    SendInput(window, XCB_MOTION_NOTIFY, 0, state, at, root);
    SendInput(window, XCB_BUTTON_PRESS, button, state, at, root);
    SendInput(window, XCB_BUTTON_RELEASE, button, held, at, root);
    xcb_flush(connection_);
}

}  // namespace apptest
