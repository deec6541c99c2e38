// Reading a cursor's records a batch at a time gives exactly the records, in exactly the order and
// with exactly the contents, that stepping the cursor one record at a time gives: a seeded random run
// of tables over several pages with rows inserted and deleted between the reads, in the table's order
// and by indexes, with filters and ranges, both ways; a scan whose visitor changes the table under
// it; and a scan beside a second process that changes the table between two batches.
#include "Componentstestutil.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Childprocess.h"
#include "Mrvbaseengine.h"
#include "Mrvbaseengine_recordbatch.h"
#include "Mrvlocalengine.h"
#include "Scannedrecords.h"

namespace {

// Runs read with the cursor on a buffer of its own from before the first record (grmNext) or after
// the last one (grmPrior), then puts the component's position back.
template <class TRead>
std::vector<TReadRecord> FromTheEdge(TMRVTable &table, TMRVGetRecordMode mode, TRead read) {
    TMRVCursor *cursor = table.Cursor();
    std::vector<Byte> buffer(static_cast<std::size_t>(cursor->RecordBufferSize));
    Byte *const previous = cursor->CurrentRecordBuffer;
    cursor->CurrentRecordBuffer = buffer.data();
    if (mode == grmNext)
        cursor->InternalFirst();
    else
        cursor->InternalLast();
    std::vector<TReadRecord> records = read(*cursor, buffer.data());
    cursor->CurrentRecordBuffer = previous;
    table.CursorPosChanged();
    return records;
}

// One step of the cursor as the table data makes it, without the records read ahead.
TMRVGetRecordResult StepAlone(TMRVCursor &cursor, TMRVGetRecordMode mode) {
    return cursor.TableData->GetRecordBuffer(&cursor, mode);
}

// The records stepping the cursor one record at a time reads: step is StepAlone, or the cursor's
// own GetRecordBuffer (which reads ahead once the cursor walks).
std::vector<TReadRecord> Stepped(TMRVTable &table, TMRVGetRecordMode mode,
                                 TMRVGetRecordResult (*step)(TMRVCursor &, TMRVGetRecordMode) = StepAlone) {
    const std::size_t size = RecordSizeOf(table);
    return FromTheEdge(table, mode, [&](TMRVCursor &cursor, const Byte *buffer) {
        std::vector<TReadRecord> records;
        while (step(cursor, mode) == grrOK)
            records.push_back({cursor.CurrentRecordID, std::vector<Byte>(buffer, buffer + size)});
        return records;
    });
}

TMRVGetRecordResult CursorStep(TMRVCursor &cursor, TMRVGetRecordMode mode) {
    return cursor.GetRecordBuffer(mode);
}

// The records the cursor's batches read from where it stands, one batch after the other until one
// ends the steps; size bytes of each.
std::vector<TReadRecord> BatchesFrom(TMRVCursor &cursor, TMRVGetRecordMode mode, std::size_t size) {
    std::vector<TReadRecord> records;
    TMRVRecordBatch batch;
    EXPECT_TRUE(TMRVRecordBatch::Suits(cursor));
    do {
        EXPECT_TRUE(cursor.GetRecordBatch(mode, batch));
        for (std::size_t i = 0; i < batch.Count(); ++i)
            records.push_back(
                {batch.RecordID(i), std::vector<Byte>(batch.Record(i), batch.Record(i) + size)});
        if (batch.Count() > 0) {
            EXPECT_EQ(cursor.CurrentRecordID, batch.RecordID(batch.Count() - 1));
        }
    } while (batch.EndResult() == grrOK && batch.Count() > 0);
    return records;
}

// The same from the edge.
std::vector<TReadRecord> Batched(TMRVTable &table, TMRVGetRecordMode mode) {
    const std::size_t size = RecordSizeOf(table);
    return FromTheEdge(table, mode,
                       [&](TMRVCursor &cursor, const Byte *) { return BatchesFrom(cursor, mode, size); });
}

// The first two fields of a record in its memory form (id and c; a null reads as 0).
std::pair<Integer, Integer> IdAndC(const TMRVFieldDefs &defs, const Byte *record) {
    Integer id = 0, c = 0;
    std::memcpy(&id, record + defs.GetFieldDef(0)->MemoryOffset, sizeof id);
    std::memcpy(&c, record + defs.GetFieldDef(1)->MemoryOffset, sizeof c);
    return {id, c};
}

class RandomRows {
public:
    explicit RandomRows(unsigned seed) : FRandom(seed) {}
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(FRandom); }

    void Append(TMRVTable &table, int id) {
        table.Append();
        table.FieldByName("id")->SetAsInteger(id);
        if (Below(8) != 0)
            table.FieldByName("c")->SetAsInteger(Below(41) - 20);
        if (Below(8) != 0)
            table.FieldByName("s")->SetAsString(
                AnsiString(std::string(1, static_cast<char>('a' + Below(6)))));
        table.Post();
    }
    // Deletes about one record in every `every` through another component, so that pages empty and
    // slots free up between the reads.
    void DeleteSome(TMRVTable &writer, int every) {
        writer.First();
        while (!writer.Eof()) {
            if (Below(every) == 0)
                writer.Delete();
            else
                writer.Next();
        }
    }
    std::string Filter() {
        static const char *const ops[] = {"=", "<>", "<", "<=", ">", ">="};
        std::string text;
        for (int atoms = 1 + Below(2); atoms > 0; --atoms) {
            if (!text.empty())
                text += Below(3) ? " AND " : " OR ";
            switch (Below(4)) {
            case 0:
                text += "c IS NULL";
                break;
            case 1:
                text += "s " + std::string(ops[Below(6)]) + " '" + static_cast<char>('a' + Below(6)) + "'";
                break;
            default:
                text += "c " + std::string(ops[Below(6)]) + " " + std::to_string(Below(41) - 20);
            }
        }
        return text;
    }

private:
    std::mt19937 FRandom;
};

enum class TTableKind { Disk, Memory };

class BatchScanTest : public ComponentsTest, public ::testing::WithParamInterface<TTableKind> {
protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        if (GetParam() == TTableKind::Disk)
            Db = MakeDatabase("batchdb", Dir.Path("batch.mrv"));
    }

    // A table (id, c, s) with indexes on c and on s, open.
    std::unique_ptr<TMRVTable> MakeTable(const AnsiString &name) {
        auto table = std::make_unique<TMRVTable>();
        Attach(*table, name);
        table->FieldDefs().Add("id", ftInteger);
        table->FieldDefs().Add("c", ftInteger);
        table->FieldDefs().Add("s", ftString, 6);
        table->CreateTable();
        table->Open();
        table->AddIndex("by_c", "c");
        table->AddIndex("by_s", "s");
        return table;
    }
    // MakeTable with random rows of ids 0 .. rows - 1, and writer open on it.
    std::unique_ptr<TMRVTable> MakeFilledTable(const AnsiString &name, RandomRows &random, int rows,
                                               TMRVTable &writer) {
        auto table = MakeTable(name);
        Attach(writer, name);
        writer.Open();
        for (int id = 0; id < rows; ++id)
            random.Append(*table, id);
        return table;
    }
    void Attach(TMRVTable &table, const AnsiString &name) {
        if (GetParam() == TTableKind::Disk)
            table.SetDatabaseName("batchdb");
        else
            table.SetInMemory(true);
        table.SetTableName(name);
    }
};

TEST_P(BatchScanTest, RandomViewsReadInBatchesGiveTheSteppedRecords) {
    RandomRows random(20261216);
    TMRVTable writer;
    auto table = MakeFilledTable("bscan", random, 1500, writer);
    int nextID = 1500;
    for (int round = 0; round < 25; ++round) {
        // Rows come and go between the reads: whole pages empty, slots free up and fill again.
        random.DeleteSome(writer, 2 + random.Below(6));
        for (int more = random.Below(400); more > 0; --more)
            random.Append(writer, nextID++);
        table->CancelRange();
        table->SetFiltered(false);
        table->SetIndexName(random.Below(3) == 0 ? "" : random.Below(2) ? "by_c" : "by_s");
        std::string view = "index " + table->IndexName();
        if (random.Below(2)) {
            const std::string filter = random.Filter();
            table->SetFilter(AnsiString(filter));
            table->SetFiltered(true);
            view += ", filter " + filter;
        }
        if (table->IndexName() == "by_c" && random.Below(2)) {
            const int low = random.Below(41) - 20;
            table->SetRange({Variant(low)}, {Variant(low + random.Below(20))});
            view += ", range from " + std::to_string(low);
        }
        SCOPED_TRACE(view);
        const std::vector<TReadRecord> forward = Stepped(*table, grmNext);
        EXPECT_EQ(Scanned(*table), forward);
        EXPECT_EQ(Stepped(*table, grmNext, CursorStep), forward);
        EXPECT_EQ(Batched(*table, grmNext), forward);
        EXPECT_EQ(Batched(*table, grmPrior), Stepped(*table, grmPrior));
    }
    // Every record of the table gone: the read ends at once.
    table->CancelRange();
    table->SetFiltered(false);
    random.DeleteSome(writer, 1);
    EXPECT_TRUE(Scanned(*table).empty());
    EXPECT_TRUE(Batched(*table, grmPrior).empty());
    writer.Close();
}

// A view that a filter's index range puts in a bitmap of the table's records is read in batches
// from that bitmap, each record page once for its records: over tables whose rows come, change and
// go between the reads, the batches, the cursor's own steps (which read ahead) and a walk that
// starts in the middle meet exactly the records that stepping one record at a time meets.
TEST_P(BatchScanTest, BitmapViewsReadInBatchesGiveTheRecordsSteppedOneByOne) {
    RandomRows random(1216);
    TMRVTable writer;
    auto table = MakeFilledTable("bbitmap", random, 2000, writer);
    int nextID = 2000;
    static const char *const ops[] = {"<", "<=", ">", ">=", "="};
    for (int round = 0; round < 30; ++round) {
        random.DeleteSome(writer, 3 + random.Below(8));
        for (int more = random.Below(300); more > 0; --more)
            random.Append(writer, nextID++);
        // Some rows change their c, moving in and out of the view.
        for (int edits = random.Below(40); edits > 0; --edits)
            if (writer.Locate("id", Variant(random.Below(nextID)), {})) {
                writer.Edit();
                writer.FieldByName("c")->SetAsInteger(random.Below(41) - 20);
                writer.Post();
            }
        std::string filter =
            "c " + std::string(ops[random.Below(5)]) + " " + std::to_string(random.Below(41) - 20);
        if (random.Below(3) == 0)
            filter += " AND s <> '" + std::string(1, static_cast<char>('a' + random.Below(6))) + "'";
        table->SetFiltered(false);
        table->SetFilter(AnsiString(filter));
        table->SetFiltered(true);
        SCOPED_TRACE("filter " + filter);
        const std::vector<TReadRecord> stepped = Stepped(*table, grmNext);
        EXPECT_EQ(Batched(*table, grmNext), stepped);
        EXPECT_EQ(Stepped(*table, grmNext, CursorStep), stepped);
        // From a record in the middle of the view on.
        if (stepped.size() < 2)
            continue;
        const std::size_t from = static_cast<std::size_t>(random.Below(static_cast<int>(stepped.size()) - 1));
        const std::vector<TReadRecord> rest =
            FromTheEdge(*table, grmNext, [&](TMRVCursor &cursor, const Byte *) {
                for (std::size_t i = 0; i <= from; ++i)
                    EXPECT_EQ(StepAlone(cursor, grmNext), grrOK);
                return BatchesFrom(cursor, grmNext, RecordSizeOf(*table));
            });
        EXPECT_EQ(rest, std::vector<TReadRecord>(stepped.begin() + static_cast<std::ptrdiff_t>(from) + 1,
                                                 stepped.end()));
    }
    writer.Close();
}

// Three tables with the same history, one scanned (ScanRecords reads it in batches), one walked with
// the cursor's steps (which read ahead), one stepped without reading ahead, each changed by a second
// component at the same points of the read: a record inserted, one ahead deleted, one ahead changed,
// the read's own record deleted; the walks also step back one record and on again. All three reads
// meet the same records: in the table's order, by an index, and through a filter's bitmap.
TEST_P(BatchScanTest, AVisitorThatChangesTheTableMeetsWhatSteppingMeets) {
    for (const auto &[index, filter] :
         {std::pair<const char *, const char *>{"", ""}, {"by_c", ""}, {"", "c < 8"}}) {
        SCOPED_TRACE(std::string("index ") + index + ", filter " + filter);
        std::vector<std::vector<std::pair<Integer, Integer>>> seen(3);
        for (int which = 0; which < 3; ++which) {
            RandomRows random(99);
            auto table = MakeTable(
                AnsiString(("bvisit_" + std::to_string(which) + index + (*filter ? "f" : "")).c_str()));
            for (int id = 0; id < 600; ++id)
                random.Append(*table, id);
            TMRVTable writer;
            Attach(writer, table->TableName());
            writer.Open();
            random.DeleteSome(writer, 5);
            table->SetIndexName(index);
            if (*filter) {
                table->SetFilter(filter);
                table->SetFiltered(true);
            }
            TMRVCursor &cursor = *table->Cursor();
            const auto change = [&](std::size_t position, Integer id) {
                if (random.Below(9) != 0)
                    return;
                switch (random.Below(5)) {
                case 4:
                    // Back one record and on again: the walk stands where it stood.
                    if (which == 1) {
                        StepAlone(cursor, grmPrior);
                        StepAlone(cursor, grmNext);
                    } else if (which == 2) {
                        cursor.GetRecordBuffer(grmPrior);
                        cursor.GetRecordBuffer(grmNext);
                    }
                    break;
                case 0:
                    random.Append(writer, 10000 + static_cast<int>(position));
                    break;
                case 1:
                case 2: {
                    const int ahead = static_cast<int>(id) + 1 + random.Below(40);
                    if (!writer.Locate("id", Variant(ahead), {}))
                        break;
                    if (random.Below(2)) {
                        writer.Delete();
                    } else {
                        writer.Edit();
                        writer.FieldByName("c")->SetAsInteger(random.Below(41) - 20);
                        writer.Post();
                    }
                    break;
                }
                default:
                    if (writer.Locate("id", Variant(static_cast<int>(id)), {}))
                        writer.Delete();
                }
            };
            const TMRVFieldDefs &defs = *table->Cursor()->TableData->FieldManager->FieldDefs;
            const auto read = [&](const Byte *record) {
                seen[which].push_back(IdAndC(defs, record));
                change(seen[which].size() - 1, seen[which].back().first);
            };
            if (which == 0) {
                table->ScanRecords([&](const Byte *record, const TMRVPageItemID &) {
                    read(record);
                    return true;
                });
            } else {
                FromTheEdge(*table, grmNext, [&](TMRVCursor &walked, const Byte *buffer) {
                    while ((which == 1 ? StepAlone(walked, grmNext) : walked.GetRecordBuffer(grmNext)) ==
                           grrOK)
                        read(buffer);
                    return std::vector<TReadRecord>();
                });
            }
            writer.Close();
            table->Close();
        }
        EXPECT_GT(seen[1].size(), *filter ? 200u : 300u);
        EXPECT_EQ(seen[0], seen[1]);
        EXPECT_EQ(seen[2], seen[1]);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, BatchScanTest, ::testing::Values(TTableKind::Disk, TTableKind::Memory));

// ---- beside a second process ---------------------------------------------------------------------

bool WaitForSignal(const std::string &path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void Signal(const std::string &path) {
    std::ofstream(path) << "x";
}

constexpr int SharedRows = 400;

// The rows of the shared table (id, c) with an index on c: ids 0 .. SharedRows - 1 in the table's
// order, c = id.
void MakeSharedTable(const AnsiString &databaseName) {
    TMRVTable table;
    table.SetDatabaseName(databaseName);
    table.SetTableName("shared");
    table.FieldDefs().Add("id", ftInteger);
    table.FieldDefs().Add("c", ftInteger);
    table.CreateTable();
    table.Open();
    table.AddIndex("by_c", "c");
    for (int id = 0; id < SharedRows; ++id) {
        table.Append();
        table.FieldByName("id")->SetAsInteger(id);
        table.FieldByName("c")->SetAsInteger(id);
        table.Post();
    }
    table.Close();
}

} // namespace

// The second process of ComponentsTest.AScanBesideAnotherProcessSeesItsChangesFromTheNextBatchOn:
// when told, deletes the rows with ids 200 .. 209, changes c of row 300 and appends the row 1000.
TEST(BatchScanChild, ChangesTheSharedTableWhenTold) {
    const char *folder = std::getenv("MRV_BATCHSCAN_CHILD_DIR");
    if (folder == nullptr)
        GTEST_SKIP() << "runs only as the second process of the batch scan test";
    const std::filesystem::path dir(folder);
    TMRVLocalCursor::LockDelayScalePercent = 10;
    auto db = OpenDatabase("child_db", (dir / "shared.mrv").string(), true);
    ASSERT_TRUE(WaitForSignal((dir / "change").string()));
    TMRVTable table;
    table.SetDatabaseName("child_db");
    table.SetTableName("shared");
    table.Open();
    table.First();
    while (!table.Eof()) {
        const Integer id = table.FieldByName("id")->AsInteger();
        if (id >= 200 && id < 210) {
            table.Delete();
            continue;
        }
        if (id == 300) {
            table.Edit();
            table.FieldByName("c")->SetAsInteger(-300);
            table.Post();
        }
        table.Next();
    }
    table.Append();
    table.FieldByName("id")->SetAsInteger(1000);
    table.FieldByName("c")->SetAsInteger(1000);
    table.Post();
    table.Close();
    db->Close();
    Signal((dir / "changed").string());
}

// A multi-user scan (ScanRecords) whose visitor lets another process change rows that lie ahead: made
// at the last record of a batch or in the middle of one, the change shows from the next batch on, and
// the scan meets what stepping through the table now meets; in the table's order and through a
// filter's bitmap (which leaves the appended row out).
TEST_F(ComponentsTest, AScanBesideAnotherProcessSeesItsChangesFromTheNextBatchOn) {
    constexpr auto Batch = static_cast<int>(TMRVRecordBatch::Capacity);
    static_assert(SharedRows > 4 * Batch && 200 > 2 * Batch && 300 > 3 * Batch + 10,
                  "the changed rows lie beyond the batch the change is made in");
    const std::pair<const char *, int> runs[] = {
        {"", Batch - 1}, {"", Batch + Batch / 2}, {"c < 1000", Batch - 1}, {"c < 1000", Batch + Batch / 2}};
    for (const auto &[filter, changeAt] : runs) {
        SCOPED_TRACE("change at record " + std::to_string(changeAt) + ", filter " + filter);
        const std::string dir = Dir.Path("run" + std::to_string(changeAt) + (*filter ? "f" : ""));
        std::filesystem::create_directories(dir);
        const std::string file = (std::filesystem::path(dir) / "shared.mrv").string();
        MakeDatabase("creator", AnsiString(file.c_str())).reset();
        auto db = OpenDatabase("shared_db", AnsiString(file.c_str()), true);
        MakeSharedTable("shared_db");
        TMRVTable table;
        table.SetDatabaseName("shared_db");
        table.SetTableName("shared");
        table.Open();
        if (*filter) {
            table.SetFilter(filter);
            table.SetFiltered(true);
        }
        const pid_t child = StartChildTests("BatchScanChild.*", {{"MRV_BATCHSCAN_CHILD_DIR", dir}});
        ASSERT_GE(child, 0);
        std::vector<std::pair<Integer, Integer>> seen;
        bool changed = false;
        const TMRVFieldDefs &defs = *table.Cursor()->TableData->FieldManager->FieldDefs;
        table.ScanRecords([&](const Byte *record, const TMRVPageItemID &) {
            seen.push_back(IdAndC(defs, record));
            if (static_cast<int>(seen.size()) == changeAt + 1) {
                Signal((std::filesystem::path(dir) / "change").string());
                changed = WaitForSignal((std::filesystem::path(dir) / "changed").string());
            }
            return true;
        });
        EXPECT_EQ(WaitForChildTests(child), 0);
        ASSERT_TRUE(changed);
        // What stepping reads now (the rows before the change are as they were): the rows the other
        // process left, the new one wherever it went.
        std::vector<std::pair<Integer, Integer>> expected;
        table.First();
        while (!table.Eof()) {
            expected.emplace_back(table.FieldByName("id")->AsInteger(), table.FieldByName("c")->AsInteger());
            table.Next();
        }
        EXPECT_EQ(expected.size(), static_cast<std::size_t>(SharedRows - 10 + (*filter ? 0 : 1)));
        EXPECT_NE(std::find(expected.begin(), expected.end(), std::make_pair(300, -300)), expected.end());
        EXPECT_EQ(seen, expected);
        table.Close();
        db->Close();
    }
}
