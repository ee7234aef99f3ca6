/*
 * Reads and sets the desktop picture of one Xfce monitor by running xfconf-query and parsing the
 * property list it prints. Both public operations go the same way: the display's identifier is
 * checked as an output name, pictureProperties() lists that monitor's picture properties, and then
 * the tool runs again to read the first or write them all. Nothing is kept between calls but the
 * process port and the tool's path, so workspaces added in the meantime are seen. Reading reports
 * a failure only in the log and returns none, while setting returns it as an Error.
 */
#include "platform/linux/XfceDesktopPictures.h"

#include "foundation/FileURLText.h"
#include "foundation/Logger.h"
#include "platform/ProcessPort.h"
#include "platform/linux/GSettingsDesktopPictures.h"
#include "platform/linux/SettingsTools.h"

#include <algorithm>
#include <utility>

namespace nookery {

namespace {

constexpr const char* kMonitorPrefix = "/backdrop/screen0/monitor";
constexpr const char* kPictureSuffix = "/last-image";

// An output name goes into a property path, so only the characters output names are made of are taken; anything
// else could name another property.
bool isXfceMonitorName(const std::string& name) {
    // The two dot names consist of allowed characters, so the test below would let them through.
    if (name.empty() || name == "." || name == "..") return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    });
}

// The workspace number of a picture property of `monitor`, or none for any other property.
std::optional<unsigned long> xfceWorkspaceOf(const std::string& property, const std::string& monitor) {
    const std::string head = kMonitorPrefix + monitor + "/workspace";
    const std::string tail = kPictureSuffix;
    // The property must be longer than head and tail together, which leaves at least one character
    // for the number and keeps the two from overlapping.
    if (property.size() <= head.size() + tail.size() || property.compare(0, head.size(), head) != 0 ||
        property.compare(property.size() - tail.size(), tail.size(), tail) != 0)
        return std::nullopt;
    const std::string digits = property.substr(head.size(), property.size() - head.size() - tail.size());
    // Nine digits fit in any unsigned long, so std::stoul cannot overflow and throw. "workspace12"
    // gives 12; "workspace1a" is not a picture property.
    if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoul(digits);
}

Error xfcePictureNotChanged(int code, const std::string& reason, const std::string& details) {
    return Error{code, "The desktop picture couldn\u2019t be changed: " + reason + ".", "xfconf", details};
}

}  // namespace

XfceDesktopPictures::XfceDesktopPictures(std::shared_ptr<ProcessPort> processes, std::string xfconfQuery)
    : processes_(std::move(processes)), xfconfQuery_(std::move(xfconfQuery)) {}

Result<std::shared_ptr<XfceDesktopPictures>> XfceDesktopPictures::open(std::shared_ptr<ProcessPort> processes,
                                                                       std::string xfconfQuery) {
    // A trial run: the listing itself is thrown away, and only whether the tool succeeds decides
    // if an object is made.
    const auto output = processes->runCollectingOutput(xfconfQuery, {"-c", kChannel, "-l"});
    if (auto failure = toolFailure(output, "xfconf-query")) return Error{0, *failure, {}, {}};
    return std::shared_ptr<XfceDesktopPictures>(new XfceDesktopPictures(std::move(processes), std::move(xfconfQuery)));
}

Result<std::vector<std::string>> XfceDesktopPictures::pictureProperties(const std::string& monitor) const {
    const auto output = processes_->runCollectingOutput(xfconfQuery_, {"-c", kChannel, "-l"});
    if (auto failure = toolFailure(output, "xfconf-query")) return Error{toolFailureCode(output), *failure, {}, {}};
    std::vector<std::pair<unsigned long, std::string>> found;
    for (auto& line : outputLines(output.standardOutput))
        if (auto workspace = xfceWorkspaceOf(line, monitor)) found.emplace_back(*workspace, std::move(line));
    // Sorted by the number, not by the text, in which workspace10 would come before workspace2.
    // Callers rely on the first element being the lowest workspace.
    std::sort(found.begin(), found.end());
    std::vector<std::string> properties;
    for (auto& [workspace, property] : found) properties.push_back(std::move(property));
    return properties;
}

std::optional<std::string> XfceDesktopPictures::desktopImageURL(const Display& display) const {
    if (!isXfceMonitorName(display.identifier)) return std::nullopt;
    auto properties = pictureProperties(display.identifier);
    if (!properties) {
        static const Logger logger("DesktopPictures");
        logger.error("Listing the desktop pictures failed: %{public}s", properties.error().message);
        return std::nullopt;
    }
    // A monitor without any picture property is no failure, so nothing is logged.
    if (properties->empty()) return std::nullopt;
    const auto output = processes_->runCollectingOutput(xfconfQuery_, {"-c", kChannel, "-p", properties->front()});
    if (auto failure = toolFailure(output, "xfconf-query")) {
        static const Logger logger("DesktopPictures");
        logger.error("Reading the desktop picture failed: %{public}s", *failure);
        return std::nullopt;
    }
    auto lines = outputLines(output.standardOutput);
    // Only a single line holding an absolute path is taken as a picture; any other output counts
    // as none.
    if (lines.size() != 1 || lines[0].empty() || lines[0][0] != '/') return std::nullopt;
    return fileURLText(lines[0]);
}

Result<void> XfceDesktopPictures::setDesktopImageURL(const std::string& url, const Display& display) {
    // The URL and the output name are checked before the tool is run, so a refused request changes
    // nothing.
    auto path = desktopPicturePath(url);
    if (!path) return path.error();
    if (!isXfceMonitorName(display.identifier))
        return xfcePictureNotChanged(0, "the display has no output name Xfce knows", "NSURL=" + url);
    auto properties = pictureProperties(display.identifier);
    if (!properties) return xfcePictureNotChanged(properties.error().code, properties.error().message, "NSURL=" + url);

    std::vector<std::vector<std::string>> commands;
    for (const auto& property : *properties) commands.push_back({"-c", kChannel, "-p", property, "-s", *path});
    // A property that does not exist yet has to be created with -n and needs its type named; for
    // the existing ones above, -s alone is enough.
    if (commands.empty())
        commands.push_back({"-c", kChannel, "-p", kMonitorPrefix + display.identifier + "/workspace0" + kPictureSuffix,
                            "-n", "-t", "string", "-s", *path});
    // The first failure ends the loop, and workspaces already written keep the new picture. In
    // both command forms arguments[3] is the property, which the error names.
    for (const auto& arguments : commands) {
        const auto output = processes_->runCollectingOutput(xfconfQuery_, arguments);
        if (auto failure = toolFailure(output, "xfconf-query"))
            return xfcePictureNotChanged(toolFailureCode(output), *failure, "NSURL=" + url + ", property=" + arguments[3]);
    }
    return Result<void>::success();
}

}  // namespace nookery
