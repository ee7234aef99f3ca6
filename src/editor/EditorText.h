#pragma once

#include "model/ContextProfile.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace nookery {

inline QString qstr(const std::string& text) { return QString::fromStdString(text); }

// A stored size shown as a whole number: the fraction is dropped as a double first, so a value beyond the
// integer range is never converted to an integer ("800" for 800.7, "-3" for -3.9, "0" for -0.5).
QString wholeNumberText(double value);

// A name from outside as one line of plain text: every tab and line break becomes a space.
QString oneLine(const QString& text);
// The same for a menu item or button title, where "&" would otherwise mark a mnemonic.
QString menuText(const QString& text);

// The key caps of a hot-key slot: "⌘", "⌃" and the digit (slots 0 to 8 give 1 to 9, slot 9 gives 0); none
// without a slot or for a slot outside 0 to 9.
std::optional<std::array<QString, 3>> shortcutKeys(const std::optional<std::int64_t>& slot);

// "Manual" or "N rule(s)", then " · K app(s)" when there are apps.
QString galleryCaption(std::size_t ruleCount, int appCount);

// "Left, 48px": the Dock's edge with a capital first letter and its icon size without the fraction. `edge`, when
// given, is the raw text of the edge the Dock sits at ("top", which its position cannot name).
QString dockHint(const DockConfig& dock, std::string_view edge = {});

// The title and icon of a capture button: "Captured!" after a capture, "Nothing Found" when the capture found
// nothing to keep (the log has the details), "Too Many Items" when it was refused for holding more than a context
// can apply again, else the button's own title with `idleIcon`.
struct CaptureButtonFace {
    QString title;
    QString icon;
};
CaptureButtonFace captureButtonFace(bool captured, bool foundNothing, const QString& idleTitle, const QString& idleIcon,
                                    bool tooMany = false);

// The line under a capture button where this desktop has nothing to capture or set: `what` (as "Wallpapers can't be
// captured or set here"), a colon and the reason with a full stop; empty where the service is there (no reason).
QString unavailableNote(const QString& what, const std::optional<std::string>& reason);

}  // namespace nookery
