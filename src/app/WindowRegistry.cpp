#include "app/WindowRegistry.h"

#include "foundation/Logger.h"

#include <QApplication>

namespace nookery {

void WindowRegistry::registerScene(const QString& sceneID, Factory factory) { factories_[sceneID] = std::move(factory); }

QWidget* WindowRegistry::findWindow(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isWindow() && w->windowTitle() == title) return w;
    return nullptr;
}

void WindowRegistry::bringForward(QWidget* window) {
    // The window comes in front of everything of this program, so an open pop-up (the menu-bar popover the command
    // came from) closes, as on a click outside it; it would otherwise stay over the window it brought forward.
    while (QWidget* popup = QApplication::activePopupWidget()) {
        if (popup == window || !popup->close()) break;
    }
    if (window->isMinimized()) window->showNormal();
    else window->show();
    window->raise();
    window->activateWindow();
}

QWidget* WindowRegistry::openScene(const QString& sceneID) {
    auto it = factories_.find(sceneID);
    if (it == factories_.end() || !it->second) {
        Logger("WindowRegistry").notice("The window scene \"%{public}s\" has no window yet; nothing opened",
                                        sceneID.toStdString());
        return nullptr;
    }
    QWidget* window = it->second();
    if (!window) return nullptr;
    bringForward(window);
    return window;
}

void WindowRegistry::openOrFocusWindow(const QString& title, const QString& sceneID) {
    if (QWidget* existing = findWindow(title)) {
        bringForward(existing);
        return;
    }
    openScene(sceneID);
}

}  // namespace nookery
