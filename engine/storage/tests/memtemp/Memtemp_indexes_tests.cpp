// Indexes of MEMORY and TEMP tables: built over existing rows (also spilled ones), kept up to date by
// inserts, updates and deletes, unique and primary-key checks, and temporary indexes that follow
// the table's state (rebuilt when it moved without them).
#include <algorithm>

#include "Memtemptables.h"
#include "Mrvbtree_recordindex.h"

namespace {

// Runs indexes of MEMORY and TEMP tables through inserts, updates and deletes, on tables whose
// field 0 is ID and field 1 is V. Tests add an index built by IndexOn, change rows, select the
// index by name and compare the columns read in its order; CheckTree then examines the trees
// themselves. IndexTest repeats its cases for both engines, while the two aliases of
// EngineIndexTest fix one engine each. The fixtures choose the engine right after the base SetUp,
// before a test creates its table.
class IndexTestBase : public TableTest {
protected:
    // The caller owns the definition. The descending flag applies to each of the columns, so one
    // call cannot mix directions.
    static std::unique_ptr<TMRVIndexDef> IndexOn(const AnsiString &name, std::vector<AnsiString> columns,
                                                 bool unique = false, bool primary = false,
                                                 bool descending = false) {
        auto def = std::make_unique<TMRVIndexDef>();
        def->Name = name;
        def->Unique = unique;
        def->Primary = primary;
        def->SetColumnCount(static_cast<Integer>(columns.size()));
        for (std::size_t i = 0; i < columns.size(); ++i) {
            TMRVIndexColumn *column = def->GetIndexColumn(static_cast<Integer>(i));
            column->FieldName = columns[i];
            column->Descending = descending;
            column->MaxIndexedSize = 20;
        }
        return def;
    }

    // Goes through the table's open indexes, not just the one the cursor has selected. The cast
    // holds only while these are B-tree record indexes.
    static void CheckTree(TTestCursor *cursor) {
        for (const auto &index : cursor->TableData->IndexManager->OpenIndexes)
            static_cast<TMRVBTreeRecordIndex *>(index.get())->CheckIntegrity(cursor->Session->SessionID);
    }
};

// Both engines.
class IndexTest : public IndexTestBase, public ::testing::WithParamInterface<TableTest::TEngine> {
protected:
    void SetUp() override {
        IndexTestBase::SetUp();
        UseEngine(GetParam());
    }
};

// Takes the engine as a template argument, so its tests can use plain TEST_F where behaviour
// belongs to one engine.
template <TableTest::TEngine Engine> class EngineIndexTest : public IndexTestBase {
protected:
    void SetUp() override {
        IndexTestBase::SetUp();
        UseEngine(Engine);
    }
};
using MemoryIndexTest = EngineIndexTest<TableTest::Memory>;
using TemporaryIndexTest = EngineIndexTest<TableTest::Temporary>;

} // namespace

TEST_P(IndexTest, IndexBuiltOverExistingRowsAndKeptByInserts) {
    TTestCursor *cursor = CreateTable("T");
    // Set before the inserts: five rows against a limit of 3 make the TEMP table spill, so
    // AddIndex has to build over spilled rows too.
    if (GetParam() == Temporary)
        static_cast<TMRVTemporaryRecordManager *>(cursor->TableData->RecordManager.get())
            ->MaxRecordsInMemory = 3;
    const std::vector<Integer> values = {50, 20, 40, 10, 30};
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_TRUE(Insert(cursor, static_cast<Integer>(i) + 1, values[i]));

    auto byValue = IndexOn("ByV", {"V"});
    cursor->AddIndex(*byValue);
    auto descending = IndexOn("ByIDDesc", {"ID"}, false, false, true);
    cursor->AddIndex(*descending);
    cursor->SetIndexName("ByV");
    ASSERT_NE(cursor->IndexID, -1);
    EXPECT_EQ(cursor->Column(1), (std::vector<Integer>{10, 20, 30, 40, 50}));
    ASSERT_TRUE(Insert(cursor, 6, 25));
    EXPECT_EQ(cursor->Column(1), (std::vector<Integer>{10, 20, 25, 30, 40, 50}));
    // ID 6 was inserted last, but its V of 25 follows 10 and 20, so in index order it is record 3.
    // GetRecNo has to give the same number back.
    cursor->SetRecNo(3);
    ASSERT_EQ(cursor->GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(cursor->IntField(0), 6);
    EXPECT_EQ(cursor->GetRecNo(), 3);

    cursor->SetIndexName("ByIDDesc");
    EXPECT_EQ(cursor->Column(0), (std::vector<Integer>{6, 5, 4, 3, 2, 1}));
    CheckTree(cursor);
}

TEST_P(IndexTest, UniqueAndPrimaryKeyChecks) {
    TTestCursor *cursor = CreateTable("T");
    auto unique = IndexOn("UniqueV", {"V"}, true);
    cursor->AddIndex(*unique);
    ASSERT_TRUE(Insert(cursor, 1, 10));
    // A duplicate in a plain unique index gives 30320; the primary key further down gives 30319.
    EXPECT_MRV_ERROR(Insert(cursor, 2, 10), 30320);
    // Two null keys count as duplicates.
    cursor->InternalInitRecord(cursor->CurrentRecordBuffer, false);
    cursor->SetIntField(0, 3);
    ASSERT_TRUE(cursor->Post(true));
    cursor->InternalInitRecord(cursor->CurrentRecordBuffer, false);
    cursor->SetIntField(0, 4);
    EXPECT_MRV_ERROR(cursor->Post(true), 30320);
    // Four posts were tried and two refused, which leaves ID 1 and the row with ID 3 and a null V.
    EXPECT_EQ(cursor->GetRecordCount(), 2);

    if (GetParam() == Memory) {
        // Updating a record without changing its key is accepted; onto another key it is not.
        cursor->SetRecNo(1);
        ASSERT_EQ(cursor->GetRecordBuffer(grmCurrent), grrOK);
        // V stays 10, so the unique check meets the record's own entry and must not take it for a
        // duplicate.
        cursor->Edit();
        cursor->SetIntField(0, 100);
        EXPECT_TRUE(cursor->Post(false));
        ASSERT_TRUE(Insert(cursor, 5, 20));
        // The cursor stands on the row just inserted, with V 20; changing it to 10 collides with
        // the first row.
        cursor->Edit();
        cursor->SetIntField(1, 10);
        EXPECT_MRV_ERROR(cursor->Post(false), 30320);
    }

    // A primary key passes the null test when one of its columns has a value.
    UseEngine(GetParam());
    TTestCursor *keyed = CreateTable("K");
    auto primary = IndexOn("PK", {"ID", "V"}, true, true);
    keyed->AddIndex(*primary);
    keyed->InternalInitRecord(keyed->CurrentRecordBuffer, false);
    try {
        keyed->Post(true);
        ADD_FAILURE() << "a key of nulls only was accepted";
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 30330);
        // The message has to name both key columns, joined by a comma.
        EXPECT_NE(e.Message().find("ID,V"), AnsiString::npos) << e.Message();
    }
    keyed->InternalInitRecord(keyed->CurrentRecordBuffer, false);
    // ID stays null, so the key is (null, 7). Posting the same pair again is a duplicate: the null
    // parts count as equal here as well.
    keyed->SetIntField(1, 7);
    EXPECT_TRUE(keyed->Post(true));
    keyed->InternalInitRecord(keyed->CurrentRecordBuffer, false);
    keyed->SetIntField(1, 7);
    EXPECT_MRV_ERROR(keyed->Post(true), 30319);
}

TEST_P(IndexTest, TemporaryIndexFollowsTheTableAndIsRebuiltWhenTheStateMoved) {
    TTestCursor *cursor = CreateTable("T");
    for (Integer id = 1; id <= 4; ++id)
        ASSERT_TRUE(Insert(cursor, id, 100 - id));
    bool created = false;
    const AnsiString name = cursor->FindOrCreateIndex({"V"}, {"ASC"}, {"CASE"}, created);
    EXPECT_TRUE(created);
    EXPECT_EQ(name.rfind("TEMPORARY_INDEX_", 0), 0u) << name;
    cursor->SetIndexName(name);
    // V is 100 - ID, so ascending V runs 96, 97, 98, 99 and the IDs come out as 4, 3, 2, 1.
    EXPECT_EQ(cursor->Column(0), (std::vector<Integer>{4, 3, 2, 1}));
    // Asking again for the same column, direction and case setting must find the first index, not
    // make a second one.
    EXPECT_EQ(cursor->FindOrCreateIndex({"V"}, {"ASC"}, {"CASE"}, created), name);
    EXPECT_FALSE(created);

    // Appends through another cursor keep it current: nothing to rebuild.
    TTestCursor *other = OpenCursor("T");
    ASSERT_TRUE(Insert(other, 5, 1));
    // Starts as true, so the false expected below can only come from the call.
    bool rebuilt = true;
    cursor->TableData->IndexManager->SynchronizeTemporaryIndexes(cursor, rebuilt);
    EXPECT_FALSE(rebuilt);
    EXPECT_EQ(cursor->Column(0), (std::vector<Integer>{5, 4, 3, 2, 1}));

    // Emptying moves the table's state past the index's; the next synchronisation (here through
    // a rollback with nothing to undo) rebuilds it from the table.
    cursor->EmptyTable();
    ASSERT_TRUE(Insert(other, 7, 2));
    ASSERT_TRUE(Insert(other, 6, 1));
    const TMRVIndexDef *def = cursor->TableData->IndexManager->IndexDefs->GetIndexDefByName(name);
    ASSERT_NE(def, nullptr);
    // The same definition is read again after the rollback, so the rebuild has to bring its
    // TableState up to date in place.
    EXPECT_NE(def->TableState, cursor->TableData->RecordManager->TableState);
    Session->StartTransaction();
    Session->Rollback();
    EXPECT_EQ(def->TableState, cursor->TableData->RecordManager->TableState);
    // ID 7 went in first, but its V is 2 and that of ID 6 is 1.
    EXPECT_EQ(cursor->Column(0), (std::vector<Integer>{6, 7}));
    CheckTree(cursor);
}

// Also for a record wider than an update copies on the stack.
TEST_F(MemoryIndexTest, ChangesKeepIndexesConsistent) {
    // 1009 is prime, so (id * 37) % 1009 gives 1000 different values in scattered order. At 367
    // entries a leaf, they need at least three leaves.
    const auto check = [&](TTestCursor *cursor) {
        auto byValue = IndexOn("ByV", {"V"});
        cursor->AddIndex(*byValue);
        // Enough rows for leaf splits (an int32 leaf holds 367 entries).
        for (Integer id = 1; id <= 1000; ++id)
            ASSERT_TRUE(Insert(cursor, id, (id * 37) % 1009));
        cursor->SetIndexName("ByV");
        // In index order: delete every third record and move every fifth to the end.
        std::vector<TMRVPageItemID> order;
        cursor->InternalFirst();
        while (cursor->GetRecordBuffer(grmNext) == grrOK)
            order.push_back(cursor->CurrentRecordID);
        // The record IDs were gathered before the first change, so deleting and moving rows cannot
        // disturb this walk.
        for (std::size_t i = 0; i < order.size(); ++i) {
            cursor->CurrentRecordID = order[i];
            // The gathering loop ran to the end of the table, so the flags are cleared when the
            // cursor is placed by hand.
            cursor->IsBOF = cursor->IsEOF = false;
            ASSERT_EQ(cursor->GetRecordBuffer(grmCurrent), grrOK);
            // Deletion comes first: position 14 fits both tests (14 % 3 is 2, 14 % 5 is 4) and is
            // deleted, not moved.
            if (i % 3 == 2) {
                ASSERT_TRUE(cursor->Delete());
            } else if (i % 5 == 4) {
                cursor->Edit();
                cursor->SetIntField(1, 1000 + cursor->IntField(1));
                ASSERT_TRUE(cursor->Post(false));
            }
        }
        // Positions 2, 5, ... 998 are deleted, 333 of them, and 1000 - 333 = 667.
        EXPECT_EQ(cursor->GetRecordCount(), 667);
        const std::vector<Integer> values = cursor->Column(1);
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
        EXPECT_EQ(static_cast<Int64>(values.size()), cursor->GetRecordCount());
        cursor->SetIndexName("");
        std::vector<Integer> physical = cursor->Column(1);
        std::sort(physical.begin(), physical.end());
        // Equal lists show that the index neither lost a row nor kept an old key, which equal
        // counts alone would not.
        EXPECT_EQ(physical, values);
        CheckTree(cursor);
    };
    for (const Cardinal wide : {Cardinal{0}, Cardinal{700}}) {
        SCOPED_TRACE(wide);
        UseEngine(TableTest::Memory);
        check(CreateTable("T", false, nullptr, nullptr, false, wide));
    }
}

TEST_F(TemporaryIndexTest, IndexPagesSpillWhenTheirMemoryShareIsSmall) {
    TTestCursor *cursor = CreateTable("T");
    auto *table = static_cast<TMRVTemporaryTableData *>(cursor->TableData);
    // Both limits are lowered before the index exists, so they apply to its pages from the start.
    table->TemporaryPageManager->MaxPagesInMemory = 2;
    table->TemporaryPageManager->MaxPageCount = 4;
    auto byValue = IndexOn("ByV", {"V"});
    cursor->AddIndex(*byValue);
    // 2003 is prime, so the 2000 keys all differ and arrive out of order, spreading the inserts
    // over the tree.
    for (Integer id = 1; id <= 2000; ++id)
        ASSERT_TRUE(Insert(cursor, id, (id * 7919) % 2003));
    ASSERT_NE(table->TemporaryPageManager->SpillFile, nullptr);
    EXPECT_GT(table->TemporaryPageManager->NextPageNo, 4);
    // The spill file is in use by now, yet the folder must list no entry for it.
    EXPECT_TRUE(FolderEntries().empty());
    cursor->SetIndexName("ByV");
    const std::vector<Integer> values = cursor->Column(1);
    EXPECT_EQ(values.size(), 2000u);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    CheckTree(cursor);
}

// The lambda gives the runs readable suffixes, such as
// Engines/IndexTest.UniqueAndPrimaryKeyChecks/Temp, where the default would be a number.
INSTANTIATE_TEST_SUITE_P(Engines, IndexTest, ::testing::Values(TableTest::Memory, TableTest::Temporary),
                         [](const auto &info) {
                             return info.param == TableTest::Memory ? "Memory" : "Temp";
                         });
