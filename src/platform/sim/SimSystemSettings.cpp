#include "platform/sim/SimSystemSettings.h"

#include "platform/sim/SimStateFile.h"

#include <sstream>

namespace nookery {

SimSystemSettings::SimSystemSettings(std::filesystem::path hostRoot)
    : file_(std::move(hostRoot) / "SystemSettings" / "opened") {}

void SimSystemSettings::open(SettingsPane pane) {
    std::string text = readWholeFile(file_).value_or("");
    text += settingsPaneName(pane);
    text += '\n';
    writeWholeFile(file_, text);
}

std::vector<std::string> SimSystemSettings::openedPanes() const {
    std::vector<std::string> panes;
    std::istringstream in(readWholeFile(file_).value_or(""));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) panes.push_back(line);
    return panes;
}

}  // namespace nookery
