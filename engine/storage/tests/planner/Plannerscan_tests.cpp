// The planner's scans against a brute-force filter: random rows and random filters, ranges and
// record filter callbacks; with and without a cursor index, forward and backward, from the edge and
// from a current record; through FindRecord and through every scan the conditions allow.
#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "Mrvexpressions.h"
#include "Mrvmemory.h"
#include "Plannertestutil.h"

namespace {

// TTerm.Field indexes this list for the filter text and also serves as the field number for
// Cursor->Field, so the order here must match the table's fields.
const char *const FieldNames[] = {"ID", "A", "B", "C"};

// One comparison of a filter: field op value, or field IS [NOT] NULL.
struct TTerm {
    Integer Field;
    AnsiString Op;
    Integer Value;
};

// The brute-force counterpart of one filter term. A null meets only IS NULL and fails every
// comparison with a number, so both null tests come first and the value is read only after the
// null check.
bool Holds(const TTerm &term, std::optional<Integer> v) {
    if (term.Op == "IS NULL")
        return !v;
    if (term.Op == "IS NOT NULL")
        return v.has_value();
    if (!v)
        return false;
    if (term.Op == "=")
        return *v == term.Value;
    if (term.Op == "<")
        return *v < term.Value;
    if (term.Op == ">")
        return *v > term.Value;
    if (term.Op == "<=")
        return *v <= term.Value;
    // Reached by whatever operator was not handled above, which leaves ">=" from the operators
    // this test draws.
    return *v >= term.Value;
}

// A record of the table in the cursor's order, with a copy of its buffer.
struct TRow {
    TMRVPageItemID ID;
    // A copy for each row, because Rows reads all records through one working buffer and
    // overwrites it at each step.
    std::vector<Byte> Buffer;
    // Rows leaves this false. Each test fills it with its own brute-force answer before calling
    // Expected.
    bool Match = false;
};

class ScanTest : public PlannerTest, public ::testing::WithParamInterface<TPlannerEngine> {
protected:
    static constexpr Integer RowCount = 80;

    // Builds the same random rows for every engine from a fixed seed, then deletes some of them
    // where the engine can delete. Tests may change the cursor's index, filter and range, but they
    // rely on Remaining and on the rows staying as they are here.
    void SetUp() override {
        Engine = GetParam();
        PlannerTest::SetUp();
        InstallMRVIndexDefViews();
        // The leading -1 stands for no index, so a random pick from the list also gives views in
        // the table's own order.
        Indexes = {-1,
                   AddIndex("PK_ID", {"ID"}, true),
                   AddIndex("IX_A", {"A"}),
                   AddIndex("IX_AB", {"A", "B"}),
                   AddIndex("IX_C", {"-C"}),
                   AddIndex("IX_B", {"B"})};
        std::mt19937 random(11);
        // Null in about one draw of ten, otherwise 0 to range - 1. A is thus null or 0 to 5 and C
        // null or 0 to 3, while B is drawn without this helper and is never null.
        auto maybeNull = [&](Integer range) -> std::optional<Integer> {
            if (random() % 10 == 0)
                return std::nullopt;
            return static_cast<Integer>(random() % range);
        };
        // The braces evaluate their draws from left to right, so the values depend on the order of
        // the fields. An added draw shifts the values of all later rows.
        for (Integer id = 0; id < RowCount; ++id)
            Cursor->Insert({id, maybeNull(6), static_cast<Integer>(random() % 6), maybeNull(4)});
        // Holes in the record order (the temporary engine deletes nothing).
        if (Engine != peTemporary)
            for (const TRow &row : Rows())
                if (*Cursor->Field(row.Buffer.data(), 0) % 7 == 3)
                    Cursor->Delete(row.ID);
        Remaining = static_cast<Integer>(Rows().size());
        // IDs 3, 10, ... 73 leave remainder 3, which makes 11 deleted rows and 69 remaining, and
        // 80 / 7 is 11 too. The formula depends on RowCount: 81 rows would include ID 80 and lose
        // 12 rows, while 81 / 7 is still 11.
        ASSERT_EQ(Remaining, Engine == peTemporary ? RowCount : RowCount - RowCount / 7);
    }

    Integer Session() const { return Cursor->Session->SessionID; }
    TMRVTableData *Table() const { return Cursor->TableData; }

    // Every record in the cursor's order (its index, or the table's own order).
    std::vector<TRow> Rows() {
        // The walk is given an index and a position but no filter, range or callback, so it
        // returns all rows even while the cursor's view is restricted. That makes it usable as the
        // base of the brute-force answers.
        std::vector<TRow> rows;
        std::vector<Byte> buffer(static_cast<std::size_t>(Cursor->RecordBufferSize));
        TMRVNavigationInfo info;
        info.IndexID = Cursor->IndexID;
        info.RecordBuffer = buffer.data();
        // Starting before the first record makes the first grmNext deliver that record instead of
        // its successor.
        info.IsBOF = true;
        TMRVIndexPositionCacheHolder cache = MakeEmptyIndexPositionCacheHolder();
        for (;;) {
            info.GetRecordMode = grmNext;
            Table()->InternalGetRecordBuffer(Session(), info, Table()->RecordManager->TableState, cache);
            // Any result but grrOK ends the walk, not just the end of the table. A walk cut short
            // shows up where the caller compares the row count with Remaining.
            if (info.GetRecordResult != grrOK)
                break;
            rows.push_back({info.RecordID, buffer, false});
        }
        return rows;
    }

    // Tells whether a record lies in the cursor's range, judged by the index comparison alone.
    // Without a current index or an applied range every record is inside, and a missing start or
    // end key leaves that side open.
    bool InRange(const Byte *record) {
        if (Cursor->IndexID == -1 || !Cursor->IsRangeApplied())
            return true;
        TMRVIndex *index = Table()->GetIndex(Cursor->IndexID);
        if (Cursor->RangeStartKey) {
            const Integer c = index->CompareRecordBuffersByIndex(record, Cursor->RangeStartKey,
                                                                 Cursor->RangeStartKeyFieldCount);
            // Only the leading key fields are compared, so c is 0 for every record sharing them.
            // With the start key A = 2 over one field of IX_AB, all records with A = 2 give 0: an
            // exclusive start drops them whatever their B, an inclusive one keeps them.
            if (Cursor->RangeStartExclusive ? c <= 0 : c < 0)
                return false;
        }
        if (Cursor->RangeEndKey) {
            const Integer c = index->CompareRecordBuffersByIndex(record, Cursor->RangeEndKey,
                                                                 Cursor->RangeEndKeyFieldCount);
            // The mirror of the start bound: records sorting after the end key are dropped, and
            // those equal in the compared fields only when the end is exclusive.
            if (Cursor->RangeEndExclusive ? c >= 0 : c > 0)
                return false;
        }
        return true;
    }

    // The answer of a brute-force filter: the first match after (forward) or before position from,
    // or from the edge when from is -1. Empty ID page -1 for none.
    static std::optional<TMRVPageItemID> Expected(const std::vector<TRow> &rows, Integer from, bool forward) {
        // Signed, because the backward loop has to run below zero to end.
        const Integer n = static_cast<Integer>(rows.size());
        if (forward) {
            // With from = -1 this starts at row 0, so the edge needs no case of its own. The
            // current record itself is never an answer.
            for (Integer i = from + 1; i < n; ++i)
                if (rows[i].Match)
                    return rows[i].ID;
        } else {
            // From the edge the loop starts at n - 1. From row 0 it starts at -1 and finds
            // nothing, as no record lies before the first.
            for (Integer i = (from == -1 ? n : from) - 1; i >= 0; --i)
                if (rows[i].Match)
                    return rows[i].ID;
        }
        return std::nullopt;
    }

    // The optimised condition array of one search, as FindRecord builds it.
    bool Build(TMRVSearchPlanner &planner, TMRVScanSearchConditionArray &array, TMRVExpression *expression,
               bool forward) {
        // The three steps build on each other: the conditions and expressions are collected, index
        // conditions are derived from the expressions, and only then can conditions of one index
        // be merged. The direction is an input too, so an array belongs to one direction.
        planner.PrepareConditions(Cursor.get(), array, forward, expression, nullptr);
        TMRVIndexDefs *defs = Table()->IndexManager->IndexDefs.get();
        array.CreateIndexScanConditionsFromExpressions(defs, Session(), [defs](Integer id) {
            return static_cast<TMRVIndexDef *>(defs->GetDefByObjectId(id));
        });
        bool contradiction = false;
        planner.OptimizeSearchConditions(array, contradiction);
        // False means that the conditions exclude each other and no record can match. The caller
        // must then not scan with the array.
        return !contradiction;
    }

    std::vector<Integer> Indexes;
    Integer Remaining = 0;
};

// Turns a search result into comparable text. A null pointer gives "none", which no page number
// can equal, so a miss never passes for a hit.
std::string Describe(const TMRVPageItemID *id) {
    return id ? std::to_string(id->PageNo) : std::string("none");
}

} // namespace

// Each round draws a view and works out its matching rows by hand. It then compares them with
// FindRecord in four ways (edge or current record, forward or backward), with each scan that the
// conditions allow, and last with a bitmap of all matches. The fixed seed makes a failing round
// come back on the next run.
TEST_P(ScanTest, EveryScanGivesTheRowsOfABruteForceFilter) {
    std::mt19937 random(5);
    // The first term of a filter draws from the first six entries only, so it is always a
    // comparison with a value. Equality stands there twice and is drawn twice as often as each
    // other operator.
    const char *const ops[] = {"=", "<", ">", "<=", ">=", "=", "IS NULL", "IS NOT NULL"};
    int indexScans = 0, viewBitmaps = 0;
    for (int round = 0; round < 160; ++round) {
        // The view: a current index, a filter of up to three terms, maybe a range and a callback.
        const Integer indexID = Indexes[random() % Indexes.size()];
        const auto *def =
            indexID == -1 ? nullptr
                          : static_cast<const TMRVIndexDef *>(Cursor->IndexDefs.GetDefByObjectId(indexID));
        // An empty name puts the cursor into the table's own record order.
        Cursor->SetIndexName(def ? def->Name : AnsiString());
        std::vector<TTerm> terms;
        AnsiString text;
        const int termCount = 1 + random() % 3;
        for (int t = 0; t < termCount; ++t) {
            TTerm term{static_cast<Integer>(random() % 4), ops[random() % (t == 0 ? 6 : 8)], 0};
            // IDs get values up to 79, the other fields 0 to 5. C holds at most 3, so a term such
            // as C = 5 matches nothing and brings in empty answers.
            term.Value = static_cast<Integer>(term.Field == 0 ? random() % RowCount : random() % 6);
            // ID is never null, so a null test on it becomes a comparison with the value already
            // drawn.
            if (term.Field == 0 && term.Op.find("NULL") != AnsiString::npos)
                term.Op = ">=";
            // The terms are joined by AND only, which is what the all_of over the same terms
            // computes below.
            text += (t ? " AND " : "") + AnsiString(FieldNames[term.Field]) + " " + term.Op;
            if (term.Op.find("NULL") == AnsiString::npos)
                text += " " + std::to_string(term.Value);
            terms.push_back(term);
        }
        // The terms go into the cursor's filter or into a Locate expression.
        const bool asLocate = random() % 3 == 0;
        // Stays null when the terms go into the cursor's filter, and the planner then gets no
        // expression of its own.
        std::unique_ptr<TMRVExpression> locate;
        if (asLocate) {
            Cursor->DeactivateFilters();
            locate = std::make_unique<TMRVExpression>();
            locate->ParseForFilter(Cursor.get(), text, false, false);
        } else {
            Cursor->ActivateFilters(text, false, false);
        }
        Cursor->ResetRange();
        // A range needs an index to be ordered by, so views in record order never get one.
        if (def && random() % 2 == 0) {
            const Integer columns = def->GetColumnCount();
            auto value = [&] { return std::optional<Integer>(static_cast<Integer>(random() % 6)); };
            // Each key is left out in about one draw of three, which leaves that side open. The
            // two keys are drawn independently, so the start may sort after the end and the range
            // is then empty.
            Byte *start = random() % 3
                              ? Key({static_cast<Integer>(random() % RowCount), value(), value(), value()})
                              : nullptr;
            Byte *end = random() % 3
                            ? Key({static_cast<Integer>(random() % RowCount), value(), value(), value()})
                            : nullptr;
            // The field counts run from 1 to the index's column count: 1 or 2 on IX_AB, always 1
            // on the others.
            Cursor->ApplyRange(start, end, 1 + static_cast<Integer>(random() % columns),
                               1 + static_cast<Integer>(random() % columns), random() % 2, random() % 2);
        }
        // Read after the index is set, so that positions in this list are positions in the view's
        // order. Expected relies on that.
        std::vector<TRow> rows = Rows();
        ASSERT_EQ(static_cast<Integer>(rows.size()), Remaining);
        // The callback below holds this map by reference, so the callback must be removed before
        // the round ends.
        std::map<Integer, TMRVPageItemID> idOf;
        for (const TRow &row : rows)
            idOf[*Cursor->Field(row.Buffer.data(), 0)] = row.ID;
        const bool withCallback = random() % 4 == 0;
        Cursor->RecordFilterCallback = nullptr;
        if (withCallback)
            Cursor->RecordFilterCallback = [this, &idOf](Byte *buffer, TDataSet *) {
                // The record comes with its record ID behind it.
                EXPECT_EQ(MRVReadPageItemID(buffer + Cursor->RecordIDOffset),
                          idOf[*Cursor->Field(buffer, 0)]);
                // Hides every ID divisible by 3. The brute-force match below repeats this test,
                // and the two must change together.
                return *Cursor->Field(buffer, 0) % 3 != 0;
            };

        Integer matches = 0;
        for (TRow &row : rows) {
            // A row matches when the range, all terms and the callback accept it, wherever the
            // terms were placed.
            row.Match = InRange(row.Buffer.data()) &&
                        std::all_of(terms.begin(), terms.end(),
                                    [&](const TTerm &term) {
                                        return Holds(term, Cursor->Field(row.Buffer.data(), term.Field));
                                    }) &&
                        (!withCallback || *Cursor->Field(row.Buffer.data(), 0) % 3 != 0);
            matches += row.Match;
        }
        SCOPED_TRACE(text + " index " + (def ? def->Name : AnsiString("none")) +
                     (Cursor->IsRangeApplied() ? " ranged" : "") + (withCallback ? " callback" : "") +
                     (asLocate ? " locate" : ""));

        TMRVSearchPlanner planner = Planner();
        for (const bool fromEdge : {true, false})
            for (const bool forward : {true, false}) {
                // Any row may be the current one, also a row outside the range or the filter. The
                // search must still find the nearest match beyond it.
                const Integer from = fromEdge ? -1 : static_cast<Integer>(random() % rows.size());
                // Both flags are cleared so that a position left by an earlier step cannot stand
                // in for the current record.
                Cursor->IsBOF = false;
                Cursor->IsEOF = false;
                if (!fromEdge)
                    Cursor->CurrentRecordID = rows[from].ID;
                const std::optional<TMRVPageItemID> expected = Expected(rows, from, forward);
                const std::string direction = std::string(fromEdge ? "edge " : "current ") +
                                              (forward ? "forward" : "backward") + " from " +
                                              std::to_string(from);
                const TMRVPageItemID *want = expected ? &*expected : nullptr;

                TMRVPageItemID found{-1, 0};
                // The output ID is read only after a hit. A miss is compared as "none" whatever it
                // holds.
                const bool hit = planner.FindRecord(Cursor.get(), locate.get(), nullptr, fromEdge, forward,
                                                    &found, nullptr, false);
                EXPECT_EQ(hit ? Describe(&found) : "none", Describe(want)) << "FindRecord " << direction;

                // Every scan the optimised conditions allow, each on a freshly built array.
                TMRVScanSearchConditionArray probe;
                // A contradiction is right only if the brute force found no row at all. There is
                // no scan to try then, and FindRecord was already checked above.
                if (!Build(planner, probe, locate.get(), forward)) {
                    EXPECT_EQ(matches, 0) << "contradiction";
                    continue;
                }
                // Pairs of start and end condition, as positions in the array. The first pair, -1
                // and -1, is the scan without any index condition.
                std::vector<std::pair<Integer, Integer>> choices = {{-1, -1}};
                for (Integer i = 0; i < probe.GetCount(); ++i) {
                    const TMRVScanSearchCondition *ci = probe.GetItem(i);
                    // An expression has no index to walk, so it can only check records and is no
                    // start or end of a scan.
                    if (ci->Expression)
                        continue;
                    choices.push_back({i, -1});
                    for (Integer j = i + 1; j < probe.GetCount(); ++j) {
                        const TMRVScanSearchCondition *cj = probe.GetItem(j);
                        // Two conditions bound one scan only if they are on the same index and
                        // form a range. Each of them has also been tried alone, with the other
                        // left to be checked record by record.
                        if (!cj->Expression && cj->IndexObjectID == ci->IndexObjectID &&
                            TMRVSearchPlanner::IsRangePair(*ci, *cj)) {
                            Integer s = i, e = j;
                            // Which of the two bounds comes first depends on the direction, so s
                            // and e may be exchanged here.
                            planner.OrderScanConditions(probe, forward, s, e);
                            choices.push_back({s, e});
                        }
                    }
                }
                for (auto [start, end] : choices) {
                    TMRVScanSearchConditionArray array;
                    // The choices are positions in probe. They hold for this array because it is
                    // built from the same inputs, and it is built anew because the steps around a
                    // scan change the array.
                    ASSERT_TRUE(Build(planner, array, locate.get(), forward));
                    TMRVPlannerScan scan;
                    scan.Cursor = Cursor.get();
                    scan.SessionID = Session();
                    scan.Array = &array;
                    scan.Forward = forward;
                    scan.FromEdge = fromEdge;
                    scan.CurrentRecordID = Cursor->CurrentRecordID;
                    scan.Callback = withCallback ? &Cursor->RecordFilterCallback : nullptr;
                    scan.CursorIndexID = Cursor->IndexID;
                    scan.Start = start;
                    scan.End = end;
                    TMRVPageItemID scanned{-1, 0};
                    scan.RecordID = &scanned;
                    // The order of these calls matters: unused conditions go first, the chosen
                    // ones are extracted before the scan and returned right after it. The filter
                    // and the Locate expression are shared by all scans of the round, so the
                    // return must happen before the next Build.
                    array.RemoveUnusedConditionsCreatedFromExpressions(scan.Start, scan.End);
                    array.ExtractChosenConditionsFromExpressions(scan.Start, scan.End);
                    const bool scanHit = planner.FindRecordByScan(scan);
                    array.ReturnExtractedConditionsToExpressions(scan.Start, scan.End);
                    EXPECT_EQ(scanHit ? Describe(&scanned) : "none", Describe(want))
                        << direction << " scan " << start << ".." << end << " of " << array.GetCount();
                    indexScans += start != -1;
                    // The same scan collecting every match into a bitmap in the table's order (a range
                    // toward the nulls then rejects them from the index alone); as a view's first step
                    // it also answers the first match its way.
                    for (const bool findAll : {true, false}) {
                        // These bitmaps are in the table's order and cover the whole view, so the
                        // scan must start from the edge with no cursor index. Collecting
                        // everything is tried forward only, the first step in both directions.
                        if (!fromEdge || Cursor->IndexID != -1 || (findAll && !forward))
                            continue;
                        TMRVScanSearchConditionArray all;
                        ASSERT_TRUE(Build(planner, all, locate.get(), forward));
                        TMRVRecordBitmap bitmap(Table());
                        scan.Array = &all;
                        // Set again from the chosen pair, because the calls above were given
                        // scan.Start and scan.End themselves and may have changed them.
                        scan.Start = start;
                        scan.End = end;
                        scan.Bitmap = &bitmap;
                        scan.FindAll = findAll;
                        scanned = {-1, 0};
                        all.RemoveUnusedConditionsCreatedFromExpressions(scan.Start, scan.End);
                        all.ExtractChosenConditionsFromExpressions(scan.Start, scan.End);
                        const bool stepHit = planner.FindRecordByScan(scan);
                        all.ReturnExtractedConditionsToExpressions(scan.Start, scan.End);
                        // A scan that collects everything reports no hit even when rows match,
                        // since its answer is the bitmap.
                        if (findAll)
                            EXPECT_FALSE(stepHit);
                        else
                            EXPECT_EQ(stepHit ? Describe(&scanned) : "none", Describe(want))
                                << direction << " view step " << start << ".." << end;
                        // A first step that stopped at its answer leaves the bitmap unfinished.
                        if (!findAll && !bitmap.IsValid)
                            continue;
                        viewBitmaps += !findAll;
                        EXPECT_EQ(bitmap.GetRecordCount(), matches) << " scan " << start << ".." << end;
                        // Checks the rejected rows as well as the matches, so a wrong row cannot
                        // make up for a missing one in the count.
                        for (const TRow &row : rows)
                            EXPECT_EQ(bitmap.IsRecordVisible(row.ID), row.Match) << row.ID.PageNo;
                    }
                }
            }

        // Every match into a fresh bitmap.
        TMRVRecordBitmap bitmap(Table());
        Cursor->IsBOF = true;
        EXPECT_FALSE(
            planner.FindRecord(Cursor.get(), locate.get(), nullptr, true, true, nullptr, &bitmap, true));
        EXPECT_TRUE(bitmap.IsValid);
        EXPECT_EQ(bitmap.GetRecordCount(), matches);
        for (const TRow &row : rows) {
            // Checking the matches is enough here: the bitmap's count equals their number, so if
            // all of them are visible no other record can be.
            if (!row.Match)
                continue;
            // An index-ordered bitmap is addressed by positions in the index, so the record's
            // position has to be looked up first. The other kind takes the record ID directly.
            if (bitmap.IsIndexOrdered) {
                TMRVIndexPositionHolder position(Table()->GetIndex(Cursor->IndexID));
                ASSERT_TRUE(
                    Table()->GetIndexPositionByRecordID(Session(), Cursor->IndexID, *position, row.ID));
                EXPECT_TRUE(bitmap.IsRecordVisible(Cursor->IndexID, *position)) << row.ID.PageNo;
            } else {
                EXPECT_TRUE(bitmap.IsRecordVisible(row.ID)) << row.ID.PageNo;
            }
        }
        // Removed before idOf goes out of scope, as the callback would otherwise refer to a map
        // that no longer exists.
        Cursor->RecordFilterCallback = nullptr;
        Cursor->ResetRange();
        Cursor->DeactivateFilters();
    }
    // The rounds reached index scans, not only full scans, and views' first steps that filled their
    // bitmaps.
    EXPECT_GT(indexScans, 300);
    EXPECT_GT(viewBitmaps, 50);
}

// A one-column equality for a cursor in record order, from a current record whose own key is
// another: the later records with the key are found whichever side of it the current key sorts.
TEST_P(ScanTest, EqualityFromACurrentRecordWithAnotherKey) {
    TMRVSearchPlanner planner = Planner();
    Cursor->SetIndexName("");
    std::vector<TRow> rows = Rows();
    // B runs from 0 to 5, so the values are its smallest, an inner one and its largest. Current
    // keys thus lie on either side of 2, but only above 0 and only below 5.
    for (const Integer value : {0, 2, 5}) {
        Cursor->ActivateFilters("B = " + std::to_string(value), false, false);
        for (std::size_t from = 0; from < rows.size(); ++from) {
            // Uses the rows' own B values. From a row with B = 5, a forward search for B = 2 must
            // return the next such row in record order, although key 5 sorts after 2 in IX_B.
            for (TRow &row : rows)
                row.Match = Cursor->Field(row.Buffer.data(), 2) == value;
            for (const bool forward : {true, false}) {
                const std::optional<TMRVPageItemID> expected =
                    Expected(rows, static_cast<Integer>(from), forward);
                TMRVScanSearchConditionArray array;
                ASSERT_TRUE(Build(planner, array, nullptr, forward));
                ASSERT_EQ(array.GetCount(), 2); // B = value on IX_B, then the filter
                TMRVPlannerScan scan;
                scan.Cursor = Cursor.get();
                scan.SessionID = Session();
                scan.Array = &array;
                scan.Forward = forward;
                scan.FromEdge = false;
                scan.CurrentRecordID = rows[from].ID;
                // Picks the equality as the scan's start and leaves the end as it is. It is the
                // only index condition, so there are no unused ones to remove first.
                scan.Start = 0;
                TMRVPageItemID found{-1, 0};
                scan.RecordID = &found;
                array.ExtractChosenConditionsFromExpressions(scan.Start, scan.End);
                const bool hit = planner.FindRecordByScan(scan);
                array.ReturnExtractedConditionsToExpressions(scan.Start, scan.End);
                EXPECT_EQ(hit ? Describe(&found) : "none", Describe(expected ? &*expected : nullptr))
                    << "B = " << value << " from " << from << (forward ? " forward" : " backward");
            }
        }
    }
}

// The table data's restricted views (filtered, ranged and distinct navigation, counts, Locate and
// FindKey) give the brute-force rows in the cursor's order, both ways.
TEST_P(ScanTest, TableDataViewsGiveTheBruteForceRows) {
    TMRVTableData *table = Table();
    const struct {
        const char *Index;
        const char *Filter;
        // The number of leading index fields that must differ for a record to count as new, or 0
        // for a view that is not distinct.
        Integer DistinctFields;
    } cases[] = {{"", "B = 2", 0},
                 {"IX_A", "A < 3 AND C >= 1", 0},
                 {"IX_C", "C > 0 AND B <= 3", 0},
                 {"IX_AB", "A = 4", 0},
                 {"IX_A", "", 1},
                 {"IX_AB", "B > 1", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Index) + " " + c.Filter + " distinct " + std::to_string(c.DistinctFields));
        Cursor->SetIndexName(c.Index);
        if (*c.Filter)
            Cursor->ActivateFilters(c.Filter, false, false);
        else
            Cursor->DeactivateFilters();
        Cursor->DistinctFieldCount = c.DistinctFields;
        // The first walks have to run without a finished bitmap, so one left from the previous
        // case must not answer them.
        Cursor->DisableRecordBitmap();
        // Brute force: the filter by the expression, then the first record of each run of equal
        // leading keys.
        std::vector<Integer> expected;
        std::vector<Byte> previous;
        // Null only in the first case, which is not distinct, so the comparison below never uses a
        // null index.
        TMRVIndex *index = Cursor->IndexID == -1 ? nullptr : table->GetIndex(Cursor->IndexID);
        for (TRow &row : Rows()) {
            if (Cursor->FilterExpression) {
                // The expression reads its fields from the buffer assigned here, so this must
                // precede GetResult for each row.
                Cursor->FilterExpression->AssignCursorBuffer(row.Buffer.data(), false);
                if (!Cursor->FilterExpression->GetResult())
                    continue;
            }
            // The filter comes before the distinct test, so a run is represented by its first row
            // that passes. With B > 1 on IX_AB, a run with B values 0, 1, 2 and 4 keeps the row
            // with 2.
            if (c.DistinctFields && !previous.empty() &&
                index->CompareRecordBuffersByIndex(row.Buffer.data(), previous.data(), c.DistinctFields) == 0)
                continue;
            previous = row.Buffer;
            expected.push_back(*Cursor->Field(row.Buffer.data(), 0));
        }
        // An empty list would let the walks agree without testing anything, and expected.back()
        // below needs an element.
        ASSERT_FALSE(expected.empty());

        // Walks the view from one end by single steps. Going backward it inserts each ID at the
        // front, so both directions return the cursor's order and compare with the same list.
        auto walk = [this](bool forward) {
            std::vector<Integer> ids;
            if (forward)
                Cursor->InternalFirst();
            else
                Cursor->InternalLast();
            while (Cursor->GetRecordBuffer(forward ? grmNext : grmPrior) == grrOK)
                ids.insert(forward ? ids.end() : ids.begin(), *Cursor->Field(Cursor->CurrentRecordBuffer, 0));
            return ids;
        };
        EXPECT_EQ(walk(true), expected);
        // Stepping back through a distinct view before its bitmap is complete lands on the last
        // record of each run; the complete bitmap keeps the first.
        if (!c.DistinctFields) {
            EXPECT_EQ(walk(false), expected);
        }
        // The place of this count matters: the walks above run before it, and those below use the
        // bitmap that it completes.
        EXPECT_EQ(Cursor->GetRecordCount(), static_cast<Int64>(expected.size()));
        // Again from the bitmap that the count completed.
        EXPECT_EQ(walk(true), expected);
        EXPECT_EQ(walk(false), expected);

        // Locate finds the first visible record with the last expected ID.
        TMRVExpression locate;
        // IDs are unique, so exactly one record can answer. It is the last of the view, which
        // makes the search pass over all the others.
        locate.ParseForFilter(Cursor.get(), "ID = " + std::to_string(expected.back()), false, false);
        ASSERT_TRUE(table->Locate(Cursor.get(), &locate));
        EXPECT_EQ(*Cursor->Field(Cursor->CurrentRecordBuffer, 0), expected.back());
        Cursor->DistinctFieldCount = 0;
    }
    Cursor->DeactivateFilters();

    // FindKey on the current index: the first record in index order with A = 4.
    Cursor->SetIndexName("IX_A");
    // Only A counts, because KeyFieldCount is 1. The zeros merely fill the other fields of the
    // record buffer.
    Cursor->KeyBuffer = Key({0, 4, 0, 0});
    Cursor->KeyFieldCount = 1;
    // No row has the ID -1, so it marks that none was found yet and the loop keeps the first row
    // with A = 4.
    Integer first = -1;
    for (TRow &row : Rows())
        if (first == -1 && Cursor->Field(row.Buffer.data(), 1) == 4)
            first = *Cursor->Field(row.Buffer.data(), 0);
    ASSERT_TRUE(table->FindKey(Cursor.get(), scEqual));
    // Loads the record that FindKey moved to into the cursor's buffer, from which the ID is read
    // next.
    Cursor->GetRecordBuffer(grmCurrent);
    EXPECT_EQ(*Cursor->Field(Cursor->CurrentRecordBuffer, 0), first);
    Cursor->KeyBuffer = nullptr;
}

// Every test of the suite runs once per engine, with EngineName supplying the suffix of its name.
INSTANTIATE_TEST_SUITE_P(Engines, ScanTest, ::testing::Values(peMemory, peTemporary, peDisk), EngineName);
