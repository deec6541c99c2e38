// The second process of a two-process test runs the test it was started for, also when this run is
// one shard of several, and a child that ran no test is not taken for one that did its work.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "Childprocess.h"

namespace {

// Sets an environment variable for one scope and puts back what was there.
class TScopedVariable {
public:
    TScopedVariable(const char *name, const char *value) : Name(name) {
        if (const char *old = std::getenv(name))
            Old = old;
        setenv(name, value, 1);
    }
    ~TScopedVariable() {
        if (Old)
            setenv(Name, Old->c_str(), 1);
        else
            unsetenv(Name);
    }
    TScopedVariable(const TScopedVariable &) = delete;
    TScopedVariable &operator=(const TScopedVariable &) = delete;

private:
    const char *Name;
    std::optional<std::string> Old;
};

} // namespace

// The child side: passes or fails as told; skipped in a plain run, and when told to skip.
static void EndAsTold() {
    const char *outcome = std::getenv("IVELDA_CHILD_OUTCOME");
    if (!outcome || std::string(outcome) == "skip")
        GTEST_SKIP() << "runs as the child of ChildTests only";
    EXPECT_STREQ(outcome, "pass");
}

TEST(ChildTestsChild, EndsAsTold) {
    EndAsTold();
}

// Named by a filter, a disabled test is listed but does not run.
TEST(ChildTestsChild, DISABLED_EndsAsTold) {
    EndAsTold();
}

TEST(ChildTests, ChildExitStatusTellsHowItsTestEnded) {
    struct TCase {
        const char *Filter;
        const char *Outcome;
        int Expected;
    };
    for (const TCase &c : {TCase{"ChildTestsChild.EndsAsTold", "pass", 0},
                           TCase{"ChildTestsChild.EndsAsTold", "fail", 1},
                           TCase{"ChildTestsChild.NoSuchTest", "pass", ChildRanNoTest},
                           TCase{"ChildTestsChild.EndsAsTold", "skip", ChildRanNoTest},
                           TCase{"ChildTestsChild.DISABLED_EndsAsTold", "pass", ChildRanNoTest}})
        EXPECT_EQ(RunChildTests(c.Filter, {{"IVELDA_CHILD_OUTCOME", c.Outcome}}), c.Expected)
            << c.Filter << " told to " << c.Outcome;
}

TEST(ChildTests, AChildOfAShardRunsItsWholeFilter) {
    // The one test the filter picks falls to shard 0: a child that kept shard 1 would run nothing.
    TScopedVariable shards("GTEST_TOTAL_SHARDS", "2");
    TScopedVariable index("GTEST_SHARD_INDEX", "1");
    EXPECT_EQ(RunChildTests("ChildTestsChild.EndsAsTold", {{"IVELDA_CHILD_OUTCOME", "pass"}}), 0);
    EXPECT_EQ(RunChildTests("ChildTestsChild.EndsAsTold", {{"IVELDA_CHILD_OUTCOME", "fail"}}), 1);
}

TEST(ChildTests, AForkedChildIsWaitedForByItsStatusAlone) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    EXPECT_EQ(WaitForChildTests(child), 0);
    EXPECT_EQ(WaitForChildTests(-1), -1);
}
