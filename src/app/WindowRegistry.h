#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <map>

namespace nookery {

// The one place that opens the program's windows by scene id ("context_editor", "log_view", "permissions")
// and finds them again by their exact title. The factories are registered at start-up; a window a factory
// makes is kept (hidden) when closed, so it is found again by its title.
class WindowRegistry {
public:
    using Factory = std::function<QWidget*()>;

    void registerScene(const QString& sceneID, Factory factory);
    bool hasScene(const QString& sceneID) const { return factories_.count(sceneID) > 0; }

    // The first top-level window whose title is exactly `title`, visible or not; null when none.
    static QWidget* findWindow(const QString& title);
    // Brings that window forward and gives it the focus; an open pop-up closes.
    static void bringForward(QWidget* window);

    // Opens a new window of the scene and brings it forward; a scene with no factory opens nothing and says so
    // in the log. The window, or null.
    QWidget* openScene(const QString& sceneID);
    // The first window titled `title` is brought forward; without one, the scene is opened.
    void openOrFocusWindow(const QString& title, const QString& sceneID);

private:
    std::map<QString, Factory> factories_;
};

}  // namespace nookery
