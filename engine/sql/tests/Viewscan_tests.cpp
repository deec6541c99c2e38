// Reading a filtered view in one pass (ScanRecords) gives exactly the records, in exactly the order
// and with exactly the contents, that stepping the cursor from before the first record gives: a
// seeded random run of filters over indexed disk, in-memory and temporary tables with nulls and
// deleted records, and a scan whose visitor changes the table under it.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Mrvbaseengine.h"
#include "Mrvbaseengine_viewreader.h"
#include "Scannedrecords.h"
#include "Scripttest.h"

namespace {

enum class TTableKind { Disk, Memory, Temporary };

// The records stepping the cursor with grmNext from before the first record reads; after is called
// with each record's position in the walk.
std::vector<TReadRecord> Stepped(TMRVTable &table, const std::function<void(std::size_t)> &after = {}) {
    TMRVCursor *cursor = table.Cursor();
    const std::size_t size = RecordSizeOf(table);
    std::vector<Byte> buffer(static_cast<std::size_t>(cursor->RecordBufferSize));
    Byte *const previous = cursor->CurrentRecordBuffer;
    cursor->CurrentRecordBuffer = buffer.data();
    cursor->InternalFirst();
    std::vector<TReadRecord> records;
    while (cursor->GetRecordBuffer(grmNext) == grrOK) {
        records.push_back({cursor->CurrentRecordID, std::vector<Byte>(buffer.data(), buffer.data() + size)});
        if (after)
            after(records.size() - 1);
    }
    cursor->CurrentRecordBuffer = previous;
    table.CursorPosChanged();
    return records;
}

void SetFilter(TMRVTable &table, const std::string &filter) {
    table.SetFiltered(false);
    table.SetFilter(AnsiString(filter));
    table.SetFiltered(true);
}

class RandomFilters {
public:
    explicit RandomFilters(unsigned seed) : FRandom(seed) {}
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(FRandom); }

    // A row's c (nulls among them) and s.
    std::string C() { return Below(6) == 0 ? "NULL" : std::to_string(Below(11) - 5); }
    std::string S() {
        static const char *const values[] = {"NULL", "''", "'a'", "'alma'", "'b'", "'B'", "'zz'"};
        return values[Below(7)];
    }
    std::string Atom() {
        static const char *const ops[] = {"=", "<>", "<", "<=", ">", ">="};
        const std::string op = ops[Below(6)];
        switch (Below(7)) {
        case 0:
            return Below(2) ? "c IS NULL" : "s IS NOT NULL";
        case 1:
            return "c BETWEEN " + std::to_string(Below(11) - 5) + " AND " + std::to_string(Below(11) - 5);
        case 2:
            return "id " + op + " " + std::to_string(Below(320));
        case 3:
            return "s " + op + " " + S();
        default:
            return "c " + op + " " + std::to_string(Below(13) - 6);
        }
    }
    std::string Filter() {
        std::string text = Atom();
        for (int more = Below(3); more > 0; --more)
            text += Below(4) ? " AND " + Atom() : " OR " + Atom();
        return text;
    }

private:
    std::mt19937 FRandom;
};

class ViewScanTest : public ScriptTest, public ::testing::WithParamInterface<TTableKind> {
protected:
    void TearDown() override {
        for (auto &table : FTables)
            if (table->Active())
                table->Close();
        for (auto &table : FTables)
            if (GetParam() != TTableKind::Disk)
                table->DeleteTable();
        FTables.clear();
        ScriptTest::TearDown();
    }

    // A table (id, c, s) with an index on c and one on s, open.
    TMRVTable &MakeTable(const char *name) {
        auto table = std::make_unique<TMRVTable>();
        if (GetParam() == TTableKind::Disk)
            table->SetDatabaseName("sqldb");
        else if (GetParam() == TTableKind::Memory)
            table->SetInMemory(true);
        else
            table->SetTemporary(true);
        table->SetTableName(name);
        table->FieldDefs().Add("id", ftInteger);
        table->FieldDefs().Add("c", ftInteger);
        table->FieldDefs().Add("s", ftString, 4);
        table->CreateTable();
        table->Open();
        table->AddIndex("by_c", "c");
        table->AddIndex("by_s", "s");
        FTables.push_back(std::move(table));
        return *FTables.back();
    }

    // A second component over TABLE (a disk or in-memory one), open: a writer beside the reader.
    void OpenSecondComponent(TMRVTable &second, TMRVTable &table) {
        if (GetParam() == TTableKind::Disk)
            second.SetDatabaseName("sqldb");
        else
            second.SetInMemory(true);
        second.SetTableName(table.TableName());
        second.Open();
    }

    static void Append(TMRVTable &table, int id, const std::string &c, const std::string &s) {
        table.Append();
        table.FieldByName("id")->SetAsInteger(id);
        if (c != "NULL")
            table.FieldByName("c")->SetAsInteger(std::stoi(c));
        if (s != "NULL")
            table.FieldByName("s")->SetAsString(AnsiString(s.substr(1, s.size() - 2)));
        table.Post();
    }

    // Every fifth record deleted, where the engine deletes (a temporary table refuses).
    void DeleteSome(TMRVTable &table) {
        if (GetParam() == TTableKind::Temporary)
            return;
        table.SetFiltered(false);
        table.First();
        while (!table.Eof()) {
            if (table.FieldByName("id")->AsInteger() % 5 == 0)
                table.Delete();
            else
                table.Next();
        }
    }

    std::vector<std::unique_ptr<TMRVTable>> FTables;
};

TEST_P(ViewScanTest, RandomFiltersReadInOnePassGiveTheSteppedRecords) {
    RandomFilters random(20261215);
    TMRVTable &table = MakeTable("vscan");
    for (int id = 1; id <= 300; ++id)
        Append(table, id, random.C(), random.S());
    DeleteSome(table);
    int readInOnePass = 0;
    for (int i = 0; i < 200; ++i) {
        const std::string filter = random.Filter();
        SCOPED_TRACE(filter);
        SetFilter(table, filter);
        const std::vector<TReadRecord> scanned = Scanned(table);
        // The view qualified for the one-pass read (its bitmap stands now).
        readInOnePass += TMRVViewReader(table.Cursor()).Start() ? 1 : 0;
        SetFilter(table, filter);
        EXPECT_EQ(scanned, Stepped(table));
    }
    // Every filter of the run is one the one-pass read takes.
    EXPECT_EQ(readInOnePass, 200);
    // In an index's order, and an unfiltered table: stepping itself; a filter no record passes.
    table.SetIndexName("by_s");
    SetFilter(table, "c >= 0");
    EXPECT_FALSE(TMRVViewReader(table.Cursor()).Start());
    EXPECT_EQ(Scanned(table), Stepped(table));
    table.SetIndexName("");
    table.SetFiltered(false);
    EXPECT_EQ(Scanned(table), Stepped(table));
    SetFilter(table, "c > 5 AND c < 0");
    EXPECT_TRUE(Scanned(table).empty());
}

TEST_P(ViewScanTest, AVisitorThatChangesTheTableMeetsWhatSteppingMeets) {
    if (GetParam() == TTableKind::Temporary)
        GTEST_SKIP() << "temporary tables refuse changes";
    // Two tables with the same history: one read in one pass, the other stepped, each changed by a
    // second component at the same point of the read.
    std::vector<std::pair<std::string, std::string>> rows;
    RandomFilters random(7);
    for (int id = 1; id <= 120; ++id)
        rows.emplace_back(random.C(), random.S());
    std::vector<std::vector<Integer>> ids(2);
    std::vector<Integer> deleted(2, -1);
    for (std::size_t which = 0; which < 2; ++which) {
        TMRVTable &table = MakeTable(which == 0 ? "vscan_a" : "vscan_b");
        for (int id = 1; id <= 120; ++id)
            Append(table, id, rows[static_cast<std::size_t>(id - 1)].first,
                   rows[static_cast<std::size_t>(id - 1)].second);
        DeleteSome(table);
        SetFilter(table, "c >= 0 OR c IS NULL");
        const auto idOffset = static_cast<std::size_t>(
            table.Cursor()->TableData->FieldManager->FieldDefs->GetFieldDef(0)->MemoryOffset);
        TMRVTable writer;
        OpenSecondComponent(writer, table);
        // At the third record: a new record that passes the filter, and a later one that passes it gone.
        const auto change = [&](std::size_t position) {
            if (position != 2)
                return;
            Append(writer, 1000, "3", "'zz'");
            SetFilter(writer, "(c >= 0 OR c IS NULL) AND id > 60 AND id < 1000");
            writer.First();
            ASSERT_FALSE(writer.Eof());
            deleted[which] = writer.FieldByName("id")->AsInteger();
            writer.Delete();
        };
        const auto idOf = [&](const Byte *record) {
            Integer value = 0;
            std::memcpy(&value, record + idOffset, sizeof value);
            return value;
        };
        std::vector<Integer> &seen = ids[which];
        if (which == 0) {
            table.ScanRecords([&](const Byte *record, const TMRVPageItemID &) {
                seen.push_back(idOf(record));
                change(seen.size() - 1);
                return true;
            });
        } else {
            for (const TReadRecord &record : Stepped(table, change))
                seen.push_back(idOf(record.Bytes.data()));
        }
        writer.Close();
    }
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(deleted[0], deleted[1]);
    EXPECT_EQ(std::find(ids[0].begin(), ids[0].end(), deleted[0]), ids[0].end());
}

// Another session's change between the read's start and a record it hands over: the record ID taken
// at the start now names a record the filter refuses, and the read hands nothing out by it;
// ScanRecords then steps and meets what stepping meets.
TEST_P(ViewScanTest, AChangeBeforeARecordIsHandedOutStopsTheOnePassRead) {
    if (GetParam() == TTableKind::Temporary)
        GTEST_SKIP() << "temporary tables refuse changes";
    TMRVTable &table = MakeTable("vscan_stale");
    for (int id = 1; id <= 10; ++id)
        Append(table, id, "1", "'a'");
    SetFilter(table, "c = 1");
    TMRVTable writer;
    OpenSecondComponent(writer, table);

    TMRVViewReader reader(table.Cursor());
    ASSERT_TRUE(reader.Start());
    // The first record of the view leaves it, under the same record ID.
    writer.First();
    writer.Edit();
    writer.FieldByName("c")->SetAsInteger(2);
    writer.Post();
    TMRVPageItemID id;
    const Byte *record = nullptr;
    EXPECT_EQ(reader.Next(id, record), TMRVViewReader::TStep::Changed);
    EXPECT_EQ(reader.Next(id, record), TMRVViewReader::TStep::Changed);

    const std::vector<TReadRecord> scanned = Scanned(table);
    EXPECT_EQ(scanned.size(), 9u);
    EXPECT_EQ(scanned, Stepped(table));
    writer.Close();
}

INSTANTIATE_TEST_SUITE_P(Kinds, ViewScanTest,
                         ::testing::Values(TTableKind::Disk, TTableKind::Memory, TTableKind::Temporary));

} // namespace
