// The file phase of a switch between two contexts on a Desktop of `items` items (2,000 unless told), beside its
// floor: a bare loop of the same renames. Each switch hides the half of the items the entered context does not
// keep and brings back the half it keeps. Switches alternate A -> B -> A. Every round times the file phase and
// the floor side by side (which goes first alternates), and the figure is the median of the per-round ratios
// phase / floor with their range.
//
//   bench/desktop/run [items] [rounds]        (defaults 2000 and 30; in a temporary folder under $TMPDIR)

#include "PairedRatios.h"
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

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void renameOrDie(const stdfs::path& from, const stdfs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        std::perror(("rename " + from.string()).c_str());
        std::exit(1);
    }
}

}  // namespace

// A whole number of at least `least` from the argument, or `fallback` when there is none; -1 for anything else.
int countArgument(int argc, char** argv, int index, int fallback, int least) {
    if (argc <= index) return fallback;
    char* end = nullptr;
    const long value = std::strtol(argv[index], &end, 10);
    if (*argv[index] == '\0' || *end != '\0' || value < least || value > 10'000'000) return -1;
    return static_cast<int>(value);
}

int main(int argc, char** argv) {
    const int items = countArgument(argc, argv, 1, 2000, 2);
    const int rounds = countArgument(argc, argv, 2, 30, 1);
    if (items < 0 || rounds < 0 || argc > 3) {
        std::fprintf(stderr, "usage: %s [items (at least 2, default 2000)] [rounds (default 30)]\n", argv[0]);
        return 2;
    }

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
    const int digits = static_cast<int>(std::to_string(items - 1).size());
    for (int i = 0; i < items; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "Item %0*d%s", digits, i, i % 3 == 0 ? ".pdf" : i % 3 == 1 ? "" : ".txt");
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
    // Every round times each of the three once, in an order that turns with the round, so that no one of them
    // always runs first on a cold cache or last on a warm one.
    std::vector<double> phase, phaseLogged, floor;
    auto filePhase = [&](HiddenStorage& storage, std::vector<double>& times) {
        // A -> B, then B -> A.
        const auto start = Clock::now();
        auto issues = storage.applyDesktopFiles(keepB, b, a, desktop);
        auto more = storage.applyDesktopFiles(keepA, a, b, desktop);
        times.push_back(millisecondsSince(start) / 2);
        if (!issues.empty() || !more.empty()) {
            std::fprintf(stderr, "unexpected problem: %s\n", (issues.empty() ? more : issues).front().c_str());
            std::exit(1);
        }
    };
    auto bareRenames = [&] {
        // The floor: the same renames, and nothing else.
        const auto start = Clock::now();
        for (const auto& n : namesA) renameOrDie(desktop / n, folderA / n);
        for (const auto& n : namesB) renameOrDie(folderB / n, desktop / n);
        for (const auto& n : namesB) renameOrDie(desktop / n, folderB / n);
        for (const auto& n : namesA) renameOrDie(folderA / n, desktop / n);
        floor.push_back(millisecondsSince(start) / 2);
    };
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 3; ++k) {
            switch ((round + k) % 3) {
                case 0: filePhase(counted, phase); break;
                case 1: filePhase(logged, phaseLogged); break;
                default: bareRenames(); break;
            }
        }
    }

    const auto ratio = bench::pairedRatios(phase, floor);
    const auto ratioLogged = bench::pairedRatios(phaseLogged, floor);
    std::printf("Desktop of %d items, %d rounds, each switch hides %zu and restores %zu items (times per switch)\n",
                items, rounds, namesB.size(), namesA.size());
    std::printf("file phase / floor, median of per-round ratios:  %s (goal: at most 1.5)\n", ratio.text().c_str());
    std::printf("same, lines also to the system log:              %s\n", ratioLogged.text().c_str());
    std::printf("medians: file phase %.2f ms, with the system log %.2f ms, bare renames (the floor) %.2f ms\n",
                bench::median(phase), bench::median(phaseLogged), bench::median(floor));
    std::printf("log lines written: %zu\n", lines);

    std::error_code ec;
    stdfs::remove_all(home, ec);
    return 0;
}
