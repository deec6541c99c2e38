// Text comparisons as index ranges: a literal as long as an indexed text field (a date kept as text,
// "2014.03.01.") bounds a range on the field's index and answers the rows a full scan answers; a
// literal longer than the field stays in the filter. Over a plain, a case-insensitive and a
// prefix-cut index.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Mrvexpressions.h"
#include "Plannertestutil.h"

namespace {

struct TTextIndexKind {
    const char *Name;
    bool CaseInsensitive;
    Integer MaxIndexedSize;
};

constexpr Integer DatumField = 1, PrintedField = 2;

class TextRangeTest : public PlannerTest, public ::testing::WithParamInterface<TTextIndexKind> {
protected:
    void DefineFields(TMRVFieldDefs &fields) override {
        const struct {
            const char *Name;
            TMRVAdvancedFieldType Type;
            Integer Size;
        } defs[] = {{"ID", aftInteger, 0}, {"DATUM", aftString, 11}, {"NYOMTATVA", aftString, 1}};
        for (const auto &d : defs) {
            TMRVFieldDef *def = fields.AddCreated();
            def->Name = d.Name;
            def->SetFieldDefDataType(d.Type, d.Size);
        }
    }

    void SetUp() override {
        PlannerTest::SetUp();
        InstallMRVIndexDefViews();
        TMRVIndexDef def;
        def.Name = "IX_DATUM";
        def.SetColumnCount(1);
        TMRVIndexColumn *column = def.GetIndexColumn(0);
        column->FieldName = "DATUM";
        column->CaseInsensitive = GetParam().CaseInsensitive;
        column->MaxIndexedSize = GetParam().MaxIndexedSize;
        Cursor->AddIndex(def);
        IndexDatum = Cursor->IndexDefs.GetIndexDefByName("IX_DATUM")->ObjectID;
        // Three years of days, so that one month is a small part of the table.
        Integer id = 0;
        for (int year = 2013; year <= 2015; ++year)
            for (int month = 1; month <= 12; ++month)
                for (int day = 1; day <= 31; day += (month == 3 ? 1 : 3)) {
                    char datum[32]; // room for any int, which the compiler cannot rule out
                    std::snprintf(datum, sizeof datum, "%04d.%02d.%02d.", year, month, day);
                    Insert(id, datum, id % 4 == 0 ? "x" : "");
                    ++id;
                }
    }

    void Insert(Integer id, const char *datum, const char *printed) {
        TMRVDatabaseDataLock lock(Database.get());
        Cursor->InternalInitRecord(Cursor->CurrentRecordBuffer, false);
        TMRVVariant number, date, printedText;
        number.SetDataAsSignedInt32(id);
        Cursor->SetFieldValue(number, 0, true, nullptr);
        date.SetDataAsString(datum);
        Cursor->SetFieldValue(date, DatumField, true, nullptr);
        printedText.SetDataAsString(printed);
        Cursor->SetFieldValue(printedText, PrintedField, true, nullptr);
        ASSERT_TRUE(Cursor->TableData->InsertRecord(Cursor.get()));
    }

    Integer Session() const { return Cursor->Session->SessionID; }

    std::string Text(const Byte *record, Integer fieldNo) const {
        return reinterpret_cast<const char *>(record +
                                              Cursor->TableFieldDefs.GetFieldDef(fieldNo)->MemoryOffset);
    }

    // The records the predicate accepts, read one by one in the table's order.
    std::vector<TMRVPageItemID>
    Scanned(const std::function<bool(const std::string &, const std::string &)> &accept) {
        std::vector<TMRVPageItemID> rows;
        std::vector<Byte> buffer(static_cast<std::size_t>(Cursor->RecordBufferSize));
        TMRVNavigationInfo info;
        info.IndexID = -1;
        info.RecordBuffer = buffer.data();
        info.IsBOF = true;
        TMRVIndexPositionCacheHolder cache = MakeEmptyIndexPositionCacheHolder();
        TMRVTableData *table = Cursor->TableData;
        for (;;) {
            info.GetRecordMode = grmNext;
            table->InternalGetRecordBuffer(Session(), info, table->RecordManager->TableState, cache);
            if (info.GetRecordResult != grrOK)
                break;
            if (accept(Text(buffer.data(), DatumField), Text(buffer.data(), PrintedField)))
                rows.push_back(info.RecordID);
        }
        return rows;
    }

    // Every record of the cursor's filtered view, found by the planner one after the other.
    std::vector<TMRVPageItemID> Found() {
        std::vector<TMRVPageItemID> rows;
        TMRVSearchPlanner planner = Planner();
        Cursor->IsBOF = false;
        Cursor->IsEOF = false;
        TMRVPageItemID found{-1, 0};
        for (bool fromEdge = true;
             planner.FindRecord(Cursor.get(), nullptr, nullptr, fromEdge, true, &found, nullptr, false);
             fromEdge = false) {
            rows.push_back(found);
            Cursor->CurrentRecordID = found;
        }
        return rows;
    }

    // The index of the scan the planner chooses for the cursor's filter from the edge (-1: none).
    Integer ChosenIndex() {
        TMRVSearchPlanner planner = Planner();
        TMRVScanSearchConditionArray array;
        planner.PrepareConditions(Cursor.get(), array, true, nullptr, nullptr);
        TMRVIndexDefs *defs = Cursor->TableData->IndexManager->IndexDefs.get();
        array.CreateIndexScanConditionsFromExpressions(defs, Session(), [defs](Integer id) {
            return static_cast<TMRVIndexDef *>(defs->GetDefByObjectId(id));
        });
        bool contradiction = false;
        planner.OptimizeSearchConditions(array, contradiction);
        if (contradiction)
            return -2;
        Integer start = -2, end = -2;
        planner.ChooseScanConditions(Session(), array, Cursor->IndexID, Cursor->CurrentRecordID, true, true,
                                     nullptr, start, end);
        return start == -1 ? -1 : array.GetItem(start)->IndexObjectID;
    }

    Integer IndexDatum = -1;
};

} // namespace

TEST_P(TextRangeTest, LiteralsThatFitTheFieldBoundARangeWithTheRowsOfAScan) {
    using S = const std::string &;
    const struct {
        const char *Filter;
        bool UsesIndex;
        std::function<bool(S, S)> Accept;
    } cases[] = {
        {"NYOMTATVA = '' AND DATUM >= '2014.03.01.' AND DATUM <= '2014.03.31.'", true,
         [](S d, S p) { return p.empty() && d >= "2014.03.01." && d <= "2014.03.31."; }},
        {"DATUM > '2014.03.01.' AND DATUM < '2014.03.31.'", true,
         [](S d, S) { return d > "2014.03.01." && d < "2014.03.31."; }},
        {"DATUM = '2014.03.31.'", true, [](S d, S) { return d == "2014.03.31."; }},
        // One character more than the field: keys cut to '2014.03.29.' and '2014.03.30.' would let
        // the day 2014.03.29. in and keep 2014.03.30. out, so the comparisons stay in the filter.
        {"DATUM >= '2014.03.29.x' AND DATUM < '2014.03.30.x'", false,
         [](S d, S) { return d >= "2014.03.29.x" && d < "2014.03.30.x"; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Filter);
        Cursor->ActivateFilters(c.Filter, GetParam().CaseInsensitive, false);
        EXPECT_EQ(ChosenIndex(), c.UsesIndex ? IndexDatum : -1);
        const std::vector<TMRVPageItemID> expected = Scanned(c.Accept);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(Found(), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Indexes, TextRangeTest,
                         ::testing::Values(TTextIndexKind{"Plain", false, 20},
                                           TTextIndexKind{"CaseInsensitive", true, 20},
                                           TTextIndexKind{"PrefixCut", false, 5}),
                         [](const auto &info) { return std::string(info.param.Name); });
