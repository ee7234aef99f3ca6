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
    std::vector<Display> displays;
    try {
        auto json = nlohmann::json::parse(*text);
        for (const auto& item : json) {
            Display d;
            d.identifier = item.at("identifier").get<std::string>();
            d.localizedName = item.at("name").get<std::string>();
            const auto& f = item.at("frame");
            d.frame = {f.at(0).get<double>(), f.at(1).get<double>(), f.at(2).get<double>(), f.at(3).get<double>()};
            displays.push_back(std::move(d));
        }
    } catch (const nlohmann::json::exception&) {
        return {};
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
        writeWholeFile(root_ / "displays.json", json.dump(2) + "\n");
    }
    changed_.send();
}

}  // namespace nookery
