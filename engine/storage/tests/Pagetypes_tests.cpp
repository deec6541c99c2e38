// Page-type names and checks, the retry loop and the critical-error list.
#include "Storagetestutil.h"

// Checks page-type names and mismatch errors by their exact message text, then the retry helper by
// counting calls and sleeps, and last which system error codes count as critical. ADD_FAILURE
// catches a call that should have thrown but returned.
TEST(PageTypes, NamesAndChecks) {
    EXPECT_EQ(PageTypeToStr(12), "TableIndex Page");
    EXPECT_EQ(PageTypeToStr(0), "Unknown Page");
    try {
        PageTypeToStr(13);
        ADD_FAILURE();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.Message(), "Unknown Page Type: (13) - Native error: 30382");
    }
    EXPECT_NO_THROW(CheckPageType(4, 4, 1));
    try {
        CheckPageType(3, 2, 30428);
        ADD_FAILURE();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.Message(),
                  "Wrong page type. Found 'PFS Page', but expecting: 'EAM Page' - Native error: 30428");
    }
}

TEST_F(StorageTest, RetryLoopSleepsBetweenTries) {
    int calls = 0;
    EXPECT_TRUE(TryUsingTimeOut(3, 20, [&] { return ++calls == 2; }));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(Sleeps, 1);

    calls = 0;
    Sleeps = 0;
    // The action never succeeds, so all three tries run and each is followed by a sleep, even the
    // last: 3 calls, 3 sleeps.
    EXPECT_FALSE(TryUsingTimeOut(3, 20, [&] { return ++calls < 0; }));
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(Sleeps, 3);
}

TEST(PageTypes, CriticalErrors) {
    for (Cardinal code : {5u, 6u, 29u, 30u, 31u, 53u, 57u, 59u, 64u, 65u, 67u})
        EXPECT_TRUE(IsOSCriticalErrorCode(code)) << code;
    for (Cardinal code : {0u, 32u, 33u, 36u, 158u})
        EXPECT_FALSE(IsOSCriticalErrorCode(code)) << code;
}
