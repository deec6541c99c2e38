// Fuzz targets over texts: the SQL lexer, and filters parsed and evaluated over a small table.
#include <string>

#include "Fuzztargets.h"
#include "Mrvlexer.h"
#include "Testcursor.h"

int MRVFuzzLexer(const std::uint8_t *data, std::size_t size) {
    try {
        TMRVLexer lexer(AnsiString(reinterpret_cast<const char *>(data), size));
        while (lexer.GetNextCommand()) {
            TToken token;
            while (lexer.GetNextToken(token)) {
            }
        }
    } catch (const std::exception &) {
    }
    return 0;
}

int MRVFuzzFilter(const std::uint8_t *data, std::size_t size) {
    // NAME VARCHAR(10), N INTEGER over four rows, one of them all null.
    TTestCursor cursor{{{"NAME", aftString, 10}, {"N", aftInteger}}};
    cursor.AddRow({nullptr, nullptr});
    cursor.AddRow({"Apple", "1"});
    cursor.AddRow({"Smith", "-7"});
    cursor.AddRow({"smooth", "2147483647"});
    try {
        TMRVExpression expression;
        expression.ParseForFilter(&cursor, AnsiString(reinterpret_cast<const char *>(data), size), false,
                                  false);
        cursor.Matching(expression);
    } catch (const std::exception &) {
    }
    return 0;
}
