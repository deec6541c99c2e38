// Comparisons that become index keys answer the rows they answer without an index: a constant on
// the left, an integer beyond the field's range or with a fraction, and a null field against a text
// or date constant (the smallest value), through the planner's walk and the view's record count, on
// every engine.
#include <optional>
#include <string>
#include <vector>

#include "Mrvexpressions.h"
#include "Plannertestutil.h"

namespace {

struct TKeyField {
    const char *Name;
    TMRVAdvancedFieldType Type;
    Integer Size;
};

// C INTEGER, B SMALLINT, A SHORTINT, F BYTE, H TOLVANOR, S and W texts, D a date.
const TKeyField KeyFields[] = {{"ID", aftInteger, 0}, {"C", aftInteger, 0}, {"B", aftSmallint, 0},
                               {"A", aftShortint, 0}, {"F", aftByte, 0},    {"H", aftTolvanor, 0},
                               {"S", aftString, 5},   {"W", aftString, 5},  {"D", aftDate, 0}};

// Row 2 is null in every field but ID.
const std::vector<std::vector<const char *>> KeyRows = {
    {"1", "1", "100", "5", "5", "5", "alma", "alma", "2020-01-01"},
    {"2", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"3", "9", "-32768", "0", "255", "4294967295", "zab", "Zab", "2020-03-01"},
    {"4", "5", "101", "-128", "0", "0", "b", "c", "2020-01-10"},
};

class KeyRangeTest : public PlannerTest, public ::testing::WithParamInterface<TPlannerEngine> {
protected:
    void DefineFields(TMRVFieldDefs &fields) override {
        for (const TKeyField &f : KeyFields) {
            TMRVFieldDef *def = fields.AddCreated();
            def->Name = f.Name;
            def->SetFieldDefDataType(f.Type, f.Size);
        }
    }

    void SetUp() override {
        Engine = GetParam();
        PlannerTest::SetUp();
        InstallMRVIndexDefViews();
        for (const char *column : {"C", "B", "A", "F", "H", "-S", "D"})
            AddIndex(AnsiString("IX_") + (column[0] == '-' ? column + 1 : column), {column});
        TMRVIndexDef nocase;
        nocase.Name = "IX_W";
        nocase.SetColumnCount(1);
        nocase.GetIndexColumn(0)->FieldName = "W";
        nocase.GetIndexColumn(0)->CaseInsensitive = true;
        nocase.GetIndexColumn(0)->MaxIndexedSize = 20;
        Cursor->AddIndex(nocase);
        for (const auto &row : KeyRows)
            Insert(row);
    }

    void Insert(const std::vector<const char *> &row) {
        TMRVDatabaseDataLock lock(Database.get());
        Cursor->InternalInitRecord(Cursor->CurrentRecordBuffer, false);
        for (std::size_t i = 0; i < row.size(); ++i) {
            TMRVVariant value(bftVarchar);
            if (row[i])
                value.SetDataAsString(row[i]);
            // Through a 64-bit integer: every integer field takes its low bits whole.
            if (row[i] && !IsStringFieldType(KeyFields[i].Type))
                value.Cast(KeyFields[i].Type == aftDate ? bftDate : bftSignedInt64);
            Cursor->SetFieldValue(value, static_cast<Integer>(i), true, nullptr);
        }
        ASSERT_TRUE(Cursor->TableData->InsertRecord(Cursor.get()));
    }

    // The IDs of the filtered view, found by the planner one after the other.
    std::vector<Integer> Found() {
        std::vector<Integer> ids;
        TMRVSearchPlanner planner = Planner();
        std::vector<Byte> buffer(static_cast<std::size_t>(Cursor->RecordBufferSize));
        TMRVPageItemID found{-1, 0};
        for (bool fromEdge = true;
             planner.FindRecord(Cursor.get(), nullptr, nullptr, fromEdge, true, &found, nullptr, false);
             fromEdge = false) {
            Cursor->CurrentRecordID = found;
            EXPECT_TRUE(Cursor->TableData->ReadRecord(Cursor->Session->SessionID, found, buffer.data()));
            ids.push_back(Cursor->Field(buffer.data(), 0).value_or(-1));
        }
        return ids;
    }
};

} // namespace

TEST_P(KeyRangeTest, IndexedComparisonsAnswerTheirOwnRows) {
    const struct {
        const char *Filter;
        std::vector<Integer> Rows;
    } cases[] = {
        // The constant on the left: the operator is read mirrored.
        {"5 > C", {1}},
        {"5 <= C", {3, 4}},
        {"'b' > S", {1, 2}}, // a descending index; a null text is the smallest value
        {"'b' <= S", {3, 4}},
        // Integers beyond the field's range never wrap around into the key.
        {"B = 32768", {}},
        {"A = 5000000000", {}},
        {"F > 256", {}},
        {"F < 256", {1, 3, 4}},
        {"256 > F", {1, 3, 4}},
        {"H < 4294967296", {1, 3, 4}},
        {"H <= 4294967296", {1, 3, 4}},
        {"B > -40000 AND B < 100", {3}},
        // Fractions are not cut off into the key.
        {"B >= 100.5", {4}},
        {"F = 255.5", {}},
        {"F < 5.5", {1, 4}},
        {"C > 4.5 AND C < 9.5", {3, 4}},
        // One bound toward the nulls: against a text or date the nulls belong to the range.
        {"D <= DATE '2020-01-10'", {1, 2, 4}},
        {"S < 'b'", {1, 2}},
        {"LOWER(W) <= 'c'", {1, 2, 4}},
        {"D < DATE '2020-01-10' AND C IS NULL", {2}},
        // Against a number a null field fails the comparison.
        {"C <= 5", {1, 4}},
        {"F < 5", {4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Filter);
        Cursor->ActivateFilters(c.Filter, false, false);
        EXPECT_EQ(Found(), c.Rows);
        EXPECT_EQ(Cursor->GetRecordCount(), static_cast<Int64>(c.Rows.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, KeyRangeTest, ::testing::Values(peMemory, peTemporary, peDisk), EngineName);
