#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace nookery {

// The closed set of icons a user can pick for a context. A context stores the raw value (a symbol name); the
// icon picker lays its tiles out in the order of `allCases`. Equality and hashing follow the raw value.
class SFSymbol {
public:
    enum Case {
        briefcase,
        office,
        laptop,
        analytics,
        writing,
        code,
        home,
        rest,
        coffee,
        meal,
        heart,
        leaf,
        art,
        music,
        photo,
        reading,
        gaming,
        chat,
        meeting,
        fitness,
        dnd,
        sparkle,
        travel,
        web,
        sprint,
    };
    static constexpr int caseCount = 25;

    constexpr SFSymbol(Case value) : case_(value) {}

    // The case whose raw value equals `rawValue` exactly (case-sensitive), or none.
    static std::optional<SFSymbol> fromRawValue(const QString& rawValue);
    // The 25 cases in declaration order.
    static const std::array<SFSymbol, caseCount>& allCases();

    Case value() const { return case_; }
    QString rawValue() const;

    friend bool operator==(SFSymbol a, SFSymbol b) { return a.case_ == b.case_; }

private:
    Case case_;
};

}  // namespace nookery

template <>
struct std::hash<nookery::SFSymbol> {
    size_t operator()(nookery::SFSymbol symbol) const noexcept { return qHash(symbol.rawValue()); }
};
