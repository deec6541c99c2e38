// Check and EMRVEngineError: the cursor's result codes as the dataset layer's database errors.

#include <gtest/gtest.h>

#include "Mrvmain.h"

// Feeds Check a table of nonzero codes and compares the whole text of the exception each one
// raises, then confirms that code 0 raises nothing whatever message comes with it.
TEST(Errors, CheckRaisesTheFixedTextOfEachCode) {
    struct Case {
        Integer Code;
        const char *Message;
        const char *Expected;
    };
    // Only -8 carries the caller's message into the text; "ignored" must not show up. Code 5 gets
    // no description, so its expected text ends in the space after the number.
    const Case cases[] = {
        {-12, "ignored", "Morvinta Engine Error # -12 Record is locked"},
        {-13, "", "Morvinta Engine Error # -13 Table is locked"},
        {-4, "ignored",
         "Morvinta Engine Error # -4 Error updating record - record was modified by other process"},
        {-7, "", "Morvinta Engine Error # -7 Error deleting record - record was deleted by other process"},
        {-8, "Field 'a' must have a value - Native error: 30028",
         "Morvinta Engine Error # -8 Field 'a' must have a value - Native error: 30028"},
        {-11, "", "Morvinta Engine Error # -11 Cannot cancel operation in temporary mode"},
        {5, "ignored", "Morvinta Engine Error # 5 "},
    };
    for (const auto &c : cases) {
        try {
            Check(c.Code, c.Message);
            ADD_FAILURE() << "no error for " << c.Code;
        } catch (const EDatabaseError &e) {
            // Caught as the platform's database error, carrying the code.
            EXPECT_EQ(e.Message(), c.Expected);
            auto *engine = dynamic_cast<const EMRVEngineError *>(&e);
            // A fatal assertion, since the next line dereferences the pointer; failing here also
            // skips the remaining cases.
            ASSERT_NE(engine, nullptr);
            EXPECT_EQ(engine->ErrorCode, c.Code);
        }
    }
    EXPECT_NO_THROW(Check(0, "anything"));
}
