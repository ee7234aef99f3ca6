#pragma once

#include "foundation/Result.h"
#include "platform/DesktopPictures.h"

#include <QDBusConnection>

#include <memory>
#include <optional>
#include <string>

namespace nookery {

// The desktop pictures of a KDE Plasma session, one per display, through the shell's scripting interface
// (org.kde.plasmashell /PlasmaShell org.kde.PlasmaShell.evaluateScript): a small script reads or writes the
// "Image" setting of the picture plug-in of the desktops of the current activity. A display is matched to the
// shell's screen whose geometry equals the display's frame (rounded to whole points). Outside values reach a
// script only as JSON literals (strings and numbers, non-ASCII characters escaped), so a picture's name can never
// become code. Main thread; each call waits for the shell's answer.
class PlasmaDesktopPictures final : public DesktopPictures {
public:
    static constexpr const char* kService = "org.kde.plasmashell";
    static constexpr const char* kPath = "/PlasmaShell";
    static constexpr const char* kInterface = "org.kde.PlasmaShell";

    // The pictures of the shell on `bus`: fails, with the reason, when the shell is not on the bus.
    static Result<std::shared_ptr<PlasmaDesktopPictures>> open(QDBusConnection bus);

    std::optional<std::string> desktopImageURL(const Display& display) const override;
    Result<void> setDesktopImageURL(const std::string& url, const Display& display) override;

    // The scripts sent to the shell, for the tests that make sure outside text stays a literal.
    static std::string readingScript();
    static std::string settingScript(const std::string& url, const Display& display);

private:
    explicit PlasmaDesktopPictures(QDBusConnection bus);
    // The text the script printed, or why the shell did not run it.
    Result<std::string> evaluate(const std::string& script) const;

    QDBusConnection bus_;
};

// A text as a JSON string literal that is also a JavaScript one: quotes, backslashes, control characters and every
// non-ASCII character escaped.
std::string javaScriptStringLiteral(const std::string& text);

}  // namespace nookery
