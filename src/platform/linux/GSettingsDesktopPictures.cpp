/*
 * Reads and writes a desktop's single picture setting by running the gsettings tool and turning
 * its printed text into a file URL and back. An instance comes from the factory, which first lists
 * the schema's keys, so later calls can rely on the picture key and know whether a dark one
 * exists. Setting validates the URL before any tool runs, then writes one key after the other.
 * Nothing is cached: each read asks the tool again, so changes made by other programs are seen.
 */
#include "platform/linux/GSettingsDesktopPictures.h"

#include "foundation/FileURLText.h"
#include "foundation/Logger.h"
#include "foundation/UTF8.h"
#include "platform/ProcessPort.h"
#include "platform/linux/SettingsTools.h"
#include "platform/sim/SimDesktopPictures.h"

namespace nookery {

namespace {

Error backgroundNotChanged(int code, const std::string& reason, const std::string& details) {
    return Error{code, "The desktop picture couldn\u2019t be changed: " + reason + ".", "GSettings", details};
}

}  // namespace

Result<std::string> desktopPicturePath(const std::string& url) {
    // Text that UTF-8 validation would alter is refused, and the error quotes the validated form
    // so that the message itself stays valid text.
    if (url.find('\0') != std::string::npos || validUTF8(url) != url)
        return backgroundNotChanged(0, "its URL is not text", "NSURL=" + validUTF8(url));
    if (auto checked = checkDesktopPictureFile(url); !checked) return checked.error();
    auto path = simLocalPathOfFileURL(url);
    const std::string text = path ? path->string() : std::string();
    // The path needs its own check because a percent escape is plain text in the URL but stands
    // for a raw byte in a path: "%FF" passes the first test, while the byte 0xFF is not UTF-8.
    if (text.find('\0') != std::string::npos || validUTF8(text) != text)
        return backgroundNotChanged(0, "its path is not text", "NSURL=" + url);
    return text;
}

GSettingsDesktopPictures::GSettingsDesktopPictures(std::shared_ptr<ProcessPort> processes, std::string gsettings,
                                                   const BackgroundSchema& schema, bool hasDarkKey)
    : processes_(std::move(processes)), gsettings_(std::move(gsettings)), schema_(schema), hasDarkKey_(hasDarkKey) {}

Result<std::shared_ptr<GSettingsDesktopPictures>> GSettingsDesktopPictures::open(std::shared_ptr<ProcessPort> processes,
                                                                                 std::string gsettings,
                                                                                 const BackgroundSchema& schema) {
    const auto output = processes->runCollectingOutput(gsettings, {"list-keys", schema.schema});
    if (auto failure = toolFailure(output, "gsettings")) return Error{0, *failure, {}, {}};
    bool hasPicture = false, hasDark = false;
    for (const auto& key : outputLines(output.standardOutput)) {
        hasPicture = hasPicture || key == schema.key;
        // The null test comes first, since comparing a std::string with a null pointer is
        // undefined and some schemas name no dark key.
        hasDark = hasDark || (schema.darkKey && key == schema.darkKey);
    }
    if (!hasPicture)
        return Error{0, std::string("the schema ") + schema.schema + " has no " + schema.key + " key", {}, {}};
    return std::shared_ptr<GSettingsDesktopPictures>(
        new GSettingsDesktopPictures(std::move(processes), std::move(gsettings), schema, hasDark));
}

std::optional<std::string> GSettingsDesktopPictures::desktopImageURL(const Display&) const {
    const auto output = processes_->runCollectingOutput(gsettings_, {"get", schema_.schema, schema_.key});
    static const Logger logger("DesktopPictures");
    if (auto failure = toolFailure(output, "gsettings")) {
        logger.error("Reading the desktop picture failed: %{public}s", *failure);
        return std::nullopt;
    }
    auto value = parseGVariantStringText(output.standardOutput);
    if (!value) {
        logger.error("Reading the desktop picture failed: gsettings printed %{public}s", output.standardOutput);
        return std::nullopt;
    }
    // Returning here for an empty value also keeps the first-character test below within the
    // string.
    if (value->empty()) return std::nullopt;
    if (!schema_.holdsPath) return value;
    if ((*value)[0] != '/') return std::nullopt;  // not a picture file this program can name
    return fileURLText(*value);
}

Result<void> GSettingsDesktopPictures::setDesktopImageURL(const std::string& url, const Display&) {
    auto path = desktopPicturePath(url);
    if (!path) return path.error();
    const std::string value = schema_.holdsPath ? *path : url;
    if (auto set = setKey(schema_.key, value, url); !set) return set;
    // Reached only once the main key is written, so a failure here is returned while that key
    // already holds the new picture.
    if (hasDarkKey_) return setKey(schema_.darkKey, value, url);
    return Result<void>::success();
}

Result<void> GSettingsDesktopPictures::setKey(const std::string& key, const std::string& value, const std::string& url) {
    // The value goes out as GVariant string text, the form that reading parses back.
    const auto output = processes_->runCollectingOutput(gsettings_, {"set", schema_.schema, key, gvariantStringText(value)});
    auto failure = toolFailure(output, "gsettings");
    if (!failure) return Result<void>::success();
    return backgroundNotChanged(toolFailureCode(output), *failure,
                                "NSURL=" + url + ", key=" + std::string(schema_.schema) + " " + key);
}

}  // namespace nookery
