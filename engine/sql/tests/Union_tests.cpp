// Set operations: UNION, INTERSECT and EXCEPT with and without ALL, nulls, empty inputs, pairing by
// position, CORRESPONDING and CORRESPONDING BY, and the pairing errors.

#include "Sqltestutil.h"

#include <map>
#include <random>

namespace {

// Builds small tables for each test, which then constructs TMRVAOUnion operators over them
// directly and runs them. The digits in a table's name are its rows: t112 holds 1, 2 and 1, tn a
// single null, t0 nothing. The rows are not stored in order, so results are sorted before they are
// compared.
class SetOperation : public SqlTest {
protected:
    void SetUp() override {
        SqlTest::SetUp();
        CreateTable("t12", {{"v", ftInteger}}, {{"2"}, {"1"}});
        CreateTable("t23", {{"v", ftInteger}}, {{"3"}, {"2"}});
        CreateTable("t112", {{"v", ftInteger}}, {{"1"}, {"2"}, {"1"}});
        CreateTable("t1", {{"v", ftInteger}}, {{"1"}});
        CreateTable("tn", {{"v", ftInteger}}, {{N()}});
        CreateTable("t0", {{"v", ftInteger}}, {});
        // This table and narrow share the columns a and b but hold them in different positions and
        // with different sizes of b, and c exists only here. That makes pairing by position and
        // pairing by name give different results.
        CreateTable("wide", {{"a", ftInteger}, {"b", ftString, 10}, {"c", ftInteger}},
                    {{"1", "long text", "9"}});
        CreateTable("narrow", {{"b", ftString, 3}, {"a", ftInteger}}, {{"xy", "2"}});
        CreateTable("blobs", {{"a", ftInteger}, {"m", ftBlob}}, {{"1", "bytes"}});
    }

    // Pairs the columns by position. The operator takes a flag for removing duplicates, the
    // opposite of ALL, hence the negation.
    TRows SetRows(TMRVUnionType type, bool all, const AnsiString &left, const AnsiString &right) {
        TMRVAOUnion op(TableAO(left), TableAO(right), type, false, !all, nullptr);
        return Sorted(Run(op));
    }
};

TEST_F(SetOperation, ResultsWithAndWithoutAll) {
    struct TCase {
        TMRVUnionType Type;
        bool All;
        const char *Left, *Right;
        TRows Expected;
    };
    // With ALL, a left row is kept or dropped with all its copies, not by subtracting counts: 1,
    // 2, 1 INTERSECT ALL 1 gives 1, 1, and EXCEPT ALL gives just 2. Nulls count as equal, so tn
    // INTERSECT tn keeps its null row and tn EXCEPT tn is empty.
    const TCase cases[] = {
        {autUnion, true, "t12", "t23", Numbers({1, 2, 2, 3})},
        {autUnion, false, "t12", "t23", Numbers({1, 2, 3})},
        {autUnion, false, "t112", "t1", Numbers({1, 2})},
        {autUnion, false, "t0", "t112", Numbers({1, 2})},
        {autUnion, true, "t0", "t12", Numbers({1, 2})},
        {autIntersect, true, "t112", "t1", Numbers({1, 1})},
        {autIntersect, false, "t112", "t1", Numbers({1})},
        {autIntersect, false, "t112", "t0", {}},
        {autIntersect, false, "t12", "t23", Numbers({2})},
        {autExcept, true, "t112", "t1", Numbers({2})},
        {autExcept, false, "t112", "t0", Numbers({1, 2})},
        {autExcept, true, "t112", "t0", Numbers({1, 1, 2})},
        {autExcept, false, "t12", "t23", Numbers({1})},
        {autIntersect, false, "tn", "tn", TRows{{N()}}},
        {autExcept, false, "tn", "tn", {}},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(SetRows(c.Type, c.All, c.Left, c.Right), c.Expected)
            << c.Type << " all=" << c.All << " " << c.Left << " " << c.Right;
}

TEST_F(SetOperation, ColumnsPairByPositionNameOrList) {
    // Cuts the wide table down to b and a, in that order, so that its columns match those of
    // narrow in number and type by position.
    auto leftTwo = [&] {
        auto op = std::make_unique<TMRVAOTableExpr>(TableAO("wide"));
        std::vector<TMRVSelectListItem> items{Field("b"), Field("a")};
        op->SetResultFields(items, false);
        return op;
    };
    TMRVAOUnion byPosition(leftTwo(), TableAO("narrow"), autUnion, false, false, nullptr);
    EXPECT_EQ(byPosition.FieldLinks[0].Size, 10); // the larger of the two sizes
    EXPECT_EQ(Sorted(Run(byPosition)), (TRows{{"long text", "1"}, {"xy", "2"}}));
    EXPECT_EQ(ColumnNames(*byPosition.ResultTable), (std::vector<AnsiString>{"b", "a"}));

    // Pairing by name keeps only a and b, as c has no partner, and the result follows the left
    // table's order: the narrow row (xy, 2) comes out as (2, xy).
    TMRVAOUnion corresponding(TableAO("wide"), TableAO("narrow"), autUnion, true, true, nullptr);
    EXPECT_EQ(Sorted(Run(corresponding)), (TRows{{"1", "long text"}, {"2", "xy"}}));

    // The list names c too, but narrow has no such column, so only a is left and the result is 1
    // and 2.
    TMRVFields list = FieldList({"a", "c"});
    TMRVAOUnion byList(TableAO("wide"), TableAO("narrow"), autUnion, true, false, &list);
    EXPECT_EQ(Sorted(Run(byList)), Numbers({1, 2}));
}

TEST_F(SetOperation, PairingErrors) {
    // The constructor alone has to raise the error; the operator is never run.
    EXPECT_EQ(ErrorTextOf([&] {
                  TMRVAOUnion op(TableAO("wide"), TableAO("narrow"), autUnion, false, false, nullptr);
              }),
              "Error - different list lengths. L1 = 3, L2 = 2 - Native error: 10338");
    TMRVFields empty;
    EXPECT_EQ(
        ErrorTextOf([&] { TMRVAOUnion op(TableAO("t1"), TableAO("t12"), autUnion, true, true, &empty); }),
        "Empty field list, item count = 0 - Native error: 10337");
    // t1 has only v and narrow has only b and a, so no name is shared. The message reads the same
    // as for the empty list above, and only the native error number tells the two cases apart.
    EXPECT_EQ(
        ErrorTextOf([&] { TMRVAOUnion op(TableAO("t1"), TableAO("narrow"), autUnion, true, true, nullptr); }),
        "Empty field list, item count = 0 - Native error: 10339");
    // A memo column is kept by UNION ALL and refused where rows are compared.
    TMRVAOUnion all(TableAO("blobs"), TableAO("blobs"), autUnion, false, false, nullptr);
    EXPECT_EQ(Run(all), (TRows{{"1", "bytes"}, {"1", "bytes"}})); // BLOB values are copied too
    EXPECT_EQ(ErrorCodeOf([&] {
                  TMRVAOUnion op(TableAO("blobs"), TableAO("blobs"), autIntersect, false, true, nullptr);
              }),
              10333);
}

TEST_F(SetOperation, InputsRunOnlyWhenTheOperatorExecutes) {
    auto left = std::make_unique<TMRVAOTableExpr>(TableAO("t12"));
    std::vector<TMRVSelectListItem> items{Field("v")};
    left->SetResultFields(items, false);
    // The plain pointer is taken before the move hands the input to the operator, and it is good
    // only while op lives.
    TMRVAO *leftInput = left.get();
    TMRVAOUnion op(std::move(left), TableAO("t23"), autUnion, false, true, nullptr);
    // Constructing the operator pairs the columns but must not run the input; that is left to Run
    // below.
    EXPECT_FALSE(leftInput->Materialized);
    EXPECT_EQ(Sorted(Run(op)), Numbers({1, 2, 3}));
}

} // namespace

namespace {

// Every set operation over random rows with repeats and nulls on both sides, against multiset counts.
TEST_F(SetOperation, ResultsMatchMultisetCountsOverRandomRows) {
    // The fixed seed gives the same rows on each run, so a failure can be repeated.
    std::mt19937 random(1214);
    auto makeRows = [&](int count) {
        TRows rows;
        for (int i = 0; i < count; ++i) {
            // Six values, with 5 standing for null, and two strings allow 12 different rows at
            // most. The 30 left and 20 right rows are therefore bound to contain repeats.
            int v = static_cast<int>(random() % 6);
            rows.push_back({v == 5 ? N() : TCell(AnsiString(std::to_string(v))),
                            TCell(AnsiString(random() % 2 ? "p" : "q"))});
        }
        return rows;
    };
    const TRows left = makeRows(30), right = makeRows(20);
    CreateTable("ul", {{"v", ftInteger}, {"s", ftString, 2}}, left);
    CreateTable("ur", {{"v", ftInteger}, {"s", ftString, 2}}, right);
    // Each map counts the copies of a row. A null cell is part of the key like any other value, so
    // null rows match each other here as they must in the operator.
    std::map<TRow, int> l, r;
    for (const TRow &row : left)
        ++l[row];
    for (const TRow &row : right)
        ++r[row];
    for (TMRVUnionType type : {autUnion, autIntersect, autExcept})
        for (bool all : {false, true}) {
            TRows expected;
            // With ALL a row is emitted as often as it was counted, otherwise once at most.
            auto emit = [&](const TRow &row, int times) {
                for (int i = 0; i < (all ? times : std::min(times, 1)); ++i)
                    expected.push_back(row);
            };
            if (type == autUnion) {
                // UNION adds the counts: three copies on the left and two on the right make five
                // with ALL and one without.
                std::map<TRow, int> both = l;
                for (const auto &[row, n] : r)
                    both[row] += n;
                for (const auto &[row, n] : both)
                    emit(row, n);
            } else {
                // INTERSECT keeps the left rows found on the right and EXCEPT those not found,
                // which the one comparison covers. The count is the left one alone: with three
                // copies on the left and one on the right, INTERSECT ALL gives three and EXCEPT
                // ALL none.
                for (const auto &[row, n] : l)
                    if ((r.count(row) > 0) == (type == autIntersect))
                        emit(row, n);
            }
            EXPECT_EQ(SetRows(type, all, "ul", "ur"), Sorted(expected))
                << "type " << static_cast<int>(type) << " all " << all;
        }
}

} // namespace
