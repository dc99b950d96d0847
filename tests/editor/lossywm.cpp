// A window manager that loses the first request of each window to be shown, as one that is still
// starting may, and grants every later one. It closes a window as asked by wmctrl -c. It prints
// "ready" once it is the display's window manager.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>

namespace {

// Interns the name and waits for the server's reply, one round trip for each call. The length is
// passed along, so name needs no closing NUL. The 0 has the server create an atom that does not
// exist yet. Without a reply the result is XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t *connection, std::string_view name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.data()), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

// Grants a window's own request for its place, size and stacking, values in the order X gives them.
void configure(xcb_connection_t *connection, const xcb_configure_request_event_t &request)
{
    // One slot for each of the seven bits tested below. The server reads one value per set bit,
    // lowest bit first, so the tests must stay in this order: a mask of width and height alone
    // puts the width in values[0] and the height in values[1].
    uint32_t values[7];
    int count = 0;
    const uint16_t mask = request.value_mask;
    if (mask & XCB_CONFIG_WINDOW_X)
        values[count++] = uint32_t(request.x);
    if (mask & XCB_CONFIG_WINDOW_Y)
        values[count++] = uint32_t(request.y);
    if (mask & XCB_CONFIG_WINDOW_WIDTH)
        values[count++] = request.width;
    if (mask & XCB_CONFIG_WINDOW_HEIGHT)
        values[count++] = request.height;
    if (mask & XCB_CONFIG_WINDOW_BORDER_WIDTH)
        values[count++] = request.border_width;
    if (mask & XCB_CONFIG_WINDOW_SIBLING)
        values[count++] = request.sibling;
    if (mask & XCB_CONFIG_WINDOW_STACK_MODE)
        values[count++] = request.stack_mode;
    xcb_configure_window(connection, request.window, mask, values);
}

// Passes a close request on in the form a client that follows WM_PROTOCOLS expects, so the program
// can still ask its question before it closes.
void askclose(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t protocols, xcb_atom_t deletewindow)
{
    xcb_client_message_event_t message;
    // The server takes a fixed 32 bytes, so the fields not set below must be zero and not stack
    // leftovers.
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = deletewindow;
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
}

}  // namespace

int main()
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 1;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // X lets one client at a time select substructure redirect on a root window. The checked
    // request waits for the server's verdict, so a second window manager gets an error and ends
    // with 1 before it prints anything.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    if (xcb_generic_error_t *error = xcb_request_check(
            connection, xcb_change_window_attributes_checked(connection, root, XCB_CW_EVENT_MASK, &mask))) {
        std::free(error);
        return 1;
    }
    const xcb_atom_t closewindow = atom(connection, "_NET_CLOSE_WINDOW");
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deletewindow = atom(connection, "WM_DELETE_WINDOW");
    std::puts("ready");
    // Standard output to a pipe is buffered in full, so without the flush a waiting reader would
    // not see the line.
    std::fflush(stdout);

    std::set<xcb_window_t> asked;
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        // The top bit marks an event sent by another client, as the close request is, and is
        // masked off so that the type still matches.
        switch (event->response_type & ~0x80) {
        case XCB_MAP_REQUEST: {
            const xcb_window_t window = reinterpret_cast<xcb_map_request_event_t *>(event)->window;
            // The insert succeeds just for a window not seen before, and that request is dropped.
            if (!asked.insert(window).second)
                xcb_map_window(connection, window);
            break;
        }
        case XCB_CONFIGURE_REQUEST:
            configure(connection, *reinterpret_cast<xcb_configure_request_event_t *>(event));
            break;
        case XCB_CLIENT_MESSAGE: {
            const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
            if (message->type == closewindow)
                askclose(connection, message->window, protocols, deletewindow);
            break;
        }
        default: break;
        }
        // Requests wait in a buffer, and waiting for the next event does not send them.
        xcb_flush(connection);
        std::free(event);
    }
    return 0;
}
