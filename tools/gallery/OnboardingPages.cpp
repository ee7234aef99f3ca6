// The onboarding's pages of the gallery: the permissions window with every permission needed and with every one
// granted, and the onboarding window at each of its seven steps (the permissions step in both states). The views
// run against a simulated host in a temporary home, whose state decides what the permission rows show.
#include "engine/ContextManager.h"
#include "onboarding/OnboardingWindow.h"
#include "platform/sim/SimHotKeys.h"
#include "onboarding/PermissionChecker.h"
#include "onboarding/PermissionViews.h"
#include "platform/ApplicationEvents.h"
#include "platform/Host.h"
#include "foundation/Paths.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimCloudContainer.h"
#include "platform/sim/SimComputerName.h"
#include "platform/sim/SimDesktopPictures.h"
#include "platform/sim/SimDisplays.h"
#include "platform/sim/SimFileViewer.h"
#include "platform/sim/SimLocation.h"
#include "platform/sim/SimPlatformIdentity.h"
#include "platform/sim/SimProcessPort.h"
#include "platform/sim/SimSystemSettings.h"
#include "platform/sim/SimUserNotificationCenter.h"
#include "platform/sim/SimWiFi.h"
#include "platform/sim/SimWorkspace.h"
#include "platform/sim/VirtualExecutor.h"

#include "platform/sim/SimulatedHost.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace nookery;

namespace {

struct OnboardingGalleryHost {
    std::shared_ptr<VirtualExecutor> executor = std::make_shared<VirtualExecutor>();
    std::filesystem::path root;
    std::shared_ptr<Host> owned;
    Host& host;
    std::shared_ptr<SimLocationService> location;
    std::shared_ptr<SimAccessibility> accessibility;
    std::shared_ptr<SimDisplays> displays;

    explicit OnboardingGalleryHost(std::filesystem::path hostRoot)
        : root(std::move(hostRoot)),
          owned(makeSimulatedHost(root, executor)),
          host(*owned),
          location(std::dynamic_pointer_cast<SimLocationService>(host.locationService)),
          accessibility(std::dynamic_pointer_cast<SimAccessibility>(host.accessibility)),
          displays(std::dynamic_pointer_cast<SimDisplays>(host.displays)) {}

    void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            executor->runUntilIdle();
        }
    }

    // Every permission granted, or every one needed.
    void setGranted(bool granted) {
        const auto desktop = *paths::home() / "Desktop";
        if (granted) std::filesystem::create_directories(desktop);
        else std::filesystem::remove_all(desktop);
        accessibility->setTrusted(granted);
        location->setAuthorizationStatus(granted ? location_status::kAuthorized : location_status::kNotDetermined);
        settle();
    }
};

bool grabOnboardingPage(QWidget& widget, const QDir& out, const QString& name) {
    QCoreApplication::processEvents();
    const QString path = out.filePath(name + ".png");
    const bool ok = widget.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

}  // namespace

bool onboardingPages(const QDir& out) {
    QTemporaryDir home;
    if (!home.isValid()) return false;
    const QByteArray root = home.path().toLocal8Bit();
    setenv("HOME", root.constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/.local/share").constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/.config").constData(), 1);
    setenv("XDG_DESKTOP_DIR", (root + "/Desktop").constData(), 1);

    OnboardingGalleryHost sim(*paths::hostRoot());
    PermissionChecker checker(sim.host, [] {}, PermissionChecker::RelaunchTarget{"/usr/bin/nookery", 1, {}, nullptr});
    bool ok = true;

    for (bool granted : {false, true}) {
        sim.setGranted(granted);
        PermissionsView view(checker, QStringLiteral("Nookery"));
        view.show();
        sim.settle();
        ok &= grabOnboardingPage(view, out, granted ? "20-permissions-granted" : "20-permissions-needed");
    }

    auto manager = ContextManager::create(sim.host);
    sim.settle();
    OnboardingWindow window(manager, checker, OnboardingWindow::Actions{[] {}, [] {}}, QStringLiteral("Nookery"));
    window.show();
    sim.settle();
    for (int step = 0; step < OnboardingWindow::kStepCount; ++step) {
        if (step == 5) sim.setGranted(false);
        window.setStep(step);
        sim.settle();
        ok &= grabOnboardingPage(window, out, QStringLiteral("21-onboarding-step%1").arg(step));
    }
    sim.setGranted(true);
    window.setStep(4);
    window.setStep(5);
    sim.settle();
    ok &= grabOnboardingPage(window, out, QStringLiteral("21-onboarding-step5-granted"));
    // Half-way through "Continue" from step 1: the new step fading in, the second pill on its way to the accent.
    window.setStep(1);
    sim.settle();
    window.goForward();
    sim.executor->advance(0.09);
    ok &= grabOnboardingPage(window, out, QStringLiteral("22-onboarding-step-change-half-way"));
    sim.executor->advance(0.2);

    // A Wayland session without a way to register global hot keys: the last step says so and what to do instead,
    // its illustration promises no key, and the Permissions window tells it under the rows.
    std::dynamic_pointer_cast<SimHotKeyPlatform>(sim.host.hotKeys)
        ->setAvailability({HotKeyAvailability::State::unavailable,
                           "Global hot keys are not available in this Wayland session. Bind \"nookery switch NAME\" in "
                           "your desktop's keyboard shortcuts instead."});
    window.setStep(6);
    sim.settle();
    ok &= grabOnboardingPage(window, out, QStringLiteral("21-onboarding-step6-no-hotkeys"));
    window.close();
    PermissionsView view(checker, QStringLiteral("Nookery"));
    view.show();
    sim.settle();
    ok &= grabOnboardingPage(view, out, "20-permissions-granted-no-hotkeys");
    return ok;
}
