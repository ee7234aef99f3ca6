// A stand-in for a user's application, launched through a desktop entry. It notes its process identifier, its
// arguments and the launcher's variables in "<NOOKERY_APP_PROBE_DIR>/<pid>.launched" (one line each), opens a
// window on the X display, and when asked to close it notes "<pid>.closed" and ends, unless its first argument is
// "--refuse", which keeps the window (as an app with unsaved work whose user cancels). With "--no-pid" its window
// does not name its process (_NET_WM_PID), as those of most toolkits but GTK and Qt; with "--claim-pid=N" it names
// process N instead (as a sandboxed app names the identifier of its own namespace); with "--no-delete" its window
// does not take WM_DELETE_WINDOW (as a plain Xlib program's), so that a window manager asked to close it kills the
// client; with "--no-window" it shows none (as an app whose windows are all on Wayland) and runs until it is ended;
// with "--open-later=PROGRAM", once its window is up, it starts PROGRAM with the argument "opened-by-app" as a plain
// child in its own environment (as an app opens a link in the browser).
// Qt's own "-display :N" puts its window on another display than DISPLAY names.
#include <QApplication>
#include <QCloseEvent>
#include <QWidget>

#include <xcb/xcb.h>

#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string noteFile(const char* suffix) {
    const char* dir = std::getenv("NOOKERY_APP_PROBE_DIR");
    return std::string(dir ? dir : "/tmp") + "/" + std::to_string(::getpid()) + suffix;
}

class ProbeWindow final : public QWidget {
public:
    explicit ProbeWindow(bool refuse) : refuse_(refuse) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        if (refuse_) {
            std::ofstream(noteFile(".refused"), std::ios::app) << "refused\n";
            event->ignore();
            return;
        }
        std::ofstream(noteFile(".closed")) << "closed\n";
        event->accept();
    }

private:
    bool refuse_;
};

bool probeHasArgument(int argc, char** argv, const char* wanted) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == wanted) return true;
    return false;
}

// The value of an argument "--name=value"; empty when not given.
std::string probeArgumentValue(int argc, char** argv, const std::string& name) {
    const std::string prefix = name + "=";
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).starts_with(prefix)) return std::string(argv[i]).substr(prefix.size());
    return {};
}

xcb_connection_t* probeConnection() { return qApp->nativeInterface<QNativeInterface::QX11Application>()->connection(); }

xcb_atom_t probeAtom(const char* name) {
    xcb_connection_t* connection = probeConnection();
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// Waits until the server has done what was sent before.
void probeRoundTrip() {
    xcb_connection_t* connection = probeConnection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Takes _NET_WM_PID off the window Qt made, or makes it name `claimed`.
void setProcessOfWindow(QWidget& window, std::optional<std::uint32_t> claimed) {
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t pid = probeAtom("_NET_WM_PID");
    if (claimed) xcb_change_property(probeConnection(), XCB_PROP_MODE_REPLACE, id, pid, XCB_ATOM_CARDINAL, 32, 1, &*claimed);
    else xcb_delete_property(probeConnection(), id, pid);
    probeRoundTrip();
}

// Takes WM_DELETE_WINDOW out of the protocols the window Qt made takes part in.
void refuseDeleteWindow(QWidget& window) {
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t protocols = probeAtom("WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = probeAtom("WM_DELETE_WINDOW");
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        probeConnection(), xcb_get_property(probeConnection(), 0, id, protocols, XCB_ATOM_ATOM, 0, 64), nullptr);
    std::vector<xcb_atom_t> kept;
    if (reply) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            if (atoms[i] != deleteWindow) kept.push_back(atoms[i]);
        std::free(reply);
    }
    xcb_change_property(probeConnection(), XCB_PROP_MODE_REPLACE, id, protocols, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(kept.size()), kept.data());
    probeRoundTrip();
}

}  // namespace

int main(int argc, char** argv) {
    {
        std::ofstream note(noteFile(".launched.part"));
        for (int i = 1; i < argc; ++i) note << "arg:" << argv[i] << "\n";
        for (const char* name : {"GIO_LAUNCHED_DESKTOP_FILE", "GIO_LAUNCHED_DESKTOP_FILE_PID"}) {
            const char* value = std::getenv(name);
            note << name << "=" << (value ? value : "") << "\n";
        }
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    ProbeWindow window(argc > 1 && std::string(argv[1]) == "--refuse");
    window.setWindowTitle(QStringLiteral("Probe"));
    window.resize(200, 100);
    if (!probeHasArgument(argc, argv, "--no-window")) {
        window.show();
        app.processEvents();
        if (probeHasArgument(argc, argv, "--no-pid")) setProcessOfWindow(window, std::nullopt);
        if (const std::string claimed = probeArgumentValue(argc, argv, "--claim-pid"); !claimed.empty())
            setProcessOfWindow(window, static_cast<std::uint32_t>(std::stoul(claimed)));
        if (probeHasArgument(argc, argv, "--no-delete")) refuseDeleteWindow(window);
    }
    if (const std::string program = probeArgumentValue(argc, argv, "--open-later"); !program.empty()) {
        std::string argument = "opened-by-app";
        char* arguments[] = {const_cast<char*>(program.c_str()), argument.data(), nullptr};
        pid_t child = 0;
        if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environ) != 0) return 2;
    }
    // Noted complete only once the window is up, so the test can ask it to close right away.
    std::rename(noteFile(".launched.part").c_str(), noteFile(".launched").c_str());
    return app.exec();
}
