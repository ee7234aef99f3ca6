/*
 * Records each request to show files as a line of text, then tells the caller at once whether a
 * viewer was there. Requests and availability both live on disk, so requests() also reads back
 * lines written by an earlier object with the same root.
 */
#include "platform/sim/SimFileViewer.h"

#include "foundation/FileSystem.h"

#include <fstream>
#include <string>
#include <system_error>

namespace nookery {

SimFileViewer::SimFileViewer(std::filesystem::path hostRoot)
    : file_(hostRoot / "FileViewer" / "requests"), unavailableMarker_(hostRoot / "FileViewer" / "unavailable") {}

void SimFileViewer::activateFileViewerSelecting(const std::vector<std::filesystem::path>& items, Outcome shown) {
    (void)fs::createDirectories(file_.parent_path());
    {
        std::ofstream out(file_, std::ios::binary | std::ios::app);
        // Items /a and /b become one line with a tab between them; no items leave a blank line.
        for (size_t i = 0; i < items.size(); ++i) out << (i ? "\t" : "") << items[i].string();
        out << '\n';
    }
    // The stream is closed by now, so a callback that calls requests() finds this request too.
    std::error_code error;
    const bool available = !std::filesystem::exists(unavailableMarker_, error);
    if (shown) shown(available);
}

void SimFileViewer::setAvailable(bool available) {
    std::error_code error;
    if (available) {
        std::filesystem::remove(unavailableMarker_, error);
        return;
    }
    (void)fs::createDirectories(unavailableMarker_.parent_path());
    std::ofstream(unavailableMarker_, std::ios::binary);
}

std::vector<std::vector<std::filesystem::path>> SimFileViewer::requests() const {
    std::vector<std::vector<std::filesystem::path>> all;
    std::ifstream in(file_, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::filesystem::path> items;
        size_t start = 0;
        // A blank line gives a request with no items, while a trailing tab still gives a last,
        // empty path.
        while (start <= line.size() && !line.empty()) {
            const size_t tab = line.find('\t', start);
            items.emplace_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        all.push_back(std::move(items));
    }
    return all;
}

}  // namespace nookery
