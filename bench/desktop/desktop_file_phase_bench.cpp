// The file phase of a switch between two contexts on a Desktop of 2,000 items, beside its floor: a bare loop of
// the same renames. Each switch hides the 1,000 items the entered context does not keep and brings back the
// 1,000 it keeps. Switches alternate A -> B -> A, and real and bare rounds alternate, so both see the same
// folder sizes and caches.
//
//   bench/desktop/run [rounds]        (in a temporary folder under $TMPDIR)

#include "engine/HiddenStorage.h"
#include "foundation/Logger.h"
#include "foundation/UUID.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using namespace nookery;
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kItems = 2000;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void renameOrDie(const stdfs::path& from, const stdfs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        std::perror(("rename " + from.string()).c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;

    std::string pattern = (stdfs::temp_directory_path() / "nookery-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const stdfs::path home = pattern;
    const stdfs::path desktop = home / "Desktop";
    const UUID a = UUID::random();
    const UUID b = UUID::random();
    const stdfs::path folderA = HiddenStorage::hiddenStorageFolder(desktop, a);
    const stdfs::path folderB = HiddenStorage::hiddenStorageFolder(desktop, b);
    stdfs::create_directories(folderA);
    stdfs::create_directories(folderB);

    // A keeps the even items, B the odd ones; A is active: its items are on the Desktop, B's in B's folder.
    std::set<std::string> keepA, keepB;
    std::vector<std::string> namesA, namesB;
    for (int i = 0; i < kItems; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "Item %04d%s", i, i % 3 == 0 ? ".pdf" : i % 3 == 1 ? "" : ".txt");
        const bool ofA = i % 2 == 0;
        (ofA ? keepA : keepB).insert(name);
        (ofA ? namesA : namesB).push_back(name);
        std::ofstream((ofA ? desktop : folderB) / name) << "content " << i;
    }

    // The file phase alone (its lines only counted), and with each line also written to the system log, which
    // is what the switching log does with every line besides keeping it.
    size_t lines = 0;
    const Logger logger("ContextManager");
    HiddenStorage counted([&](const std::string&) { ++lines; });
    HiddenStorage logged([&](const std::string& line) {
        ++lines;
        logger.info("%{public}s", line);
    });
    std::vector<double> phase, phaseLogged, floor;
    for (int round = 0; round < rounds; ++round) {
        // The file phase: A -> B, then B -> A.
        for (auto* storage : {&counted, &logged}) {
            auto start = Clock::now();
            auto issues = storage->applyDesktopFiles(keepB, b, a, desktop);
            auto more = storage->applyDesktopFiles(keepA, a, b, desktop);
            (storage == &counted ? phase : phaseLogged).push_back(millisecondsSince(start) / 2);
            if (!issues.empty() || !more.empty()) {
                std::fprintf(stderr, "unexpected problem: %s\n", (issues.empty() ? more : issues).front().c_str());
                return 1;
            }
        }

        // The floor: the same renames, and nothing else.
        const auto start = Clock::now();
        for (const auto& n : namesA) renameOrDie(desktop / n, folderA / n);
        for (const auto& n : namesB) renameOrDie(folderB / n, desktop / n);
        for (const auto& n : namesB) renameOrDie(desktop / n, folderB / n);
        for (const auto& n : namesA) renameOrDie(folderA / n, desktop / n);
        floor.push_back(millisecondsSince(start) / 2);
    }

    const double p = median(phase), pl = median(phaseLogged), f = median(floor);
    std::printf("Desktop of %d items, %d rounds, each switch hides %d and restores %d items (medians per switch)\n",
                kItems, rounds, kItems / 2, kItems / 2);
    std::printf("file phase:                               %8.2f ms   %5.2f x floor (goal: at most 1.5)\n", p, p / f);
    std::printf("file phase, lines also to the system log: %8.2f ms   %5.2f x floor\n", pl, pl / f);
    std::printf("bare renames, the floor:                  %8.2f ms\n", f);
    std::printf("log lines written:                        %zu\n", lines);

    std::error_code ec;
    stdfs::remove_all(home, ec);
    return 0;
}
