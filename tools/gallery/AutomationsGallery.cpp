// The Automations tab's pages of the gallery: the introduction of a context without rules, and the rule cards
// (a time rule, a Wi-Fi rule, a compound rule, a conflict) with the time popover, the network menu and the add
// menus drawn open over them, from a loaded context manager on the simulated host (in a temporary home).
#include "design/Color.h"
#include "editor/ContextEditorWindow.h"
#include "engine/ContextManager.h"
#include "platform/ApplicationEvents.h"
#include "platform/Host.h"
#include "platform/Location.h"
#include "foundation/Paths.h"
#include "platform/sim/SimCloudContainer.h"
#include "platform/sim/SimComputerName.h"
#include "platform/sim/SimDesktopPictures.h"
#include "platform/sim/SimDisplays.h"
#include "platform/sim/SimDock.h"
#include "platform/sim/SimLocation.h"
#include "platform/sim/SimPlatformIdentity.h"
#include "platform/sim/SimProcessPort.h"
#include "platform/sim/SimUserNotificationCenter.h"
#include "platform/sim/SimWiFi.h"
#include "platform/sim/SimWiFiNetworkList.h"
#include "platform/sim/SimWorkspace.h"
#include "platform/sim/VirtualExecutor.h"
#include "tabs/AutomationRuleRow.h"
#include "tabs/AutomationsSettingsTab.h"
#include "tabs/ConditionChip.h"
#include "tabs/TimeRuleChip.h"
#include "tabs/WiFiNetworkCache.h"
#include "tabs/WiFiPicker.h"

#include "platform/sim/SimulatedHost.h"
#include "GallerySupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

using namespace nookery;

namespace {

// Saves pictures of the Automations tab in its states, first alone on a plain page and finally
// inside the editor window. The contexts come from a JSON data file written into a temporary home,
// which the manager loads, so the environment must be set before the host is made and the file
// written before the manager. Settling runs the virtual executor and Qt's events together for a
// stretch of real time, and is needed after a change before drawing. Open popups are windows of
// their own, so they are painted onto the page's picture separately.
struct AutomationsHost {
    std::shared_ptr<VirtualExecutor> executor = std::make_shared<VirtualExecutor>();
    std::shared_ptr<Host> owned = makeSimulatedHost(*paths::hostRoot(), executor);
    // The order of these members matters: the host is built from the executor, and this reference
    // and the two casts below read the host.
    Host& host = *owned;
    std::shared_ptr<SimWiFiClient> wifi = std::dynamic_pointer_cast<SimWiFiClient>(host.wifiClient);
    std::shared_ptr<SimWiFiNetworkList> networks = std::dynamic_pointer_cast<SimWiFiNetworkList>(host.wifiNetworks);

    AutomationsHost() {
        std::dynamic_pointer_cast<SimDisplays>(host.displays)
            ->setScreens({{"eDP-1", "Built-in Retina Display", {0, 0, 1512, 982}}});
        std::dynamic_pointer_cast<SimLocationService>(host.locationService)
            ->setAuthorizationStatus(location_status::kAuthorized);
    }

    // Loops for the whole time even when nothing is pending, because Qt timers and animations
    // follow the real clock and a single drain would not let them finish.
    void settle(int milliseconds = 150) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < milliseconds) {
            executor->runUntilIdle();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }
};

// Gives the same id for the same number, so the page can find a context again by its number. For 1
// the first group is 104729 in hexadecimal: 00019919-0000-4000-8000-000000000001. The text has 36
// characters, and the buffer one more for the terminator.
std::string automationsUUID(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012X", n * 104729, n);
    return text;
}

// The days are passed as a finished JSON array, such as [2,3]. A null pointer leaves the key out
// altogether, which is not the same as an empty array.
std::string timeJSON(int n, const char* at, const char* days) {
    return R"({"time":{"_0":{"id":")" + automationsUUID(n) + R"(","time":")" + at + "\"" +
           (days ? std::string(R"(,"days":)") + days : "") + "}}}";
}
// The name goes in unescaped, so it must not contain a quotation mark or a backslash.
std::string wifiJSON(int n, const char* ssid) {
    return R"({"wifi":{"_0":{"id":")" + automationsUUID(n) + R"(","ssid":")" + ssid + "\"}}}";
}
// The conditions arrive already joined by commas. Two of them in one call make a compound rule, as
// in rule 30 below.
std::string ruleJSON(int n, const std::string& conditions) {
    return R"({"id":")" + automationsUUID(n) + R"(","predicates":[)" + conditions + "]}";
}
// The extra text is put straight after the rules' closing bracket, so it has to bring its own
// leading comma. Empty rules give an empty array.
std::string automationsContextJSON(int n, const char* name, const std::string& rules, const char* extra = "") {
    return R"({"id":")" + automationsUUID(n) + R"(","name":")" + name + R"(","icon":"briefcase","automationRules":[)" + rules +
           "]" + extra + "}";
}

// The tab on the window ground, as wide as the editor's detail column.
struct TabPage {
    // Owns the tab as its Qt parent, so the plain pointer below is valid as long as this struct
    // and is not deleted by hand.
    QWidget page;
    AutomationsSettingsTab* tab;

    TabPage(std::shared_ptr<ContextManager> manager, const ContextProfile& context) {
        page.setAutoFillBackground(true);
        QPalette palette = page.palette();
        palette.setColor(QPalette::Window, Color::bg0());
        page.setPalette(palette);
        auto* column = new QVBoxLayout(&page);
        column->setContentsMargins(24, 24, 24, 24);
        tab = new AutomationsSettingsTab(std::move(manager), context, {}, &page);
        column->addWidget(tab);
        // The width is fixed before the height is asked for, because wrapped content needs a
        // height that depends on its width. The margins leave the tab 720 - 48 = 672 pixels.
        // Callers set the height once more after settling.
        page.resize(720, 10);
        page.show();
        page.resize(720, page.sizeHint().height());
    }
};

// The page with the given popups drawn where they stand on screen.
bool savePage(QWidget& page, const std::vector<QWidget*>& popups, const QDir& out, const QString& name) {
    // The picture starts as the page and grows to hold each popup with 16 pixels around it. A
    // popup of 200 by 100 at (600, 500) over a page of 720 by 400 gives an area of 816 by 616,
    // saved at double size as 1632 by 1232.
    QRect area(QPoint(0, 0), page.size());
    for (auto* popup : popups) {
        const QPoint at = page.mapFromGlobal(popup->mapToGlobal(QPoint(0, 0)));
        area = area.united(QRect(at, popup->size()).adjusted(-16, -16, 16, 16));
    }
    QImage image(area.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Color::bg0());
    QPainter painter(&image);
    // A popup that reaches above or left of the page makes the area's corner negative. Subtracting
    // the corner moves the page and the popups by the same amount, so they keep their places
    // relative to each other.
    page.render(&painter, -area.topLeft());
    for (auto* popup : popups) {
        const QPoint at = page.mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))) - area.topLeft();
        popup->render(&painter, at);
    }
    painter.end();
    return gallery::saveImage(image, out, name);
}

}  // namespace

// A 124-character network name: its chip gives way, the card's buttons stay inside.
const char* const kLongNetworkName =
    "Guest Network of the Third Floor Meeting Rooms and the Library Annex, Building C, Extension 5GHz Band Only, Floor Three!!!!";

bool automationsPages(const QDir& out) {
    QTemporaryDir home;
    // The two XDG variables would take precedence over HOME, so they are removed and the data and
    // configuration folders follow the temporary home. This has to happen before the simulated
    // host below asks for its root.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) qunsetenv(name);
    qputenv("HOME", home.path().toUtf8());
    bool ok = true;
    AutomationsHost sim;
    // This is the network named in rule 20. The lists below share the name Home, so one network is
    // both saved and in range.
    sim.wifi->setNetworkName("Studio 5G");
    sim.networks->setSavedNetworks({"Home", "Studio 5G", "Caf\xC3\xA9 & Bar"});
    sim.networks->setNetworksInRange({"Neighbours", "Home"});

    // The first context holds a time rule, a Wi-Fi rule, a compound rule and a time without a
    // leading zero. Its rule 10 and the second context's rule 50 both name 09:00 on day 2, which
    // is the conflict. The third context has no rules and serves the introduction.
    const std::string json =
        R"({"contexts":[)" +
        automationsContextJSON(1, "Deep Work",
                    ruleJSON(10, timeJSON(11, "09:00", "[2,3,4,5,6]")) + "," + ruleJSON(20, wifiJSON(21, "Studio 5G")) +
                        "," + ruleJSON(30, timeJSON(31, "17:05", nullptr) + "," + wifiJSON(32, kLongNetworkName)) + "," +
                        ruleJSON(40, timeJSON(41, "9:00", "[1,7]")),
                    R"(,"hotkeySlot":0)") +
        "," + automationsContextJSON(2, "Home & Family", ruleJSON(50, timeJSON(51, "09:00", "[2]"))) + "," +
        automationsContextJSON(3, "Studio", "") + R"(]})";
    const auto dataFile = *paths::applicationSupport() / "NookeryData.json";
    std::filesystem::create_directories(dataFile.parent_path());
    QFile file(QString::fromStdString(dataFile.string()));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QByteArray::fromStdString(json));
    file.close();
    auto manager = ContextManager::create(sim.host);
    sim.settle(100);

    {
        TabPage rules(manager, *manager->context(*UUID::fromString(automationsUUID(1))));
        sim.settle();
        rules.page.resize(720, rules.page.sizeHint().height());
        sim.settle();
        ok &= savePage(rules.page, {}, out, "automations-01-rules");

        // Rows and conditions follow the order in the data file, so row 0 is the time rule and row
        // 1 the Wi-Fi rule. The checked at() throws if the file and these indexes stop matching.
        auto rows = rules.tab->ruleRows();
        auto* chip = rows.at(0)->predicateRows().at(0)->timeChip();
        chip->togglePopover();
        sim.settle();
        ok &= savePage(rules.page, {chip->popover()}, out, "automations-02-time-popover");
        // Each popup is closed before the next step, so that one picture does not carry over into
        // another.
        chip->popover()->close();
        sim.settle();

        auto* picker = rows.at(1)->predicateRows().at(0)->wifiPicker();
        picker->openMenu();
        sim.settle();
        ok &= savePage(rules.page, {picker->menu()}, out, "automations-03-network-menu");
        picker->menu()->close();
        // Manual entry takes place in the page itself, so no popup is passed for this picture. It
        // is cancelled afterwards so that the next pictures show the normal rule card.
        picker->beginManualEntry();
        sim.settle();
        ok &= savePage(rules.page, {}, out, "automations-04-manual-entry");
        picker->cancelManualEntry();

        rows.at(0)->addMenu()->openMenu();
        sim.settle();
        ok &= savePage(rules.page, {rows.at(0)->addMenu()->menu()}, out, "automations-05-add-condition");
        rows.at(0)->addMenu()->menu()->close();
        rules.tab->addTriggerMenu()->openMenu();
        sim.settle();
        ok &= savePage(rules.page, {rules.tab->addTriggerMenu()->menu()}, out, "automations-06-add-trigger");
        rules.tab->addTriggerMenu()->menu()->close();
        sim.settle();
    }
    {
        TabPage empty(manager, *manager->context(*UUID::fromString(automationsUUID(3))));
        sim.settle();
        empty.page.resize(720, empty.page.sizeHint().height());
        sim.settle();
        ok &= savePage(empty.page, {}, out, "automations-07-introduction");
        // The first card is taken only if there is one. Otherwise the hover picture is left out
        // and the result stays as it was.
        if (!empty.tab->triggerCards().empty()) {
            // There is no real pointer over the page, so the hover is produced by an enter event
            // sent straight to the card.
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QApplication::sendEvent(empty.tab->triggerCards().front(), &enter);
            sim.settle(50);
            ok &= savePage(empty.page, {}, out, "automations-08-introduction-hover");
        }
    }
    {
        // The tab inside the editor window, as the program shows it.
        ContextEditorWindow::Options options;
        options.title = QStringLiteral("Nookery Editor");
        options.welcomeTitle = QStringLiteral("Welcome to Nookery");
        // Both callbacks answer at once, the alert with -1 and the image chooser with no file, so
        // neither opens a dialog that would wait for a person.
        options.services.runAlert = [](QWidget*, const AlertSpec&) { return -1; };
        options.services.chooseImage = [](QWidget*) { return std::optional<std::filesystem::path>(); };
        // Selected before the window is made, so that the editor opens on the context with the
        // rules.
        manager->setSelectedContextID(*UUID::fromString(automationsUUID(1)));
        ContextEditorWindow window(manager, options);
        window.resize(1000, 860);
        window.show();
        window.setTab(EditorTab::automations);
        sim.settle();
        QImage image(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Color::bg0());
        // The editor is drawn without popups and does not go through savePage, so the page saves
        // the picture and prints its path itself.
        window.render(&image);
        const QString file = out.filePath("automations-09-in-editor.png");
        ok &= image.save(file);
        std::printf("%s\n", qPrintable(file));
        window.close();
    }
    // The page's own hold on the manager ends while the simulated host is still alive, and the
    // short settling lets work left behind by it run before the host and the temporary home go.
    manager.reset();
    sim.settle(20);
    return ok;
}
