#pragma once

#include <QPixmap>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QWidget;

namespace nookery {

class ContextManager;
class Workspace;
struct ContextProfile;
class UUID;

// The way every tab edit goes: look the context up by id (gone: nothing happens and `change` does not run),
// change a copy, store it back and ask for the debounced save.
void editStoredContext(ContextManager& manager, const UUID& id, const std::function<void(ContextProfile&)>& change);

// A text from outside (a file, app or context name) as a tooltip that is always shown as plain text: markup is
// escaped and every tab and line break becomes a space.
QString plainToolTip(const QString& text);
// The same for a longer text, broken at spaces into lines of at most `maxWidth` pixels of the tooltip font. A
// tooltip that holds markup would otherwise pick its own, very narrow, width.
QString wrappedPlainToolTip(const QString& text, int maxWidth = 360);

// The text of an empty list: system font 12, `Color.text2`, wrapping, 6 pt above and below.
QLabel* emptyListText(const QString& text);

// An item's name for display. The name's bytes stay in the path; only what is drawn is converted.
QString displayName(const std::filesystem::path& item);

// The icon of the installed application whose desktop entry `path` is, else of the file or folder at `path`, `points` square at the device pixel ratio `dpr`, drawn smoothly;
// a neutral application glyph when nothing lies there.
QPixmap fileIcon(const std::filesystem::path& path, int points, qreal dpr = 1.0);

// Asks for applications; the chosen application bundles in the chooser's order, or none when cancelled.
// Runs a nested event loop, like a modal dialog.
using ApplicationChooser = std::function<std::optional<std::vector<std::filesystem::path>>(QWidget* parent)>;

// A dialog listing the workspace's installed applications with their icons, by name, with a search field above;
// several can be chosen; its confirm button is "Add". It answers their paths.
ApplicationChooser installedApplicationsChooser(std::shared_ptr<Workspace> workspace);

}  // namespace nookery
