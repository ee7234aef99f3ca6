#include "platform/linux/desktop/XcbSessionWindows.h"

#include <xcb/res.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace nookery {

struct XcbSessionWindows::Atoms {
    xcb_atom_t clientList = XCB_ATOM_NONE;
    xcb_atom_t wmPid = XCB_ATOM_NONE;
    xcb_atom_t supported = XCB_ATOM_NONE;
    xcb_atom_t closeWindow = XCB_ATOM_NONE;
    xcb_atom_t protocols = XCB_ATOM_NONE;
    xcb_atom_t deleteWindow = XCB_ATOM_NONE;
    // Whether the server names a local client's process (X-Resource 1.2).
    bool clientIds = false;
};

namespace {

xcb_atom_t internSessionAtom(xcb_connection_t* connection, const char* name) {
    auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

xcb_get_property_cookie_t requestProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                          xcb_atom_t type) {
    return xcb_get_property(connection, 0, window, property, type, 0, 1 << 14);
}

// The bytes of the property asked for with `cookie`, or nothing when the window has none of that type (up to 64 KiB
// of 32-bit items).
std::string propertyBytes(xcb_connection_t* connection, xcb_get_property_cookie_t cookie, xcb_atom_t type) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (!reply) return {};
    std::string bytes;
    if (reply->type == type && reply->format != 0) {
        const int length = xcb_get_property_value_length(reply);
        bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)), static_cast<std::size_t>(length));
    }
    std::free(reply);
    return bytes;
}

std::vector<std::uint32_t> propertyItems(const std::string& bytes) {
    std::vector<std::uint32_t> items(bytes.size() / 4);
    if (!items.empty()) std::memcpy(items.data(), bytes.data(), items.size() * 4);
    return items;
}

std::vector<std::uint32_t> windowItems(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                       xcb_atom_t type) {
    return propertyItems(propertyBytes(connection, requestProperty(connection, window, property, type), type));
}

// Whether the server answers X-Resource 1.2 (QueryClientIds), which names the process of a local client.
bool hasClientIds(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_res_id);
    if (!extension || !extension->present) return false;
    xcb_res_query_version_reply_t* version =
        xcb_res_query_version_reply(connection, xcb_res_query_version(connection, 1, 2), nullptr);
    if (!version) return false;
    const bool recent = version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2);
    std::free(version);
    return recent;
}

// The processes of the local clients that created the windows, as the X server knows them; 0 where it does not
// (a client on another machine, or a window that is gone).
std::vector<pid_t> clientProcesses(xcb_connection_t* connection, const std::vector<std::uint32_t>& windows) {
    std::vector<xcb_res_query_client_ids_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (const std::uint32_t window : windows) {
        const xcb_res_client_id_spec_t wanted{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        cookies.push_back(xcb_res_query_client_ids(connection, 1, &wanted));
    }
    std::vector<pid_t> processes;
    processes.reserve(windows.size());
    for (const auto& cookie : cookies) {
        pid_t pid = 0;
        xcb_res_query_client_ids_reply_t* reply = xcb_res_query_client_ids_reply(connection, cookie, nullptr);
        if (reply) {
            for (auto ids = xcb_res_query_client_ids_ids_iterator(reply); ids.rem; xcb_res_client_id_value_next(&ids))
                if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && ids.data->length >= 4)
                    pid = static_cast<pid_t>(*xcb_res_client_id_value_value(ids.data));
            std::free(reply);
        }
        processes.push_back(pid);
    }
    return processes;
}

bool containsAtom(const std::vector<std::uint32_t>& items, xcb_atom_t atom) {
    return atom != XCB_ATOM_NONE && std::find(items.begin(), items.end(), atom) != items.end();
}

}  // namespace

std::shared_ptr<XcbSessionWindows> XcbSessionWindows::connect(const char* display) {
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection) xcb_disconnect(connection);
        return nullptr;
    }
    auto atoms = std::make_unique<Atoms>();
    atoms->clientList = internSessionAtom(connection, "_NET_CLIENT_LIST");
    atoms->wmPid = internSessionAtom(connection, "_NET_WM_PID");
    atoms->supported = internSessionAtom(connection, "_NET_SUPPORTED");
    atoms->closeWindow = internSessionAtom(connection, "_NET_CLOSE_WINDOW");
    atoms->protocols = internSessionAtom(connection, "WM_PROTOCOLS");
    atoms->deleteWindow = internSessionAtom(connection, "WM_DELETE_WINDOW");
    atoms->clientIds = hasClientIds(connection);
    return std::shared_ptr<XcbSessionWindows>(new XcbSessionWindows(connection, std::move(atoms)));
}

XcbSessionWindows::XcbSessionWindows(xcb_connection_t* connection, std::unique_ptr<Atoms> atoms)
    : connection_(connection), root_(xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root),
      atoms_(std::move(atoms)) {}

XcbSessionWindows::~XcbSessionWindows() { xcb_disconnect(connection_); }

std::vector<SessionWindows::Window> XcbSessionWindows::topLevelWindows() const {
    std::vector<std::uint32_t> ids = windowItems(connection_, root_, atoms_->clientList, XCB_ATOM_WINDOW);
    if (ids.empty()) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            ids.assign(children, children + xcb_query_tree_children_length(tree));
            std::free(tree);
        }
    }
    // Every window's properties are asked for at once and the answers read after: one wait for the server rather
    // than three for each window (a switch asks for the windows again for each app it quits).
    struct Asked {
        xcb_get_property_cookie_t wmClass, pid, protocols;
    };
    std::vector<Asked> asked;
    asked.reserve(ids.size());
    for (const std::uint32_t id : ids)
        asked.push_back({requestProperty(connection_, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING),
                         requestProperty(connection_, id, atoms_->wmPid, XCB_ATOM_CARDINAL),
                         requestProperty(connection_, id, atoms_->protocols, XCB_ATOM_ATOM)});
    std::vector<Window> windows;
    std::vector<pid_t> claimed;  // what each window's _NET_WM_PID says
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::uint32_t id = ids[i];
        const std::string wmClass = propertyBytes(connection_, asked[i].wmClass, XCB_ATOM_STRING);
        const auto pid = propertyItems(propertyBytes(connection_, asked[i].pid, XCB_ATOM_CARDINAL));
        const auto protocols = propertyItems(propertyBytes(connection_, asked[i].protocols, XCB_ATOM_ATOM));
        if (wmClass.empty() && pid.empty()) continue;  // not an application's window
        Window window;
        window.id = id;
        // WM_CLASS is two NUL-terminated texts: the instance name, then the class name.
        const auto split = wmClass.find('\0');
        window.instanceName = wmClass.substr(0, split);
        if (split != std::string::npos) {
            std::string rest = wmClass.substr(split + 1);
            window.className = rest.substr(0, rest.find('\0'));
        }
        window.takesCloseRequest = containsAtom(protocols, atoms_->deleteWindow);
        windows.push_back(std::move(window));
        claimed.push_back(pid.empty() ? 0 : static_cast<pid_t>(pid.front()));
    }
    // The owner is the process the server knows as the window's client: _NET_WM_PID is only what the client
    // claims (a sandboxed app names its own namespace's identifier, any client may name another's), and most
    // toolkits other than GTK and Qt (Xt, Tk, plain Xlib) never set it. It tells only where the server cannot (a
    // client on another machine, a server without X-Resource 1.2).
    std::vector<pid_t> known(windows.size(), 0);
    if (atoms_->clientIds) {
        std::vector<std::uint32_t> windowIds;
        for (const auto& window : windows) windowIds.push_back(window.id);
        known = clientProcesses(connection_, windowIds);
    }
    for (std::size_t i = 0; i < windows.size(); ++i) windows[i].processIdentifier = known[i] > 0 ? known[i] : claimed[i];
    return windows;
}

bool XcbSessionWindows::takesDeleteWindow(std::uint32_t window) const {
    return containsAtom(windowItems(connection_, window, atoms_->protocols, XCB_ATOM_ATOM), atoms_->deleteWindow);
}

bool XcbSessionWindows::requestClose(std::uint32_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    xcb_window_t destination = root_;
    std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    // A window manager asked to close a window that does not take WM_DELETE_WINDOW kills its client, unsaved work
    // and all: such a window is never asked.
    if (!takesDeleteWindow(window)) return false;
    if (containsAtom(windowItems(connection_, root_, atoms_->supported, XCB_ATOM_ATOM), atoms_->closeWindow)) {
        // To the window manager, which asks the application its own way: the time is unknown and the request
        // comes from a pager-like tool (source indication 2).
        message.type = atoms_->closeWindow;
        message.data.data32[0] = XCB_CURRENT_TIME;
        message.data.data32[1] = 2;
    } else {
        message.type = atoms_->protocols;
        message.data.data32[0] = atoms_->deleteWindow;
        message.data.data32[1] = XCB_CURRENT_TIME;
        destination = window;
        mask = XCB_EVENT_MASK_NO_EVENT;
    }
    auto cookie = xcb_send_event_checked(connection_, 0, destination, mask, reinterpret_cast<const char*>(&message));
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    if (error) {
        std::free(error);
        return false;
    }
    return true;
}

}  // namespace nookery
