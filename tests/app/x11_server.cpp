#include "x11_title.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace orvu::app::test {

namespace {

struct Disconnect {
    void operator()(xcb_connection_t* connection) const noexcept { xcb_disconnect(connection); }
};
struct FreeReply {
    void operator()(void* reply) const noexcept { std::free(reply); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;
template <typename Reply>
using ReplyOf = std::unique_ptr<Reply, FreeReply>;

xcb_atom_t atom(xcb_connection_t* connection, std::string_view name) {
    const ReplyOf<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.data()),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

QString x11_window_title(unsigned long window) {
    const Connection connection(xcb_connect(nullptr, nullptr));
    if (!connection || xcb_connection_has_error(connection.get())) return {};
    const xcb_atom_t name = atom(connection.get(), "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(connection.get(), "UTF8_STRING");
    const ReplyOf<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection.get(),
        xcb_get_property(connection.get(), 0, static_cast<xcb_window_t>(window), name, utf8, 0,
                         4096),
        nullptr));
    if (!reply || reply->type != utf8) return {};
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
}

}  // namespace orvu::app::test
