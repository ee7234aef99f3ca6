// Builds the simulated Mac (under $XDG_DATA_HOME/nookery-host/) with the X11 key grabs of the display of $DISPLAY as
// its hot keys, and a context manager with two contexts, "Work" (⌘⌃1) and "Home" (⌘⌃2). It prints
//   "ready"                        once both contexts are made and their hot keys registered,
//   "pressed <key code>"           for each hot-key press the grabs deliver,
//   "active <name>"                each time the active context changes,
//   "log <category>: <message>"    for each log line of the hot keys,
// and runs until its standard input closes. The tests that start it press keys from outside.

#include "engine/ContextManager.h"
#include "foundation/Logger.h"
#include "foundation/Paths.h"
#include "platform/HotKeys.h"
#include "platform/linux/desktop/XcbHotKeys.h"
#include "platform/qt/QtExecutor.h"
#include "platform/sim/SimulatedHost.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

using namespace nookery;

void say(const std::string& line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// The X11 hot keys, reporting each press they deliver by the key code it was registered with.
class PressReporter final : public HotKeyPlatform {
public:
    explicit PressReporter(std::shared_ptr<HotKeyPlatform> platform) : platform_(std::move(platform)) {}

    OSStatus registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers, EventHotKeyID id,
                                 EventHotKeyRef& outRef) override {
        const OSStatus status = platform_->registerEventHotKey(keyCode, modifiers, id, outRef);
        if (status == hotkey_status::kNoErr) keyCodes_[id.id] = keyCode;
        return status;
    }
    OSStatus unregisterEventHotKey(EventHotKeyRef ref) override { return platform_->unregisterEventHotKey(ref); }
    OSStatus installEventHandler(EventHandler handler) override {
        return platform_->installEventHandler([this, handler = std::move(handler)](const HotKeyEvent& event) {
            if (event.hotKeyID) say("pressed " + std::to_string(keyCodes_[event.hotKeyID->id]));
            return handler(event);
        });
    }
    OSStatus getHotKeyID(const HotKeyEvent& event, EventHotKeyID& out) override {
        return platform_->getHotKeyID(event, out);
    }
    OSStatus callNextEventHandler(const HotKeyEvent& event) override { return platform_->callNextEventHandler(event); }

private:
    std::shared_ptr<HotKeyPlatform> platform_;
    std::map<std::uint32_t, std::uint32_t> keyCodes_;
};

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    xcb_connection_t* connection = XcbHotKeys::applicationConnection();
    const auto root = paths::hostRoot();
    if (!connection || !root) {
        say(connection ? "no host root" : "no X11 connection");
        return 2;
    }
    const std::uint64_t sink = LogStore::shared().addSink([](const LogEntry& entry) {
        if (entry.category == "HotKeyManager" || entry.category == "XcbHotKeys")
            say("log " + entry.category + ": " + entry.message);
    });

    auto executor = std::make_shared<QtExecutor>();
    auto host = makeSimulatedHost(*root, executor);
    host->hotKeys = std::make_shared<PressReporter>(std::make_shared<XcbHotKeys>(connection));
    auto manager = ContextManager::create(*host);

    Subscription loaded = manager->isLoaded.subscribeOn(executor->main(), [&manager](const bool& isLoaded) {
        if (!isLoaded || !manager->contexts->empty()) return;
        manager->createContext("Work", "briefcase");
        manager->createContext("Home", "house");
        say("ready");
    });
    Subscription active = manager->activeContextID.subscribeOn(executor->main(), [&manager](const auto& id) {
        if (auto context = manager->context(id)) say("active " + context->name);
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) QGuiApplication::quit();
    });
    const int result = app.exec();
    LogStore::shared().removeSink(sink);
    return result;
}
