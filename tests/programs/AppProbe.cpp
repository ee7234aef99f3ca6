// A stand-in for a user's application, launched through a desktop entry. It notes its process identifier, its
// arguments and the launcher's variables in "<NOOKERY_APP_PROBE_DIR>/<pid>.launched" (one line each), opens a
// window on the X display, and when asked to close it notes "<pid>.closed" and ends, unless its first argument is
// "--refuse", which keeps the window (as an app with unsaved work whose user cancels). With "--no-pid" its window
// does not name its process (_NET_WM_PID), as those of most toolkits but GTK and Qt; with "--no-window" it shows
// none (as an app whose windows are all on Wayland) and runs until it is ended.
#include <QApplication>
#include <QCloseEvent>
#include <QWidget>

#include <xcb/xcb.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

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

// Takes _NET_WM_PID off the window Qt made, and waits until the server has done it.
void forgetProcessOfWindow(QWidget& window) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    const char* name = "_NET_WM_PID";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    if (!atom) return;
    xcb_delete_property(connection, static_cast<xcb_window_t>(window.winId()), atom->atom);
    std::free(atom);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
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
        if (probeHasArgument(argc, argv, "--no-pid")) forgetProcessOfWindow(window);
    }
    // Noted complete only once the window is up, so the test can ask it to close right away.
    std::rename(noteFile(".launched.part").c_str(), noteFile(".launched").c_str());
    return app.exec();
}
