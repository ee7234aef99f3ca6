// Reading a property list of a large array: the time for 80,000 items against the time for 10,000, each round
// paired, for the binary and the XML form. Items are Dock tiles' text, number and small dictionary, so arrays of
// dictionaries are read too. Prints the paired ratios and the 10,000/20,000/40,000/80,000 times of the last round.

#include "PairedRatios.h"
#include "foundation/PropertyList.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace nookery;

plist::Value plistBenchArray(size_t items) {
    plist::Array array;
    array.reserve(items);
    for (size_t i = 0; i < items; ++i) {
        const std::string id = "app" + std::to_string(i) + ".desktop";
        if (i % 3 == 0) array.emplace_back(id);
        else if (i % 3 == 1) array.emplace_back(static_cast<int64_t>(i));
        else array.emplace_back(plist::Dictionary{{"bundle-identifier", plist::Value(id)}, {"file-type", plist::Value(1)}});
    }
    return plist::Value(std::move(array));
}

double plistBenchSecondsToRead(const std::string& bytes) {
    const auto start = std::chrono::steady_clock::now();
    auto value = plist::read(bytes);
    const auto end = std::chrono::steady_clock::now();
    if (!value) {
        std::fprintf(stderr, "reading failed: %s\n", value.error().message.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    const std::vector<size_t> sizes{10000, 20000, 40000, 80000};
    for (const char* form : {"binary", "XML"}) {
        std::vector<std::string> documents;
        for (size_t size : sizes) {
            auto written = std::string(form) == "binary" ? plist::writeBinary(plistBenchArray(size))
                                                         : plist::writeXML(plistBenchArray(size));
            if (!written) return 1;
            documents.push_back(std::move(written).value());
        }
        std::vector<double> largest, smallest;
        std::vector<double> last(sizes.size());
        for (int round = 0; round < rounds; ++round) {
            for (size_t i = 0; i < sizes.size(); ++i) last[i] = plistBenchSecondsToRead(documents[i]);
            smallest.push_back(last.front());
            largest.push_back(last.back());
        }
        const auto ratio = bench::pairedRatios(largest, smallest);
        std::printf("%s: 80,000 items against 10,000: %s (goal: at most 10x)\n", form, ratio.text().c_str());
        std::printf("  last round: 10k %.3f s, 20k %.3f s, 40k %.3f s, 80k %.3f s\n", last[0], last[1], last[2], last[3]);
    }
    return 0;
}
