#include "design/SFSymbol.h"

#include <utility>

namespace nookery {

namespace {
const char* const kRawValues[SFSymbol::caseCount] = {
    "briefcase.fill",
    "building.2.fill",
    "laptopcomputer",
    "chart.line.uptrend.xyaxis",
    "pencil.and.outline",
    "chevron.left.forwardslash.chevron.right",
    "house.fill",
    "bed.double.fill",
    "cup.and.saucer.fill",
    "fork.knife",
    "heart.fill",
    "leaf.fill",
    "paintpalette.fill",
    "music.note",
    "camera.fill",
    "book.fill",
    "gamecontroller.fill",
    "bubble.left.and.bubble.right.fill",
    "person.2.fill",
    "figure.run",
    "moon.zzz.fill",
    "sparkles",
    "airplane",
    "globe.americas.fill",
    "flame.fill",
};
}  // namespace

QString SFSymbol::rawValue() const { return QString::fromLatin1(kRawValues[case_]); }

std::optional<SFSymbol> SFSymbol::fromRawValue(const QString& rawValue) {
    for (SFSymbol symbol : allCases())
        if (symbol.rawValue() == rawValue) return symbol;
    return std::nullopt;
}

namespace {
template <size_t... I>
std::array<SFSymbol, sizeof...(I)> makeAllCases(std::index_sequence<I...>) {
    return {SFSymbol(static_cast<SFSymbol::Case>(I))...};
}
}  // namespace

const std::array<SFSymbol, SFSymbol::caseCount>& SFSymbol::allCases() {
    static const std::array<SFSymbol, caseCount> cases = makeAllCases(std::make_index_sequence<caseCount>());
    return cases;
}

}  // namespace nookery
