// Long forms of the stress and kill campaigns. The test command runs each campaign's short form
// with fixed seeds; scripts/soak sets IVELDA_SOAK_MINUTES, and the same tests then run for that
// long with seeds drawn anew (printed, so a failing run can be repeated with IVELDA_SOAK_SEED).
// A campaign's test name contains "Soak" so that scripts/soak can pick it out.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

namespace IveldaSoak {

// Minutes asked for by scripts/soak; 0 in the ordinary test run.
inline double Minutes() {
    const char *text = std::getenv("IVELDA_SOAK_MINUTES");
    if (text == nullptr || *text == '\0')
        return 0;
    double minutes = std::strtod(text, nullptr);
    return minutes > 0 ? minutes : 0;
}

inline bool IsLongRun() { return Minutes() > 0; }

// How long a campaign runs: `shortForm` in the test command, the asked minutes in a soak.
inline std::chrono::steady_clock::duration Duration(std::chrono::steady_clock::duration shortForm) {
    if (!IsLongRun())
        return shortForm;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::ratio<60>>(Minutes()));
}

// A campaign's seed: `fixedSeed` in the test command; in a soak IVELDA_SOAK_SEED if set, else a new
// one each call. Every soak seed is printed with the campaign's name.
inline std::uint64_t Seed(const std::string &campaign, std::uint64_t fixedSeed) {
    if (!IsLongRun())
        return fixedSeed;
    std::uint64_t seed;
    if (const char *text = std::getenv("IVELDA_SOAK_SEED"); text != nullptr && *text != '\0')
        seed = std::strtoull(text, nullptr, 10);
    else
        seed = (std::uint64_t(std::random_device{}()) << 32) ^ std::random_device{}();
    std::cout << "[soak] " << campaign << " seed " << seed << std::endl;
    return seed;
}

// The rounds of a campaign: `shortRounds` in the test command; in a soak, rounds until the asked
// minutes have passed (never fewer than `shortRounds`).
class TRounds {
public:
    explicit TRounds(int shortRounds)
        : FShortRounds(shortRounds),
          FEnd(std::chrono::steady_clock::now() + Duration(std::chrono::steady_clock::duration::zero())) {}
    bool More(int round) const {
        return round < FShortRounds || (IsLongRun() && std::chrono::steady_clock::now() < FEnd);
    }

private:
    int FShortRounds;
    std::chrono::steady_clock::time_point FEnd;
};

} // namespace IveldaSoak
