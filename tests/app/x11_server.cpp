/*
 * Answers the window tests' questions about the X server through XCB, each public function opening
 * its own connection to $DISPLAY and closing it when the returned Connection goes out of scope.
 * The helpers in the unnamed namespace wrap the malloc'd XCB replies in ReplyOf so they are freed,
 * intern atoms by name, read properties and look up keycodes. Most reads are one request and its
 * reply. x11_wait_for_window_manager also subscribes to root-window property changes and polls the
 * socket between checks. x11_type_key queues XTEST key events, then waits on a round trip so they
 * have been handled before it returns.
 */
#include "x11_server.hpp"

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace orvu::app::test {

namespace {

struct Disconnect {
    void operator()(xcb_connection_t* connection) const noexcept { xcb_disconnect(connection); }
};
struct FreeReply {
    // XCB replies and events are allocated with malloc and belong to the caller, so they are
    // released with free rather than delete.
    void operator()(void* reply) const noexcept { std::free(reply); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;
template <typename Reply>
using ReplyOf = std::unique_ptr<Reply, FreeReply>;

// The display of $DISPLAY; null when there is none to reach.
Connection connect_to_display() {
    Connection connection(xcb_connect(nullptr, nullptr));
    // xcb_connect hands back a connection object even when it fails, flagged by
    // xcb_connection_has_error; resetting it here lets every caller test only for null.
    if (connection && xcb_connection_has_error(connection.get())) connection.reset();
    return connection;
}

xcb_window_t root_window(xcb_connection_t* connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

xcb_atom_t atom(xcb_connection_t* connection, std::string_view name) {
    // only_if_exists is 1, so a name the server has never interned gives XCB_ATOM_NONE instead of
    // creating the atom; a failed request also gives NONE.
    const ReplyOf<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.data()),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

ReplyOf<xcb_get_property_reply_t> property(xcb_connection_t* connection, xcb_window_t window,
                                           std::string_view name, xcb_atom_t type) {
    // Reads from offset 0 at most 4096 32-bit units, that is 16384 bytes, without deleting the
    // property; a longer value comes back cut short.
    return ReplyOf<xcb_get_property_reply_t>(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, atom(connection, name), type, 0, 4096),
        nullptr));
}

bool has_property(xcb_connection_t* connection, xcb_window_t window, std::string_view name,
                  xcb_atom_t type) {
    const auto reply = property(connection, window, name, type);
    // When the property exists with another type, the server answers with that type and no value,
    // so both the type and a non-zero length are checked.
    return reply && reply->type == type && xcb_get_property_value_length(reply.get()) > 0;
}

bool window_manager_holds_screen(xcb_connection_t* connection) {
    const xcb_window_t root = root_window(connection);
    // Both must be present; each has_property is its own round trip, which also sends any request
    // queued before it.
    return has_property(connection, root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW) &&
           has_property(connection, root, "_NET_SUPPORTED", XCB_ATOM_ATOM);
}

// Waits up to the time given for anything from the server; takes what came.
void await_events(xcb_connection_t* connection, std::chrono::milliseconds at_most) {
    // The poll result is not inspected: whether data arrived or the time ran out, the caller looks
    // at the properties again.
    pollfd server{xcb_get_file_descriptor(connection), POLLIN, 0};
    ::poll(&server, 1, static_cast<int>(at_most.count()));
    // Events are drained only so the next poll waits for new ones; each is freed when its ReplyOf
    // goes out of scope at the end of the iteration.
    while (const ReplyOf<xcb_generic_event_t> event{xcb_poll_for_event(connection)}) {
    }
}

xcb_keycode_t keycode_of(xcb_connection_t* connection, xcb_keysym_t keysym) {
    const xcb_setup_t& setup = *xcb_get_setup(connection);
    // The range is inclusive: with keycodes 8 to 255 this asks for 248 mappings at once.
    const int count = setup.max_keycode - setup.min_keycode + 1;
    const ReplyOf<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
        connection,
        xcb_get_keyboard_mapping(connection, setup.min_keycode, static_cast<uint8_t>(count)),
        nullptr));
    if (!map) return 0;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(map.get());
    for (int code = 0; code < count; ++code) {
        // The map holds keysyms_per_keycode entries per keycode; only the first of each is
        // compared, so a keysym found only in a later column gives 0.
        if (keysyms[code * map->keysyms_per_keycode] == keysym) {
            return static_cast<xcb_keycode_t>(setup.min_keycode + code);
        }
    }
    return 0;
}

void fake_key(xcb_connection_t* connection, uint8_t press_or_release, xcb_keycode_t code) {
    // XCB_CURRENT_TIME asks for no delay; the root window and coordinates are left as none and
    // zero.
    xcb_test_fake_input(connection, press_or_release, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

ReplyOf<xcb_get_input_focus_reply_t> input_focus(xcb_connection_t* connection) {
    return ReplyOf<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// A round trip: every request sent before it has been handled once it returns.
bool sync(xcb_connection_t* connection) {
    // GetInputFocus is used only for its reply; waiting for it flushes every queued request first.
    return input_focus(connection) != nullptr;
}

}  // namespace

QString x11_window_title(unsigned long window) {
    const Connection connection = connect_to_display();
    if (!connection) return {};
    // UTF8_STRING is interned first so the property is asked for with that type; a _NET_WM_NAME of
    // another type yields an empty title at the type check below.
    const xcb_atom_t utf8 = atom(connection.get(), "UTF8_STRING");
    const auto reply =
        property(connection.get(), static_cast<xcb_window_t>(window), "_NET_WM_NAME", utf8);
    if (!reply || reply->type != utf8) return {};
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
}

X11WindowState x11_window_state(unsigned long window) {
    const Connection connection = connect_to_display();
    if (!connection) return X11WindowState::none;
    const xcb_atom_t wm_state = atom(connection.get(), "WM_STATE");
    const auto reply =
        property(connection.get(), static_cast<xcb_window_t>(window), "WM_STATE", wm_state);
    // The length is in bytes, so 4 is the one 32-bit state word read below.
    if (!reply || reply->type != wm_state || xcb_get_property_value_length(reply.get()) < 4) {
        return X11WindowState::none;
    }
    switch (*static_cast<const uint32_t*>(xcb_get_property_value(reply.get()))) {
        case 1: return X11WindowState::normal;
        case 3: return X11WindowState::iconic;
        default: return X11WindowState::none;
    }
}

bool x11_window_manager_running() {
    const Connection connection = connect_to_display();
    return connection && window_manager_holds_screen(connection.get());
}

bool x11_wait_for_window_manager(const std::function<bool()>& gone, int timeout_ms) {
    const Connection connection = connect_to_display();
    if (!connection) return false;
    // Told of every change to the root window's properties from here on, so no
    // change between a look and the wait goes unnoticed.
    const uint32_t property_changes = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The event-mask request is only queued here; the first property query's round trip carries it
    // to the server ahead of that query.
    xcb_change_window_attributes(connection.get(), root_window(connection.get()), XCB_CW_EVENT_MASK,
                                 &property_changes);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!window_manager_holds_screen(connection.get())) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // gone() is asked before each wait, so a manager process that has exited ends the wait at
        // once rather than at the deadline.
        if (left.count() <= 0 || gone()) return false;
        // A bound on each wait, so that a manager that ends is noticed.
        await_events(connection.get(), std::min(left, std::chrono::milliseconds(100)));
    }
    return true;
}

X11Frame x11_frame(unsigned long window) {
    const Connection connection = connect_to_display();
    if (!connection) return {};
    xcb_connection_t* const c = connection.get();
    const auto id = static_cast<xcb_window_t>(window);
    const auto extents = property(c, id, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
    // The length is in bytes: 16 covers the four 32-bit sides read below.
    if (!extents || extents->type != XCB_ATOM_CARDINAL ||
        xcb_get_property_value_length(extents.get()) < 16) {
        return {};
    }
    const auto* sides = static_cast<const uint32_t*>(xcb_get_property_value(extents.get()));
    const ReplyOf<xcb_get_geometry_reply_t> size(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
    const ReplyOf<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, id, root_window(c), 0, 0), nullptr));
    if (!size || !at) return {};
    const QRect client(at->dst_x, at->dst_y, size->width, size->height);
    // sides[0] and sides[2] push the left and top edges out, sides[1] and sides[3] the right and
    // bottom. Example: a client at 100,50 sized 640x480 with sides 1,1,20,1 gives outer at 99,30
    // sized 642x501.
    return {client.adjusted(-static_cast<int>(sides[0]), -static_cast<int>(sides[2]),
                            static_cast<int>(sides[1]), static_cast<int>(sides[3])),
            client};
}

QRect x11_screen_geometry() {
    const Connection connection = connect_to_display();
    if (!connection) return {};
    const xcb_screen_t& screen = *xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
    return {0, 0, screen.width_in_pixels, screen.height_in_pixels};
}

unsigned long x11_input_focus() {
    const Connection connection = connect_to_display();
    if (!connection) return 0;
    const auto focus = input_focus(connection.get());
    // A failed request gives 0, the same as a focus of None.
    return focus ? focus->focus : 0;
}

bool x11_type_key(X11Key key, bool with_shift) {
    const Connection connection = connect_to_display();
    if (!connection) return false;
    const xcb_keycode_t code = keycode_of(connection.get(), static_cast<xcb_keysym_t>(key));
    const xcb_keycode_t shift = keycode_of(connection.get(), 0xffe1);  // Shift_L
    // Shift_L is looked up even when it is not needed; its absence only matters when with_shift is
    // set.
    if (code == 0 || (with_shift && shift == 0)) return false;
    // Shift goes down before the key and up after it, so the server sees the key while Shift is
    // held.
    if (with_shift) fake_key(connection.get(), XCB_KEY_PRESS, shift);
    fake_key(connection.get(), XCB_KEY_PRESS, code);
    fake_key(connection.get(), XCB_KEY_RELEASE, code);
    if (with_shift) fake_key(connection.get(), XCB_KEY_RELEASE, shift);
    // The fake-input requests are only queued; the round trip sends them and reports whether the
    // server answered.
    return sync(connection.get());
}

}  // namespace orvu::app::test
