/*
 * Keeps the display list in one JSON file and nothing in memory. Each query parses the file again,
 * so a hand edit shows at the next query but sends no signal; storing a list through setScreens()
 * writes the file and then sends the change. One mutex keeps a query from reading the file while
 * this object is writing it.
 */
#include "platform/sim/SimDisplays.h"

#include "platform/sim/SimStateFile.h"

#include <nlohmann/json.hpp>

namespace nookery {

namespace stdfs = std::filesystem;

SimDisplays::SimDisplays(stdfs::path hostRoot) : root_(std::move(hostRoot) / "Displays") {}

std::vector<Display> SimDisplays::screens() const {
    std::lock_guard lock(mutex_);
    auto text = readWholeFile(root_ / "displays.json");
    if (!text) return {Display{"built-in", "Built-in Retina Display", {0, 0, 1512, 982}}};
    // A file that is not a list of well-formed displays stands for no display at all.
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    // With exceptions turned off, a syntax error gives a discarded value, which is no array
    // either.
    if (!json.is_array()) return {};
    std::vector<Display> displays;
    for (const auto& item : json) {
        // One bad item empties the whole answer, even when good items came before it.
        if (!item.is_object()) return {};
        const auto identifier = item.find("identifier");
        const auto name = item.find("name");
        const auto frame = item.find("frame");
        if (identifier == item.end() || !identifier->is_string() || name == item.end() || !name->is_string() ||
            frame == item.end() || !frame->is_array() || frame->size() < 4)
            return {};
        double numbers[4];
        for (std::size_t i = 0; i < 4; ++i) {
            if (!(*frame)[i].is_number()) return {};
            numbers[i] = (*frame)[i].get<double>();
        }
        Display d;
        d.identifier = identifier->get<std::string>();
        d.localizedName = name->get<std::string>();
        d.frame = {numbers[0], numbers[1], numbers[2], numbers[3]};
        displays.push_back(std::move(d));
    }
    return displays;
}

void SimDisplays::setScreens(const std::vector<Display>& displays) {
    {
        std::lock_guard lock(mutex_);
        auto json = nlohmann::json::array();
        for (const auto& d : displays)
            json.push_back({{"identifier", d.identifier},
                            {"name", d.localizedName},
                            {"frame", {d.frame.x, d.frame.y, d.frame.width, d.frame.height}}});
        writeWholeFile(root_ / "displays.json", stateJSONText(json) + "\n");
    }
    // Sent after the lock is released, since a handler that calls screens() locks the same
    // non-recursive mutex.
    changed_.send();
}

}  // namespace nookery
