// The reporter of the benchmarks that run the engine and SQLite side by side: it collects the time
// per iteration of each benchmark, and the ratios BM_Engine_X / BM_SQLite_X are printed afterwards.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs)
            if (run.iterations > 0)
                Times[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    // One line per workload: the engine's time divided by SQLite's (below 1.0: the engine is faster).
    void PrintRatios() const {
        std::fflush(stdout);
        std::printf("\n");
        const std::string engine = "BM_Engine_", sqlite = "BM_SQLite_";
        for (const auto &[name, time] : Times) {
            if (name.rfind(engine, 0) != 0)
                continue;
            std::string work = name.substr(engine.size());
            auto other = Times.find(sqlite + work);
            work = work.substr(0, work.find('/'));
            if (other != Times.end() && other->second > 0)
                std::printf("%-24s engine / SQLite time: %.2f\n", work.c_str(), time / other->second);
        }
    }
    std::map<std::string, double> Times;
};
