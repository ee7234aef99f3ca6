// A stand-in for a user's application, launched through a desktop entry. It notes its process identifier, its
// arguments and the launcher's variables in "<NOOKERY_APP_PROBE_DIR>/<pid>.launched" (one line each), opens a
// window on the X display, and when asked to close it notes "<pid>.closed" and ends, unless its first argument is
// "--refuse", which keeps the window (as an app with unsaved work whose user cancels).
#include <QApplication>
#include <QCloseEvent>
#include <QWidget>

#include <unistd.h>

#include <cstdlib>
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
    window.show();
    app.processEvents();
    // Noted complete only once the window is up, so the test can ask it to close right away.
    std::rename(noteFile(".launched.part").c_str(), noteFile(".launched").c_str());
    return app.exec();
}
