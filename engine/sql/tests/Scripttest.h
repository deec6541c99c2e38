// Fixture of the statement tests that run SQL text through the script processor over the fixture
// database, with a table of error cases checked for code and exact text.
#pragma once

#include "Ddltestutil.h"
#include "Mrvsqlprocessor.h"

struct TScriptError {
    const char *Text;
    Integer Code;
    const char *Message;
};

class ScriptTest : public DdlTest {
protected:
    // Runs the text; the result cursor of the last statement.
    TMRVCursor *Open(const AnsiString &text) {
        Processor.PrepareStatement(text);
        return Processor.OpenQuery();
    }
    // Runs the text; the rows it affected.
    Int64 Run(const AnsiString &text) {
        Processor.PrepareStatement(text);
        Processor.ExecuteQuery();
        return Processor.RowsAffected;
    }
    void ExpectErrors(std::initializer_list<TScriptError> cases) {
        for (const TScriptError &c : cases) {
            EXPECT_EQ(ErrorCodeOf([&] { Run(c.Text); }), c.Code) << c.Text;
            EXPECT_EQ(ErrorTextOf([&] { Run(c.Text); }), c.Message) << c.Text;
        }
    }
    TMRVLocalSQLProcessor Processor{&Owner};
};
