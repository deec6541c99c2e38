// A table's SQL script read back through the script processor: dropping, re-creating and filling the
// table gives the same rows, texts with quotes and nulls included.
#include <gtest/gtest.h>

#include "Mrvmain_table.h"
#include "Scripttest.h"

namespace {

class ExportReadBackTest : public ScriptTest {};

TEST_F(ExportReadBackTest, TheScriptOfATableRebuildsItsRows) {
    const TRows rows = {{"1", "O'Brien", "25"}, {"2", N(), "-1"}, {"3", "x; DROP", N()}};
    CreateTable("t", {{"a", ftInteger}, {"b", ftString, 20}, {"c", ftInteger}}, rows);
    TMRVTable table;
    table.SetDatabaseName("sqldb");
    table.SetTableName("t");
    table.ExportToSqlOptions.Data = true;
    for (bool namesInInserts : {false, true}) {
        table.ExportToSqlOptions.FieldNamesInInserts = namesInInserts;
        const AnsiString script = table.ExportToSQL();
        ASSERT_NE(script.find("O''Brien"), AnsiString::npos) << script;
        Run(script);
        EXPECT_EQ(Sorted(Rows("t")), Sorted(rows)) << script;
    }
}

} // namespace
