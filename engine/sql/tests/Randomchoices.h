// The seeded choices that the randomised comparisons draw their statements and rows from: one
// generator per run, so a seed replays the same statements.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

class TRandomChoices {
public:
    explicit TRandomChoices(unsigned seed) : Random(seed) {}

    int Number(int below) { return std::uniform_int_distribution<int>(0, below - 1)(Random); }
    bool Chance(int percent) { return Number(100) < percent; }
    template <class T> const T &Pick(const std::vector<T> &items) {
        return items[static_cast<std::size_t>(Number(static_cast<int>(items.size())))];
    }
    // A number below `below`, or NULL `nullPercent` times in a hundred.
    std::string Value(int below, int nullPercent) {
        return Chance(nullPercent) ? std::string("NULL") : std::to_string(Number(below));
    }

protected:
    std::mt19937 Random;
};
