#pragma once

#include <QIcon>
#include <QPixmap>

#include <optional>
#include <string>

namespace nookery {

// The icon an installed application names: an absolute image path as that image, another name through the
// desktop's icon theme. A null icon when it names none or the theme has none of that name.
QIcon applicationIconNamed(const std::string& icon);

// The icon of the installed application whose desktop entry is the file `bundlePath`, `points` square at the
// device pixel ratio `dpr`; none for another path (an app bundle, a file that is no installed entry) or an entry
// whose icon cannot be found.
std::optional<QPixmap> installedApplicationIcon(const std::string& bundlePath, int points, qreal dpr = 1.0);

}  // namespace nookery
