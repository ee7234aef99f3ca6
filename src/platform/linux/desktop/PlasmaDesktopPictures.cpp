/*
 * Gets and sets a display's wallpaper by sending small JavaScript programs to the Plasma shell and
 * parsing the JSON they print. Both scripts share a prologue that collects the on-screen desktops
 * with rounded geometry. Reading prints every collected desktop and matches the display in C++,
 * whereas setting matches inside the script and prints how many desktops it changed. evaluate()
 * carries both over D-Bus and reports only call failures; what the printed text means is judged by
 * its caller.
 */
#include "platform/linux/desktop/PlasmaDesktopPictures.h"

#include "foundation/FileURLText.h"
#include "foundation/Logger.h"
#include "platform/linux/GSettingsDesktopPictures.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QString>

#include <nlohmann/json.hpp>

#include <cmath>

namespace nookery {

namespace {

constexpr int kPlasmaCallTimeoutMs = 10000;

// The whole-point geometry a display is matched by, as JSON numbers.
std::string plasmaFrameLiteral(const Display& display) {
    // Rounding here mirrors the script's Math.round, so a scaled width of 1706.67 becomes 1707 on
    // both sides and the script can compare whole numbers exactly.
    const nlohmann::json frame{{"x", std::lround(display.frame.x)},
                               {"y", std::lround(display.frame.y)},
                               {"width", std::lround(display.frame.width)},
                               {"height", std::lround(display.frame.height)}};
    return frame.dump();
}

bool plasmaScreenMatches(const nlohmann::json& screen, const Display& display) {
    // A missing, non-numeric or non-finite field gives nullopt, which equals no number, so a
    // malformed screen simply fails to match. The finite check comes first because lround has no
    // defined result for infinity or NaN.
    auto number = [&](const char* key) -> std::optional<long> {
        auto it = screen.find(key);
        if (it == screen.end() || !it->is_number()) return std::nullopt;
        const double value = it->get<double>();
        if (!std::isfinite(value)) return std::nullopt;
        return std::lround(value);
    };
    return number("x") == std::lround(display.frame.x) && number("y") == std::lround(display.frame.y) &&
           number("width") == std::lround(display.frame.width) && number("height") == std::lround(display.frame.height);
}

// The last line the script printed, as JSON; discarded when it is not JSON.
nlohmann::json plasmaPrinted(const std::string& printed) {
    // Trailing newlines and spaces go first, or the search for the last newline would find the one
    // ending the output. For example, "note\n[]\n" becomes "note\n[]" and then "[]".
    std::string_view text(printed);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    if (auto newline = text.rfind('\n'); newline != std::string_view::npos) text.remove_prefix(newline + 1);
    // With exceptions off, bad input gives a discarded value that is neither array nor object, so
    // the callers' type checks catch it.
    return nlohmann::json::parse(text, nullptr, false);
}

// The reason is placed inside a sentence that adds its own full stop, so it must be passed without
// one. The details carry the raw values for diagnosis.
Error plasmaPictureNotChanged(const std::string& reason, const std::string& details) {
    return Error{0, "The desktop picture couldn\u2019t be changed: " + reason + ".", "PlasmaShell", details};
}

// What every script starts with: the desktops of the current activity that sit on a screen, with their geometry.
constexpr const char* kPlasmaDesktopsOnScreens =
    "var shown = [];\n"
    "var all = desktopsForActivity(currentActivity());\n"
    "for (var i = 0; i < all.length; i++) {\n"
    "    var d = all[i];\n"
    "    if (d.screen < 0) continue;\n"
    "    var g = screenGeometry(d.screen);\n"
    "    shown.push({desktop: d, x: Math.round(g.x), y: Math.round(g.y), width: Math.round(g.width), "
    "height: Math.round(g.height)});\n"
    "}\n";

}  // namespace

std::string javaScriptStringLiteral(const std::string& text) {
    // ensure_ascii leaves nothing but printable ASCII, so even the line separators that end a JavaScript line
    // (U+2028, U+2029) arrive escaped; text that is not UTF-8 has its bad bytes replaced rather than thrown on.
    return nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

PlasmaDesktopPictures::PlasmaDesktopPictures(QDBusConnection bus) : bus_(std::move(bus)) {}

// Presence is checked only here. A shell that quits later shows up as a failed call in evaluate().
Result<std::shared_ptr<PlasmaDesktopPictures>> PlasmaDesktopPictures::open(QDBusConnection bus) {
    if (!bus.isConnected()) return Error{0, "no session bus", {}, {}};
    auto* interface = bus.interface();
    // If the bus query itself fails, value() is false, so that also reads as no shell.
    if (!interface || !interface->isServiceRegistered(QString::fromLatin1(kService)).value())
        return Error{0, std::string("the Plasma shell (") + kService + ") is not on the session bus", {}, {}};
    // The constructor is private, which std::make_shared could not reach.
    return std::shared_ptr<PlasmaDesktopPictures>(new PlasmaDesktopPictures(std::move(bus)));
}

// The config group must be selected before readConfig, which reads from the current group. The
// plug-in is printed too, because the image setting alone doesn't show that a picture is what the
// desktop displays.
std::string PlasmaDesktopPictures::readingScript() {
    return std::string(kPlasmaDesktopsOnScreens) +
           "var out = [];\n"
           "for (var j = 0; j < shown.length; j++) {\n"
           "    var s = shown[j];\n"
           "    s.desktop.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
           "    out.push({x: s.x, y: s.y, width: s.width, height: s.height, plugin: String(s.desktop.wallpaperPlugin), "
           "image: String(s.desktop.readConfig(\"Image\"))});\n"
           "}\n"
           "print(JSON.stringify(out));\n";
}

// The two outside values are declared as literals ahead of the fixed text, so the rest of the
// script is the same for every picture. The loop doesn't stop at a match: each desktop with the
// display's geometry is changed and counted, and a count of 0 tells the caller that none fitted.
std::string PlasmaDesktopPictures::settingScript(const std::string& url, const Display& display) {
    return "var picture = " + javaScriptStringLiteral(url) + ";\n" + "var frame = " + plasmaFrameLiteral(display) +
           ";\n" + kPlasmaDesktopsOnScreens +
           "var changed = 0;\n"
           "for (var j = 0; j < shown.length; j++) {\n"
           "    var s = shown[j];\n"
           "    if (s.x != frame.x || s.y != frame.y || s.width != frame.width || s.height != frame.height) continue;\n"
           "    s.desktop.wallpaperPlugin = \"org.kde.image\";\n"
           "    s.desktop.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
           "    s.desktop.writeConfig(\"Image\", picture);\n"
           "    changed++;\n"
           "}\n"
           "print(JSON.stringify({changed: changed}));\n";
}

Result<std::string> PlasmaDesktopPictures::evaluate(const std::string& script) const {
    auto call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                               QString::fromLatin1(kInterface), QStringLiteral("evaluateScript"));
    call << QString::fromStdString(script);
    // Blocks the calling thread for up to ten seconds, the timeout being in milliseconds.
    const QDBusMessage reply = bus_.call(call, QDBus::Block, kPlasmaCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return Error{0, "the Plasma shell refused the script: " + reply.errorMessage().toStdString(), "PlasmaShell",
                     reply.errorName().toStdString()};
    // The argument count is checked before front() is used, which needs a non-empty list.
    if (reply.arguments().size() != 1 || !reply.arguments().front().canConvert<QString>())
        return Error{0, "the Plasma shell gave an answer of another kind", "PlasmaShell", {}};
    return reply.arguments().front().toString().toStdString();
}

// None stands both for a failure, which is logged, and for a display without a single picture,
// which isn't.
std::optional<std::string> PlasmaDesktopPictures::desktopImageURL(const Display& display) const {
    static const Logger logger("DesktopPictures");
    auto printed = evaluate(readingScript());
    if (!printed) {
        logger.error("Reading the desktop pictures failed: %{public}s", printed.error().message);
        return std::nullopt;
    }
    const auto screens = plasmaPrinted(*printed);
    if (!screens.is_array()) {
        logger.error("Reading the desktop pictures failed: the Plasma shell printed %{public}s", *printed);
        return std::nullopt;
    }
    // The first screen with the display's geometry decides; later ones are not consulted even when
    // it has no usable picture.
    for (const auto& screen : screens) {
        if (!screen.is_object() || !plasmaScreenMatches(screen, display)) continue;
        auto plugin = screen.find("plugin");
        auto image = screen.find("image");
        // A plugin value that isn't a string also compares unequal here.
        if (plugin == screen.end() || *plugin != "org.kde.image") return std::nullopt;  // a slide show, a colour...
        if (image == screen.end() || !image->is_string()) return std::nullopt;
        const std::string text = image->get<std::string>();
        if (text.empty()) return std::nullopt;
        // The setting may hold a plain path or a URL. A path is converted so callers get a URL
        // either way, and other text is passed on unchanged.
        if (text[0] == '/') return fileURLText(text);
        return text;
    }
    return std::nullopt;
}

Result<void> PlasmaDesktopPictures::setDesktopImageURL(const std::string& url, const Display& display) {
    // A URL that yields no path fails here, before anything is sent to the shell.
    auto path = desktopPicturePath(url);
    if (!path) return path.error();
    // The shell gets the URL in the one form this program writes, whatever form the context stored.
    const std::string picture = fileURLText(*path);
    auto printed = evaluate(settingScript(picture, display));
    if (!printed) return plasmaPictureNotChanged(printed.error().message, "NSURL=" + url);
    const auto answer = plasmaPrinted(*printed);
    // For an answer that isn't an object, end() is just a placeholder; the test below checks
    // is_object() first and doesn't look at it.
    const auto changed = answer.is_object() ? answer.find("changed") : answer.end();
    if (!answer.is_object() || changed == answer.end() || !changed->is_number_integer())
        return plasmaPictureNotChanged("the Plasma shell gave no answer", "NSURL=" + url + ", printed=" + *printed);
    // The script ran but nothing matched, for example because the display's geometry changed in
    // between. That is an error, since no picture was set.
    if (changed->get<long>() == 0)
        return plasmaPictureNotChanged("the Plasma shell has no desktop on that display",
                                       "NSURL=" + url + ", display=" + display.identifier);
    return Result<void>::success();
}

}  // namespace nookery
