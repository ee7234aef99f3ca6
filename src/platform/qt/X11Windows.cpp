/*
 * Talks to the X server over Qt's own connection and follows who owns the selections that window
 * and compositing managers hold. The functions in x11 look the connection up on each call and give
 * up quietly without one; those that change something end with a flush, while those that ask wait
 * for the reply, which sends the queued requests too. For the two watches, watchSelection builds a
 * SelectionOwnerFilter and installs it on the application; its callback turns owner changes into
 * signals, and the watch's destructor takes the filter out again.
 */
#include "platform/qt/X11Windows.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nookery {

namespace {

// Null off X11 and before the application exists, which callers take as the sign to do nothing.
// The connection stays Qt's: it must not be closed here.
xcb_connection_t* qtConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Waits for a round trip to the server. The 0 lets the server create a name it does not know yet,
// so XCB_ATOM_NONE here means that the request failed, not that the atom is missing.
xcb_atom_t internAtom(xcb_connection_t* connection, const std::string& name) {
    auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Every value of a window's 32-bit property of the given type (atoms, windows); none when it has no such property.
std::vector<uint32_t> propertyValues(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                     xcb_atom_t type) {
    std::vector<uint32_t> out;
    // xcb allocates replies with malloc, hence std::free as the deleter rather than delete.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr),
        &std::free);
    // A property of another type or of none comes back with a format other than 32, and its bytes
    // must not be read as 32-bit values. The length is in bytes: 12 bytes make 3 values.
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        out.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }
    return out;
}

// The number of the X screen the program's windows go to (the one $DISPLAY names, as for Qt) and its root.
int screenNumber() {
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    // A null name makes xcb read $DISPLAY: ":1.2" gives screen 2, and ":0" screen 0. The host
    // string is allocated by a successful parse and is the caller's to free.
    if (!xcb_parse_display(nullptr, &host, &display, &screen)) return 0;
    std::free(host);
    return screen;
}

// Walks the screens in the order of the connection's setup data, where the position is the
// screen's number. A number past the last screen gives XCB_WINDOW_NONE.
xcb_window_t rootWindow(xcb_connection_t* connection, int screen) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem > 0; xcb_screen_next(&it), ++i)
        if (i == screen) return it.data->root;
    return XCB_WINDOW_NONE;
}

}  // namespace

namespace x11 {

void askFloatingStatesBeforeMapping(QWindow* window) {
    xcb_connection_t* connection = qtConnection();
    if (!connection || !window) return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    if (state == XCB_ATOM_NONE) return;
    // What the window holds already (from an earlier showing) stays, and nothing is listed twice.
    std::vector<xcb_atom_t> states = propertyValues(connection, id, state, XCB_ATOM_ATOM);
    for (const char* name : {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        const xcb_atom_t atom = internAtom(connection, name);
        if (atom != XCB_ATOM_NONE && std::find(states.begin(), states.end(), atom) == states.end()) states.push_back(atom);
    }
    // Replacing is right because the list already contains what was read from the window. If it
    // held only the sticky state, the two others are added and three atoms are written; a second
    // call writes the same three.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, uint32_t(states.size()),
                        states.data());
    xcb_flush(connection);
}

// Finds the screen's entry in the setup data, asks the server which visual the window really has,
// and changes the colormap only when that is the root's visual. A colormap belongs to one visual,
// and the server refuses it with an error for a window of another.
void useScreenColormap(QWindow* window) {
    xcb_connection_t* connection = qtConnection();
    if (!connection || !window) return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_screen_t* screen = nullptr;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem > 0; xcb_screen_next(&it), ++i)
        if (i == screenNumber()) screen = it.data;
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr), &std::free);
    if (!screen || !attributes || attributes->visual != screen->root_visual) return;
    const uint32_t colormap = screen->default_colormap;
    xcb_change_window_attributes(connection, id, XCB_CW_COLORMAP, &colormap);
    xcb_flush(connection);
}

void askAllWorkspaces(QWindow* window) {
    xcb_connection_t* connection = qtConnection();
    if (!connection || !window) return;
    const xcb_window_t root = rootWindow(connection, screenNumber());
    const xcb_atom_t desktop = internAtom(connection, "_NET_WM_DESKTOP");
    if (root == XCB_WINDOW_NONE || desktop == XCB_ATOM_NONE) return;
    // Zeroed first, so that the data words not set below are sent as 0.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window->winId());
    message.type = desktop;
    message.data.data32[0] = 0xFFFFFFFFu;  // every desktop
    message.data.data32[1] = 1;            // asked by an ordinary application
    // The request goes to the root window with the substructure masks because the window manager
    // selects those there; sent to the window itself, it would come back to this program.
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

bool isMapNotify(const QByteArray& eventType, const void* message, const QWindow* window) {
    if (eventType != "xcb_generic_event_t" || !window) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit of the type only marks an event sent by a client through SendEvent, so it is
    // masked off before comparing.
    if ((event->response_type & 0x7F) != XCB_MAP_NOTIFY) return false;
    return reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == static_cast<xcb_window_t>(window->winId());
}

void mapAgainIfUnmapped(QWindow* window) {
    xcb_connection_t* connection = qtConnection();
    // The handle is tested before winId() is called, as winId() would create a native window where
    // there is none.
    if (!connection || !window || !window->handle()) return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr), &std::free);
    // Only the unmapped state counts. A window that is mapped but has an unmapped ancestor is
    // reported as unviewable and is left alone.
    if (!attributes || attributes->map_state != XCB_MAP_STATE_UNMAPPED) return;
    xcb_map_window(connection, id);
    xcb_flush(connection);
}

// xcb keeps requests in a buffer until it fills, a reply is waited for or it is flushed.
void flush() {
    if (xcb_connection_t* connection = qtConnection()) xcb_flush(connection);
}

// The server handles one connection's requests in order, so the answer reflects what was sent
// before. A failed query gives none as well, which callers must keep apart from "no button down".
std::optional<bool> mouseButtonDown() {
    xcb_connection_t* connection = qtConnection();
    if (!connection) return std::nullopt;
    const xcb_window_t root = rootWindow(connection, screenNumber());
    auto* reply = xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr);
    if (!reply) return std::nullopt;
    const uint16_t buttons = XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3 | XCB_BUTTON_MASK_4 | XCB_BUTTON_MASK_5;
    // The mask carries the modifier keys too: with Shift held and no button pressed it is 1, which
    // the button bits (0x1F00) reduce to 0.
    const bool down = (reply->mask & buttons) != 0;
    std::free(reply);
    return down;
}

QRect panelAt(const QPoint& at) {
    xcb_connection_t* connection = qtConnection();
    return connection ? panelAt(connection, at) : QRect();
}

// Goes through the windows in the window manager's client list, keeps those that have the dock
// type among their types, and returns the first whose rectangle holds the point. Each candidate
// costs several round trips, so this is no call for a tight loop.
QRect panelAt(xcb_connection_t* connection, const QPoint& at) {
    auto values = [connection](xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
        return propertyValues(connection, window, property, type);
    };
    const xcb_atom_t clientList = internAtom(connection, "_NET_CLIENT_LIST"),
                     windowType = internAtom(connection, "_NET_WM_WINDOW_TYPE"),
                     dock = internAtom(connection, "_NET_WM_WINDOW_TYPE_DOCK");
    const xcb_window_t root = rootWindow(connection, screenNumber());
    if (clientList == XCB_ATOM_NONE || windowType == XCB_ATOM_NONE || dock == XCB_ATOM_NONE || root == XCB_WINDOW_NONE)
        return {};
    // The window manager may frame a panel: its place on the screen is asked of the server for the panel itself.
    for (const uint32_t window : values(root, clientList, XCB_ATOM_WINDOW)) {
        const auto types = values(window, windowType, XCB_ATOM_ATOM);
        if (std::find(types.begin(), types.end(), dock) == types.end()) continue;
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
        // The geometry's own x and y are relative to the parent, which may be a frame; translating
        // the panel's corner (0, 0) to the root gives its place on the screen.
        std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> origin(
            xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr),
            &std::free);
        // A listed window may be destroyed between the list's reading and these requests; it then
        // has no reply and is passed over.
        if (!geometry || !origin) continue;
        const QRect panel(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        if (panel.contains(at)) return panel;
    }
    return {};
}

}  // namespace x11

// ---- Selection owners --------------------------------------------------------------------------------------

// Follows the owner of one selection of the program's screen through the XFixes events of the selection, which
// arrive on Qt's connection, and tells each change of owner (a new owner, or none) to `changed`.
class SelectionOwnerFilter : public QAbstractNativeEventFilter {
public:
    // Prepares in order: the selection's atom, its present owner, then the XFixes subscription. An
    // early return leaves watching() false, and the filter must then not be installed, as its
    // event number was never set.
    SelectionOwnerFilter(xcb_connection_t* connection, const std::string& selectionPrefix,
                         std::function<void(bool owned)> changed)
        : changed_(std::move(changed)) {
        const int screen = screenNumber();
        // Managers hold one selection per screen, so the number is part of the name:
        // "_NET_WM_CM_S" on screen 0 becomes "_NET_WM_CM_S0".
        selection_ = internAtom(connection, selectionPrefix + std::to_string(screen));
        const xcb_window_t root = rootWindow(connection, screen);
        if (selection_ == XCB_ATOM_NONE || root == XCB_WINDOW_NONE) return;
        auto* owner = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection_), nullptr);
        ownedAtStart_ = owner && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
        // The extension's version is agreed before its first request (a second agreement on the same connection
        // changes nothing).
        std::free(xcb_xfixes_query_version_reply(
            connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr));
        const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
        if (!xfixes || !xfixes->present) return;
        // The server assigns extensions their event numbers when it runs, so the number is
        // computed from the extension's first one.
        selectionNotify_ = uint8_t(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
        // The three events cover a new owner, the destruction of the owner's window and the end of
        // its connection. The last two matter for a manager that crashes without giving the
        // selection up.
        xcb_xfixes_select_selection_input(connection, root, selection_,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        xcb_flush(connection);
        watching_ = true;
    }
    bool watching() const { return watching_; }
    // Whether the selection had an owner when the filter was made; none when that could not be asked.
    std::optional<bool> ownedAtStart() const { return ownedAtStart_; }

    // Returns false even for the events it uses, so that Qt and other filters still receive them.
    // The selection is compared too, since both watches' filters see the same kind of event on one
    // connection.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != selectionNotify_) return false;
        const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
        if (notify->selection != selection_) return false;
        changed_(notify->owner != XCB_WINDOW_NONE);
        return false;
    }

private:
    std::function<void(bool owned)> changed_;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
    uint8_t selectionNotify_ = 0;
    std::optional<bool> ownedAtStart_;
    bool watching_ = false;
};

namespace {

// A filter for the selection, installed on the application when the server tells of its changes (with the XFixes
// extension); null off X11.
std::unique_ptr<SelectionOwnerFilter> watchSelection(const std::string& prefix, std::function<void(bool)> changed) {
    xcb_connection_t* connection = qtConnection();
    if (!connection) return nullptr;
    auto filter = std::make_unique<SelectionOwnerFilter>(connection, prefix, std::move(changed));
    if (filter->watching()) QCoreApplication::instance()->installNativeEventFilter(filter.get());
    // Returned even when it is not installed: without XFixes the owner at the start is still
    // known, only later changes are not.
    return filter;
}

// The filter is removed before it is destroyed, so that the application never calls a dead one.
// The watches are children of the application and may be destroyed while it goes down, when
// instance() can be null.
void unwatchSelection(std::unique_ptr<SelectionOwnerFilter>& filter) {
    if (!filter) return;
    if (auto* application = QCoreApplication::instance()) application->removeNativeEventFilter(filter.get());
    filter.reset();
}

}  // namespace

// ---- CompositingWatch --------------------------------------------------------------------------------------

CompositingWatch& CompositingWatch::instance() {
    // The QPointer becomes null when the application deletes its child, so a later application
    // gets a new watch instead of a dangling one.
    static QPointer<CompositingWatch> watch;
    if (!watch) watch = new CompositingWatch;
    return *watch;
}

CompositingWatch::CompositingWatch() : QObject(QCoreApplication::instance()) {
    filter_ = watchSelection("_NET_WM_CM_S", [this](bool owned) {
        // One compositing manager replacing another reports an owner again; the state is unchanged
        // and no signal is sent.
        if (owned == active_) return;
        active_ = owned;
        emit activeChanged(owned);
    });
    // Off X11 there is no filter, and active_ keeps its initial true.
    if (filter_) active_ = filter_->ownedAtStart().value_or(active_);
}

CompositingWatch::~CompositingWatch() { unwatchSelection(filter_); }

// ---- WindowManagerWatch ------------------------------------------------------------------------------------

WindowManagerWatch& WindowManagerWatch::instance() {
    static QPointer<WindowManagerWatch> watch;
    if (!watch) watch = new WindowManagerWatch;
    return *watch;
}

WindowManagerWatch::WindowManagerWatch() : QObject(QCoreApplication::instance()) {
    // The owned flag is ignored on purpose: a manager taking over directly from another leaves it
    // true, and that change has to be told as well.
    filter_ = watchSelection("WM_S", [this](bool) { emit changed(); });
}

WindowManagerWatch::~WindowManagerWatch() { unwatchSelection(filter_); }

}  // namespace nookery
