// Table-level operations of disk tables: exclusive opens, delete, rename and empty, definitions
// that survive a reopen, bitmap numbering, and filtered navigation and Locate over real files.
#include "Disktablestestutil.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Mrvcompression.h"
#include "Mrvdiskbytes.h"
#include "Mrvdiskengine_records.h"
#include "Mrvtypesroutines.h"

namespace {
// Gives each test a new database and a connected session on it. Tests that need another kind of
// session replace both members in the order TearDown uses.
class TablesTest : public DiskTableTest {
protected:
    void SetUp() override {
        DiskTableTest::SetUp();
        Data = NewDatabase("t.mrv");
        Session = std::make_unique<TDiskTestSession>(Data.get());
        Session->SetConnected(true);
    }
    // The session was built on the raw pointer from Data, so it has to go first. The base fixture
    // is torn down last, when neither object is left.
    void TearDown() override {
        Session.reset();
        Data.reset();
        DiskTableTest::TearDown();
    }
    // The tests below rely on this field order: Append with one value fills nev and leaves the
    // other two fields unset.
    void MakeTable(const AnsiString &name = "T") {
        TMRVFieldDefs fields;
        AddTextField(fields, "nev", 20);
        AddTextField(fields, "nyomtatva", 1);
        AddIntField(fields, "szam");
        CreateTestTable(*Session, name, fields);
    }
    // Counts the pages marked as used, leaving out page 0 and the pages that hold the allocation
    // maps themselves. Tests compare two results, so a file that has grown but whose pages were
    // freed again counts as unchanged.
    Integer UsedPages() {
        TMRVDiskPageManager *pm = Data->GetDiskPageManager();
        TMRVDatabaseFreeSpaceManager *fsm = pm->GetFreeSpaceManager();
        Integer used = 0;
        const Integer count = pm->GetPageCount();
        for (Integer p = 1; p < count; ++p)
            if (!fsm->IsPagePfsOrEam(p) && fsm->GetPageUsageFromPFS(p))
                ++used;
        return used;
    }
    std::vector<AnsiString> Tables() {
        TStringList list;
        Session->GetTablesList(list);
        std::vector<AnsiString> names;
        for (Integer i = 0; i < list.Count(); ++i)
            names.push_back(list[i]);
        return names;
    }
    std::unique_ptr<TMRVDiskDatabaseData> Data;
    // Declared after Data, so it is also destroyed before it if TearDown is not what releases
    // them.
    std::unique_ptr<TDiskTestSession> Session;
};
} // namespace

TEST_F(TablesTest, ExclusiveOpensInOneProcess) {
    MakeTable();
    TDiskTestCursor a(Session.get()), b(Session.get()), c(Session.get());
    a.Open();
    // Written out instead of using EXPECT_MRV_ERROR because the message text is checked along with
    // the code.
    try {
        b.Open(true);
        ADD_FAILURE() << "no 20242";
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 20242);
        EXPECT_NE(
            e.Message().find("Cannot access table 'T' in exclusive mode. Table is open by another cursors"),
            std::string::npos);
    }
    a.CloseTable();
    // The same cursor object whose open was just refused is used again, so a failed open must
    // leave it in a state from which it can be opened.
    b.Open(true);
    c.Open(); // a later non-exclusive cursor of the same process is let in
    EXPECT_EQ(c.GetRecordCount(), 0);
}

TEST_F(TablesTest, DeleteTableGivesEverythingBack) {
    // Taken before the table exists, so the later comparison covers the table's own pages as well
    // as those its rows took.
    const Integer before = UsedPages();
    MakeTable();
    {
        TDiskTestCursor cursor(Session.get());
        cursor.Open();
        for (Integer i = 0; i < 200; ++i)
            ASSERT_TRUE(cursor.Append({"x"}));
        TDiskTestCursor other(Session.get());
        other.Open();
        // The deleting cursor is never opened itself. Two others of this process hold the table,
        // which gives 20017; a holder in another process gives 20208 in the next test.
        EXPECT_MRV_ERROR(TDiskTestCursor(Session.get()).DeleteTable(), 20017);
    }
    TDiskTestCursor cursor(Session.get());
    // Both open cursors ended with the block above, so the same call now goes through.
    cursor.DeleteTable();
    EXPECT_TRUE(Tables().empty());
    EXPECT_EQ(UsedPages(), before);
    EXPECT_FALSE(Session->TableExists("T"));
}

TEST_F(TablesTest, DeleteRefusedByAnotherUserKeepsTheTable) {
    // The fixture's session is replaced by one made with true as its second argument, the same way
    // the child process makes its own.
    Session.reset();
    Data.reset();
    Data = NewDatabase("m.mrv");
    Session = std::make_unique<TDiskTestSession>(Data.get(), true);
    Session->SetConnected(true);
    MakeTable();
    {
        TDiskTestCursor cursor(Session.get());
        cursor.Open();
        ASSERT_TRUE(cursor.Append({"kept"}));
    }
    // The child captures the file name by value and builds its own database object from it, so the
    // two sides meet only through the file.
    const std::string file = Data->DatabaseName;
    ChildProcess holder([file] {
        TMRVDiskDatabaseData other;
        other.DatabaseName = file;
        TDiskTestSession session(&other, true);
        session.SetConnected(true);
        TDiskTestCursor cursor(&session);
        cursor.Open();
        // The signal is sent once the table is open, and the wait then keeps the cursor open.
        // Without this pair the parent could try its delete too early or after the child had gone.
        ChildProcess::SignalParent();
        ChildProcess::WaitParent();
        return 0;
    });
    ASSERT_TRUE(holder.WaitSignal());
    // No cursor of this process is open any more, so the refusal can only come from the child's
    // hold on the table.
    EXPECT_MRV_ERROR(TDiskTestCursor(Session.get()).DeleteTable(), 20208);
    EXPECT_EQ(Tables(), std::vector<AnsiString>{"T"}) << "the catalogue entry stays";
    // Releases the child from WaitParent; it has to come before Finish, as the child does not
    // return until it is signalled.
    holder.Signal();
    EXPECT_EQ(holder.Finish(), 0);
    TDiskTestCursor cursor(Session.get());
    cursor.Open();
    // The row is read back to show that the refused delete did not remove the contents before it
    // found the table in use.
    EXPECT_EQ(cursor.Column("nev"), std::vector<AnsiString>{"kept"});
}

TEST_F(TablesTest, RenameKeepsObjectAndFiles) {
    MakeTable();
    Integer id = 0, metadata = 0, mostUpdated = 0, locks = 0;
    // Notes the object ID and the three file values stored under the old name. After the rename
    // the new name must lead to the same four, which shows that nothing was copied.
    Data->OpenTable("T", id, metadata, mostUpdated, locks);
    {
        TDiskTestCursor cursor(Session.get());
        cursor.Open();
        ASSERT_TRUE(cursor.Append({"row"}));
    }
    TDiskTestCursor cursor(Session.get());
    // Renamed through a cursor that is not open. The same cursor opens the table afterwards, so
    // the rename must also change the name the cursor itself holds.
    cursor.RenameTable("Uj");
    EXPECT_EQ(Tables(), std::vector<AnsiString>{"Uj"});
    Integer id2 = 0, metadata2 = 0, mostUpdated2 = 0, locks2 = 0;
    Data->OpenTable("Uj", id2, metadata2, mostUpdated2, locks2);
    EXPECT_EQ(id2, id);
    EXPECT_EQ(metadata2, metadata);
    EXPECT_EQ(mostUpdated2, mostUpdated);
    EXPECT_EQ(locks2, locks);
    cursor.Open();
    EXPECT_EQ(cursor.Column("nev"), std::vector<AnsiString>{"row"});
}

TEST_F(TablesTest, EmptyTableRemovesRecordsAndPages) {
    MakeTable();
    // Taken after the table is made, unlike in the delete test: emptying must free what the 300
    // rows took but keep the pages of the table itself.
    const Integer before = UsedPages();
    {
        TDiskTestCursor cursor(Session.get());
        cursor.Open();
        for (Integer i = 0; i < 300; ++i)
            ASSERT_TRUE(cursor.Append({"x"}));
    }
    TDiskTestCursor cursor(Session.get());
    cursor.EmptyTable();
    EXPECT_EQ(UsedPages(), before);
    cursor.Open();
    EXPECT_EQ(cursor.GetRecordCount(), 0);
    // TableState goes up with inserts and deletes, so 0 after 300 appends shows that the counter
    // was reset too, not just the rows removed.
    EXPECT_EQ(cursor.Disk()->RecordManager->TableState, 0);
    // An append after emptying shows that the table can still find and allocate record pages.
    ASSERT_TRUE(cursor.Append({"after"}));
    EXPECT_EQ(cursor.Column("nev"), std::vector<AnsiString>{"after"});
}

TEST_F(TablesTest, DefinitionsSurviveAReopen) {
    TMRVFieldDefs fields;
    AddTextField(fields, "nev", 20);
    AddIntField(fields, "szam");
    AddField(fields, "datum", aftDate, 0);
    TMRVConstraintDefs constraints;
    TMRVConstraintDefNotNull *notNull = constraints.AddNotNull();
    notNull->TargetName = "nev";
    // The range includes both ends: below, 11 is refused and 10 is accepted.
    TMRVConstraintDefCheck *check = constraints.AddCheck();
    check->TargetName = "szam";
    check->MinValue = std::make_unique<TMRVVariant>();
    check->MinValue->SetDataAsSignedInt32(1);
    check->MaxValue = std::make_unique<TMRVVariant>();
    check->MaxValue->SetDataAsSignedInt32(10);
    CreateTestTable(*Session, "T", fields, nullptr, &constraints);
    // Reconnecting before the cursor is opened makes the checks below depend on what was stored,
    // not on the definition objects built above.
    Session->SetConnected(false);
    Session->SetConnected(true);
    TDiskTestCursor cursor(Session.get());
    cursor.Open();
    ASSERT_EQ(cursor.TableFieldDefs.GetCount(), 3);
    EXPECT_EQ(cursor.TableFieldDefs.GetFieldDef(2)->Name, "datum");
    EXPECT_EQ(cursor.TableFieldDefs.GetFieldDef(2)->AdvancedFieldType, aftDate);
    EXPECT_EQ(cursor.TableFieldDefs.GetFieldDef(0)->FieldSize, 20u);
    ASSERT_EQ(cursor.ConstraintDefs.GetCount(), 2);
    // No name was given to the constraint, so one was built from its kind, the table and the
    // field.
    EXPECT_EQ(cursor.ConstraintDefs.GetConstraintDef(0)->Name, "$C_NotNull$T$nev");
    // The constraints are enforced after the reopen.
    cursor.NewRecord();
    // nev is left unset while 5 lies within 1 to 10, so only the not-null rule can refuse this
    // row.
    cursor.SetInt("szam", 5);
    EXPECT_MRV_ERROR(cursor.Post(true), 30026);
    cursor.SetText("nev", "a");
    // Now nev is filled and 11 is above the maximum, so only the check can refuse it. The record
    // being inserted survives each refused Post and is corrected in place, without another
    // NewRecord.
    cursor.SetInt("szam", 11);
    EXPECT_MRV_ERROR(cursor.Post(true), 30030);
    cursor.SetInt("szam", 10);
    EXPECT_TRUE(cursor.Post(true));
    // A renamed field keeps its place and its values.
    cursor.TableData->RenameField("datum", "kelt");
    // The cursor is closed and the session reconnected so that the new name has to come from the
    // file.
    cursor.CloseTable();
    Session->SetConnected(false);
    Session->SetConnected(true);
    cursor.Open();
    EXPECT_EQ(cursor.TableFieldDefs.GetFieldDef(2)->Name, "kelt");
    EXPECT_EQ(cursor.Column("nev"), std::vector<AnsiString>{"a"});
}

TEST_F(TablesTest, BitmapNumbering) {
    MakeTable();
    TDiskTestCursor cursor(Session.get());
    cursor.Open();
    TMRVDiskTableData *table = cursor.Disk();
    // With no record page the count is 1, not 0.
    EXPECT_EQ(table->GetBitmapRecordCount(Session->SessionID), 1) << "no record page yet";
    ASSERT_TRUE(cursor.Append({"x"}));
    const Integer slots = table->GetDiskRecordManager()->SlotsPerPage;
    // The bitmap is numbered by page number and slot, so it has room for all slots of pages 0 up
    // to the last record page, whatever those pages hold. With 20 slots and the row on page 9 the
    // count would be 10 * 20 = 200.
    EXPECT_EQ(table->GetBitmapRecordCount(Session->SessionID),
              (static_cast<Int64>(cursor.CurrentRecordID.PageNo) + 1) * slots);
    // The page need not exist, as the conversion is plain arithmetic. With 20 slots per page the
    // number is 57 * 20 + 3 = 1143, and dividing by 20 gives back page 57 and slot 3.
    const TMRVPageItemID id{57, 3};
    const Int64 n = table->GetBitmapRecNoByRecordID(id);
    EXPECT_EQ(n, 57 * slots + 3);
    EXPECT_EQ(table->GetRecordIDByBitmapRecNo(n), id);
}

TEST_F(TablesTest, FilterAndLocateOverAFile) {
    MakeTable();
    TDiskTestCursor cursor(Session.get());
    cursor.Open();
    for (Integer i = 0; i < 120; ++i) {
        cursor.NewRecord();
        cursor.SetText("nev", "n" + std::to_string(i));
        // The other rows keep nyomtatva unset, so the filter also has to pass over null values.
        if (i % 3 == 0)
            cursor.SetText("nyomtatva", "Y");
        cursor.SetInt("szam", i);
        ASSERT_TRUE(cursor.Post(true));
    }
    // Of the 40 multiples of 3 below 120, the ten from 0 to 27 fail the second condition, which
    // leaves 30 rows from 30 to 117.
    cursor.ActivateFilters("nyomtatva = 'Y' and szam >= 30", false, false);
    // First stands before the first row, so the loop's first Next delivers it. InternalLast below
    // is the mirror of this: it stands behind the last row, and Prior fetches it.
    cursor.First();
    std::vector<Integer> seen;
    while (cursor.Next())
        seen.push_back(cursor.GetInt("szam"));
    ASSERT_EQ(seen.size(), 30u);
    EXPECT_EQ(seen.front(), 30);
    EXPECT_EQ(seen.back(), 117);
    EXPECT_EQ(cursor.GetRecordCount(), 30);
    // Backward over the same view.
    cursor.InternalLast();
    ASSERT_TRUE(cursor.Prior());
    EXPECT_EQ(cursor.GetInt("szam"), 117);
    // The filter must go before Locate, since 77 is not a multiple of 3 and its row is outside the
    // view.
    cursor.DeactivateFilters();
    EXPECT_TRUE(cursor.Locate("nev", Variant(AnsiString("n77")), false, false));
    EXPECT_EQ(cursor.GetInt("szam"), 77);
    EXPECT_FALSE(cursor.Locate("nev", Variant(AnsiString("nincs")), false, false));
    EXPECT_EQ(cursor.GetInt("szam"), 77) << "the cursor stays where it was";
}

TEST_F(TablesTest, IndexesOverAFile) {
    TMRVFieldDefs fields;
    AddTextField(fields, "kod", 10);
    AddTextField(fields, "nev", 20);
    CreateTestTable(*Session, "T", fields);
    {
        TDiskTestCursor cursor(Session.get());
        cursor.Open();
        const char *names[] = {"Kata", "Anna", "Zoli", "Bela", "Ede"};
        // Inserted in neither ascending nor descending order of nev, so the sorted result below
        // cannot come from the insert order.
        for (Integer i = 0; i < 5; ++i)
            ASSERT_TRUE(cursor.Append({"k" + std::to_string(i), names[i]}));
        // A persistent unique index on kod, built over the existing rows.
        TMRVIndexDef unique;
        unique.Name = "kod_idx";
        unique.Unique = true;
        unique.SetColumnCount(1);
        unique.GetIndexColumn(0)->FieldName = "kod";
        unique.GetIndexColumn(0)->MaxIndexedSize = 20;
        cursor.AddIndex(unique);
        // A temporary sort index on nev, as grid sorting makes one.
        bool created = false;
        // The flag tells whether a new index had to be made; no index on nev exists yet, so it
        // must be set.
        const AnsiString sortIndex = cursor.FindOrCreateIndex({"nev"}, {"ASC"}, {"CASE"}, created);
        EXPECT_TRUE(created);
        cursor.SetIndexName(sortIndex);
        EXPECT_EQ(cursor.Column("nev"), (std::vector<AnsiString>{"Anna", "Bela", "Ede", "Kata", "Zoli"}));
        // Changes reach the indexes: an update moves the row in index order, a delete takes it out.
        cursor.SetRecNo(1);
        ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
        ASSERT_EQ(cursor.GetText("nev"), "Anna");
        cursor.InternalEdit();
        cursor.SetText("nev", "Zsofi");
        // Post takes false after InternalEdit and true after NewRecord throughout these tests: the
        // argument tells an insert from an update.
        ASSERT_TRUE(cursor.Post(false));
        // With Anna now Zsofi at the end, number 1 is Bela, the row with key k3. That is why k3 is
        // missing from the list after the reopen.
        cursor.SetRecNo(1);
        ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
        ASSERT_TRUE(cursor.Remove());
        EXPECT_EQ(cursor.Column("nev"), (std::vector<AnsiString>{"Ede", "Kata", "Zoli", "Zsofi"}));
        // Walks in from the end as well, so the moved row must also be reachable backward.
        cursor.InternalLast();
        ASSERT_TRUE(cursor.Prior());
        EXPECT_EQ(cursor.GetText("nev"), "Zsofi");
    }
    Session->SetConnected(false);
    Session->SetConnected(true);
    TDiskTestCursor cursor(Session.get());
    cursor.Open();
    ASSERT_EQ(cursor.IndexDefs.GetCount(), 1) << "the temporary index is not kept";
    EXPECT_EQ(cursor.IndexDefs.GetIndexDef(0)->Name, "kod_idx");
    cursor.SetIndexName("kod_idx");
    EXPECT_EQ(cursor.Column("kod"), (std::vector<AnsiString>{"k0", "k1", "k2", "k4"}));
    cursor.NewRecord();
    // Only kod is set. k2 is still in the table, so the unique index loaded from the file must
    // refuse the row.
    cursor.SetText("kod", "k2");
    EXPECT_MRV_ERROR(cursor.Post(true), 30320);
    cursor.DeleteIndex("kod_idx");
    // The refused record is still being inserted, so this Post tries the same row again.
    EXPECT_TRUE(cursor.Post(true)) << "without the index the duplicate is accepted";
    Session->SetConnected(false);
    Session->SetConnected(true);
    TDiskTestCursor again(Session.get());
    again.Open();
    EXPECT_EQ(again.IndexDefs.GetCount(), 0);
    // Four rows were left after the delete, and the accepted duplicate makes five.
    EXPECT_EQ(again.GetRecordCount(), 5);
}

TEST_F(TablesTest, MetadataAndMostUpdatedFileBytes) {
    MakeTable(); // nev char(20), nyomtatva char(1), szam int32
    {
        TDiskTestCursor cursor(Session.get());
        cursor.Open();
        for (Integer i = 0; i < 7; ++i)
            ASSERT_TRUE(cursor.Append({"x"}));
        // Remove takes the row the cursor stands on after the last Append. The block then closes
        // the cursor before the file is read.
        ASSERT_TRUE(cursor.Remove());
    }
    Integer id = 0, metadata = 0, mostUpdated = 0, locks = 0;
    Data->OpenTable("T", id, metadata, mostUpdated, locks);
    TMRVDiskPageManager *pm = Data->GetDiskPageManager();
    // The file is read as raw bytes, past the page manager, so the checks see what was really
    // written. It is a snapshot: nothing done later shows in it.
    const std::string file = ReadFileBytes(Data->DatabaseName);
    // Cuts the data part out of one page of the snapshot, skipping the 40 bytes in front of it.
    auto data = [&](Integer pageNo) {
        return file.substr(static_cast<std::size_t>(pm->GetPageOffset(pageNo)) + 40, pm->PageDataSize);
    };
    // Most-updated: header {10, size 36, uncompressed 36, no compression}, then n = 3, three
    // int64 last values, TableState 8 (7 inserts, 1 delete) and the record count 6.
    const std::string counters = data(mostUpdated);
    EXPECT_EQ(static_cast<Byte>(counters[0]), 10);
    // Both sizes count only what follows the 10 header bytes: 4 for n, 3 * 8 for the last values,
    // 4 for TableState and 4 for the record count, 36 in all. The fields therefore start at
    // offsets 10, 14, 38 and 42.
    EXPECT_EQ(DiskGetI32(counters.data() + 1), 36);
    EXPECT_EQ(DiskGetI32(counters.data() + 5), 36);
    EXPECT_EQ(counters[9], 0);
    EXPECT_EQ(DiskGetI32(counters.data() + 10), 3);
    EXPECT_EQ(counters.substr(14, 24), std::string(24, '\0'));
    EXPECT_EQ(DiskGetI32(counters.data() + 38), 8);
    EXPECT_EQ(DiskGetI32(counters.data() + 42), 6);
    // Metadata: zlib (algorithm 1) over the definition stream; it inflates to the field count 3,
    // the first field's name in form A, ..., and ends with the record page index root and -1.
    const std::string meta = data(metadata);
    EXPECT_EQ(meta[9], 1);
    const Integer stored = DiskGetI32(meta.data() + 1);
    const Integer plainSize = DiskGetI32(meta.data() + 5);
    // The compressed stream and its header must fit in this one page, since the lambda returns a
    // single page's data and the call below reads all stored bytes from it.
    ASSERT_LT(stored + 10, pm->PageDataSize);
    std::vector<Byte> plain;
    // A separate variable, because the call takes it by reference; comparing it afterwards shows
    // that the result has the size the header announced.
    Integer size = plainSize;
    ASSERT_TRUE(MRVInternalDecompressBuffer(acaZLIB, meta.data() + 10, stored, plain, size));
    ASSERT_EQ(size, plainSize);
    EXPECT_EQ(DiskGetI32(plain.data()), 3);
    // A length byte comes before the characters. The hex escape ends at n because that is not a
    // hex digit; a name starting with a to f would be drawn into it and need a split literal.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(plain.data()) + 4, 4), "\x03nev");
    TDiskTestCursor cursor(Session.get());
    cursor.Open();
    // The last two 32-bit values of the stream sit 8 and 4 bytes before its end. The first is
    // compared with the root page number the opened table uses.
    EXPECT_EQ(DiskGetI32(plain.data() + size - 8),
              cursor.Disk()->GetDiskRecordManager()->RecordPageIndex->GetRootPageNo());
    EXPECT_EQ(DiskGetI32(plain.data() + size - 4), -1) << "no BLOB field, no BLOB page index";
}

TEST_F(TablesTest, EveryFieldTypeSurvivesAReopen) {
    TMRVFieldDefs fields;
    std::vector<TMRVAdvancedFieldType> types;
    // Relies on the enumerators from aftChar to aftGuid having no gaps. A type added between them
    // is covered without further change, unless it needs a size, in which case it must join the
    // list below.
    for (Integer t = aftChar; t <= aftGuid; ++t) {
        const auto type = static_cast<TMRVAdvancedFieldType>(t);
        types.push_back(type);
        const bool sized = type == aftChar || type == aftString || type == aftWideChar ||
                           type == aftWideString || type == aftBytes || type == aftVarBytes;
        AddField(fields, "f" + std::to_string(t), type, sized ? 12 : 0);
    }
    CreateTestTable(*Session, "T", fields);
    std::vector<std::string> stored;
    {
        TDiskTestCursor cursor(Session.get());
        cursor.Open();
        cursor.NewRecord();
        for (Integer i = 0; i < cursor.TableFieldDefs.GetCount(); ++i) {
            const TMRVFieldDef *def = cursor.TableFieldDefs.GetFieldDef(i);
            // BLOB fields are written and compared through WriteBlob and ReadBlob, the others as
            // raw bytes at their place in the record buffer. Both kinds go into stored by field
            // number.
            if (IsBLOBFieldType(def->BaseFieldType)) {
                cursor.WriteBlob(def->Name, "blob " + std::to_string(i));
                stored.push_back("blob " + std::to_string(i));
                continue;
            }
            // Any bytes will do: the engine stores a field's memory form as it is.
            std::string bytes(static_cast<std::size_t>(def->MemorySize), '\0');
            for (std::size_t k = 0; k < bytes.size(); ++k)
                bytes[k] = static_cast<char>('A' + (i + k) % 26);
            std::memcpy(cursor.CurrentRecordBuffer + def->MemoryOffset, bytes.data(), bytes.size());
            // Copying into the buffer goes around the setters, so the null flag has to be cleared
            // by hand. A new record starts with its fields null, and the value would otherwise
            // count as missing.
            SetNullFlag(false, i, cursor.CurrentRecordBuffer);
            stored.push_back(bytes);
        }
        ASSERT_TRUE(cursor.Post(true));
    }
    Session->SetConnected(false);
    Session->SetConnected(true);
    TDiskTestCursor cursor(Session.get());
    cursor.Open();
    ASSERT_TRUE(cursor.Next());
    for (Integer i = 0; i < cursor.TableFieldDefs.GetCount(); ++i) {
        // Offsets and sizes come from the definitions read after the reopen, so a layout that was
        // not restored correctly shows as wrong bytes.
        const TMRVFieldDef *def = cursor.TableFieldDefs.GetFieldDef(i);
        EXPECT_EQ(def->AdvancedFieldType, types[static_cast<std::size_t>(i)]);
        EXPECT_FALSE(cursor.IsNull(def->Name)) << def->Name;
        if (IsBLOBFieldType(def->BaseFieldType))
            EXPECT_EQ(cursor.ReadBlob(def->Name), stored[static_cast<std::size_t>(i)]) << def->Name;
        else
            EXPECT_EQ(
                std::string(reinterpret_cast<const char *>(cursor.CurrentRecordBuffer + def->MemoryOffset),
                            static_cast<std::size_t>(def->MemorySize)),
                stored[static_cast<std::size_t>(i)])
                << def->Name;
    }
}

// Deleting rows through a filtered cursor in the order of an index with many equal keys: the view's
// bitmap follows every delete, kept in step where only the row's own index leaf changed and rebuilt
// where leaves merged, and the view, its count and the record numbers stay those of the rows left.
TEST_F(TablesTest, DeletesUnderAFilterInIndexOrderKeepTheViewInStep) {
    MakeTable();
    TDiskTestCursor cursor(Session.get());
    cursor.Open();
    struct TRow {
        AnsiString Key;
        Integer Number;
    };
    std::vector<TRow> expected; // the view: filtered rows in key order, equal keys in insert order
    const Integer total = 3000;
    // 40 and 3 share no factor, so the filtered rows spread evenly: 1000 of them, 25 for each of
    // the 40 keys, with 50 unfiltered rows under the same key.
    for (Integer i = 0; i < total; ++i) {
        char key[8];
        std::snprintf(key, sizeof key, "k%02d", i % 40);
        cursor.NewRecord();
        cursor.SetText("nev", key);
        if (i % 3 == 0) {
            cursor.SetText("nyomtatva", "Y");
            expected.push_back({key, i});
        }
        cursor.SetInt("szam", i);
        ASSERT_TRUE(cursor.Post(true));
    }
    // The sort must be stable: rows with equal keys have to stay in insert order, which is the
    // order expected from the index.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const TRow &a, const TRow &b) { return a.Key < b.Key; });
    TMRVIndexDef byName;
    byName.Name = "nev_idx";
    byName.SetColumnCount(1);
    byName.GetIndexColumn(0)->FieldName = "nev";
    byName.GetIndexColumn(0)->MaxIndexedSize = 20;
    cursor.AddIndex(byName);
    cursor.SetIndexName("nev_idx");
    cursor.ActivateFilters("nyomtatva = 'Y'", false, false);
    // Leaves the cursor at the end of the view, which does no harm in the loop below, as each step
    // sets its own position first.
    const auto view = [&] {
        std::vector<Integer> numbers;
        cursor.First();
        while (cursor.Next())
            numbers.push_back(cursor.GetInt("szam"));
        return numbers;
    };
    const auto expectedNumbers = [&] {
        std::vector<Integer> numbers;
        for (const TRow &row : expected)
            numbers.push_back(row.Number);
        return numbers;
    };
    ASSERT_EQ(view(), expectedNumbers());
    ASSERT_EQ(cursor.GetRecordCount(), static_cast<Int64>(expected.size()));
    // The deletes must start from a valid bitmap in index order, or the loop would not test
    // keeping one in step.
    ASSERT_TRUE(cursor.RecordBitmap->IsValid && cursor.RecordBitmap->IsIndexOrdered);

    Integer keptInStep = 0;
    // Runs from 1000 rows down to 300, so 700 deletes, enough to empty index leaves as well as
    // thin them out.
    for (Integer step = 0; expected.size() > 300; ++step) {
        // Rows spread over the view: the first, the last and ones in between, in turn.
        const auto place = static_cast<std::size_t>(step % 3 == 0   ? 0
                                                    : step % 3 == 1 ? expected.size() - 1
                                                                    : (step * 37) % expected.size());
        // Places count from 0 and record numbers from 1.
        cursor.SetRecNo(static_cast<Int64>(place) + 1);
        ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
        ASSERT_EQ(cursor.GetInt("szam"), expected[place].Number);
        ASSERT_TRUE(cursor.Remove());
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(place));
        // Looked at directly after Remove, because the count and record number asked for next
        // could rebuild the bitmap and hide that it was dropped.
        if (cursor.RecordBitmap->IsValid)
            ++keptInStep;
        ASSERT_EQ(cursor.GetRecordCount(), static_cast<Int64>(expected.size())) << "after step " << step;
        // Nothing follows when the last row was deleted, as in step 1, so there is no row to
        // compare.
        if (place < expected.size()) {
            // The cursor stands on the row that followed the deleted one.
            ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
            ASSERT_EQ(cursor.GetInt("szam"), expected[place].Number) << "after step " << step;
            ASSERT_EQ(cursor.GetRecNo(), static_cast<Int64>(place) + 1) << "after step " << step;
        }
        // The full walk costs a pass over the whole view, so it is made at every fiftieth step and
        // once after the loop; the cheaper checks run at each step.
        if (step % 50 == 0) {
            ASSERT_EQ(view(), expectedNumbers()) << "after step " << step;
        }
    }
    EXPECT_EQ(view(), expectedNumbers());
    EXPECT_GT(keptInStep, 0) << "some deletes kept the bitmap instead of rebuilding it";
}

// Walks and counts of a filter that an index answers, in part or whole, with a page cache far
// smaller than the table, so that record pages are read again and again, several at a time: each
// shows the rows the filter names, in the table's order, also when other cursors change rows ahead of
// the walk while it is under way.
TEST_F(TablesTest, FilteredWalksOverAnIndexRangeReadTheRowsAsTheyStand) {
    TMRVFieldDefs fields;
    AddTextField(fields, "nev", 250);
    AddTextField(fields, "nyomtatva", 1);
    AddIntField(fields, "szam");
    CreateTestTable(*Session, "T", fields);
    TDiskTestCursor cursor(Session.get()), other(Session.get());
    cursor.Open();
    const Integer total = 1500;
    // These two arrays are the model of the table, indexed by row in insert order. Each change
    // made to the file later is also made here, and the expected results are computed from them.
    std::vector<Integer> number(total);
    std::vector<bool> printed(total);
    for (Integer i = 0; i < total; ++i) {
        // 37 and 1500 share no factor, so each number from 0 to 1499 occurs exactly once, which
        // the search by number below needs. Rows 0, 1 and 2 get 0, 37 and 74, and row 41 gets 1517
        // - 1500 = 17.
        number[i] = i * 37 % total; // the index order is not the table's
        printed[i] = i % 3 == 0;
        cursor.NewRecord();
        // Long names make the table large: 1500 * 240 is 360,000 bytes for them alone, spread over
        // far more pages than the cache will keep.
        cursor.SetText("nev", AnsiString(std::string(240, static_cast<char>('a' + i % 26)).c_str()));
        cursor.SetText("nyomtatva", printed[i] ? "Y" : "");
        cursor.SetInt("szam", number[i]);
        ASSERT_TRUE(cursor.Post(true));
    }
    TMRVIndexDef bySzam;
    bySzam.Name = "szam_idx";
    bySzam.SetColumnCount(1);
    bySzam.GetIndexColumn(0)->FieldName = "szam";
    cursor.AddIndex(bySzam);
    // Lowered after the rows and the index are written, so the small cache affects the walks and
    // not the loading.
    Data->GetDiskPageManager()->MaxPageCount = 16;
    other.Open();

    // Goes through the rows in table order, not by number, since the index may only choose the
    // rows and must not reorder them. It reads the arrays afresh at each call and so follows later
    // changes.
    const auto expected = [&](bool onlyPrinted) {
        std::vector<Integer> rows;
        for (Integer i = 0; i < total; ++i)
            if (number[i] >= 300 && number[i] < 1200 && (!onlyPrinted || printed[i]))
                rows.push_back(number[i]);
        return rows;
    };
    const auto walk = [&](std::size_t limit = SIZE_MAX) {
        std::vector<Integer> rows;
        cursor.First();
        // The limit is tested before Next, so walk(10) stops on the tenth row without stepping
        // past it, and the walk can be resumed from there.
        while (rows.size() < limit && cursor.Next())
            rows.push_back(cursor.GetInt("szam"));
        return rows;
    };
    // The index on szam answers the first filter completely, with 900 rows. For the second it only
    // narrows the search, and nyomtatva has to be read from the records, which leaves 300.
    for (bool onlyPrinted : {false, true}) {
        cursor.ActivateFilters(onlyPrinted ? "szam >= 300 and szam < 1200 and nyomtatva = 'Y'"
                                           : "szam >= 300 and szam < 1200",
                               false, false);
        EXPECT_EQ(walk(), expected(onlyPrinted)) << "only printed " << onlyPrinted;
        EXPECT_EQ(cursor.GetRecordCount(), static_cast<Int64>(expected(onlyPrinted).size()));
        // Walked again because the count may have left state behind that the next walk uses; the
        // rows must not differ.
        EXPECT_EQ(walk(), expected(onlyPrinted)) << "only printed " << onlyPrinted << ", after the count";
        cursor.DeactivateFilters();
    }

    // A walk of the view that is under way when another cursor changes rows ahead of it.
    cursor.ActivateFilters("szam >= 300 and szam < 1200 and nyomtatva = 'Y'", false, false);
    std::vector<Integer> seen = walk(10);
    ASSERT_EQ(seen.size(), 10u);
    // Turns a number into its row; the numbers are unique, so the first match is the right one.
    const auto rowOf = [&](Integer szam) {
        return static_cast<Integer>(std::find(number.begin(), number.end(), szam) - number.begin());
    };
    const Integer current = rowOf(seen.back());
    // Edits one row through the other cursor, which has no filter or index set, so its record
    // numbers are the insert order and row + 1 finds the row. The arrays are updated after Post
    // succeeds, which keeps expected in line with the file.
    const auto change = [&](Integer row, bool nowPrinted, Integer nowNumber) {
        other.SetRecNo(row + 1);
        ASSERT_EQ(other.GetRecordBuffer(grmCurrent), grrOK);
        ASSERT_EQ(other.GetInt("szam"), number[row]);
        other.InternalEdit();
        other.SetText("nyomtatva", nowPrinted ? "Y" : "");
        other.SetInt("szam", nowNumber);
        ASSERT_TRUE(other.Post(false));
        printed[row] = nowPrinted;
        number[row] = nowNumber;
    };
    // The next rows of the view, which the walk may have found already, leave it by either
    // condition, and a row near the end joins it.
    Integer changed = 0;
    for (Integer row = current + 1; row < total && changed < 3; ++row)
        if (number[row] >= 300 && number[row] < 1200 && printed[row]) {
            // The first and third rows stay printed but move to 5000 + row, outside the range; the
            // second keeps its number and loses its Y. Adding row keeps the new numbers distinct.
            change(row, changed != 1, changed == 1 ? number[row] : 5000 + row);
            ++changed;
        }
    // Searches from the end for an unprinted row within the range and gives it a Y. It must lie
    // behind the current row, or the walk could not meet it.
    for (Integer row = total - 1; row > current; --row)
        if (number[row] >= 300 && number[row] < 1200 && !printed[row]) {
            change(row, true, number[row]);
            break;
        }
    ASSERT_EQ(changed, 3);
    // Resumes after the tenth row. The changes all lie beyond it, so the ten rows already seen
    // stay valid and the whole list must equal the final state: 300 - 3 + 1 = 298 rows.
    while (cursor.Next())
        seen.push_back(cursor.GetInt("szam"));
    EXPECT_EQ(seen, expected(true));
    EXPECT_EQ(cursor.GetRecordCount(), static_cast<Int64>(expected(true).size()));
}
