// Database data (sessions, table lookup, commit and rollback, release through the database list)
// and the record-buffer routines between records and dataset field buffers.
#include <cstring>
#include <thread>

#include "Baseenginetestutil.h"
#include "Classes.h"
#include "Mrvtypesroutines.h"

namespace {

class DatabaseTest : public BaseEngineTest {};

// Takes the owner's part in the release test: Owned holds the sole unique_ptr to the data, and the
// two vectors log addresses. After Release those addresses point to a destroyed object, so they
// may be compared but not dereferenced.
class TRecordingList : public TMRVDatabaseDataList {
public:
    void Remove(TMRVDatabaseData *data) override { Removed.push_back(data); }
    // The pointer is logged before Owned.reset(), because Remove then runs inside this call, from
    // the destructor of the data.
    void Release(TMRVDatabaseData *data) override {
        Released.push_back(data);
        Owned.reset(); // destroys data, which calls Remove
    }
    std::unique_ptr<TMRVDatabaseData> Owned;
    std::vector<TMRVDatabaseData *> Removed, Released;
};

} // namespace

TEST_F(DatabaseTest, TablesFoundIgnoringCaseAndListed) {
    TMRVFieldDefs fields;
    AddField(fields, "A", aftInteger);
    CreateAndOpen(fields, nullptr, nullptr, "Partner");
    TTestCursor *probe = NewCursor("PARTNER");
    EXPECT_EQ(Database.FindTableData(probe), Database.Tables[0].get());
    // Must hand back the existing entry. The count of 1 checked below shows that neither lookup
    // added a second table under the other spelling.
    EXPECT_EQ(Database.FindOrCreateTableData(probe), Database.Tables[0].get());
    TStringList list;
    Database.GetTablesList(list);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0], "Partner");
    EXPECT_TRUE(Database.TableExists("partner"));
    EXPECT_FALSE(Database.TableExists("Other"));
    EXPECT_EQ(Session.SessionID, 0);
}

TEST_F(DatabaseTest, RollbackReachesEveryTableWithoutPageManager) {
    TMRVFieldDefs fields;
    AddField(fields, "A", aftInteger);
    CreateAndOpen(fields, nullptr, nullptr, "T1");
    TMRVFieldDefs fields2;
    AddField(fields2, "A", aftInteger);
    CreateAndOpen(fields2, nullptr, nullptr, "T2");
    Database.Commit(0, false); // no page manager: nothing to apply
    Database.Rollback(0);
    for (const auto &table : Database.Tables)
        EXPECT_EQ(static_cast<TTestTableData *>(table.get())->Rollbacks, 1);
}

TEST_F(DatabaseTest, RollbackRefusedWhenChangesCannotBeUndone) {
    TMRVFieldDefs fields;
    AddField(fields, "A", aftInteger);
    CreateAndOpen(fields, nullptr, nullptr, "T1");
    TMRVFieldDefs fields2;
    AddField(fields2, "A", aftInteger);
    CreateAndOpen(fields2, nullptr, nullptr, "T2");
    // The refusing table is the second one on purpose: a loop that checked and rolled back table
    // by table would already have rolled back T1 when it met T2.
    static_cast<TTestTableData *>(Database.Tables[1].get())->NoUndo = true;
    EXPECT_MRV_ERROR(Database.Rollback(0), 20300);
    // Refused before any table was rolled back.
    EXPECT_EQ(static_cast<TTestTableData *>(Database.Tables[0].get())->Rollbacks, 0);
}

// Two locks need two unlocks: the depth goes 2, 1, 0, and the other thread can enter only at 0.
TEST_F(DatabaseTest, LockIsReentrantAndExcludesOtherThreads) {
    Database.Lock();
    Database.Lock();
    // A plain bool is enough: the other thread writes it under the database lock, and this thread
    // reads it while holding that lock or after join.
    bool entered = false;
    std::thread other([&] {
        Database.Lock();
        entered = true;
        Database.Unlock();
    });
    Database.Unlock();
    EXPECT_FALSE(entered); // still held once by this thread
    Database.Unlock();
    other.join();
    EXPECT_TRUE(entered);
}

TEST(DatabaseDataList, ReleasedOnlyWithoutSessions) {
    TRecordingList list;
    SetMRVDatabaseDataList(&list);
    list.Owned = std::make_unique<TTestDatabaseData>();
    TMRVDatabaseData *data = list.Owned.get();
    TTestSession session;
    data->ConnectSession(&session);
    EXPECT_FALSE(data->FreeIfNoSessionsConnected());
    data->DisconnectSession(&session);
    // With the last session gone, this call runs Release, which destroys the data, so data dangles
    // from here on.
    EXPECT_TRUE(data->FreeIfNoSessionsConnected());
    EXPECT_EQ(list.Released, (std::vector<TMRVDatabaseData *>{data}));
    EXPECT_EQ(list.Removed, (std::vector<TMRVDatabaseData *>{data}));
    // The list is a local object, so the global pointer to it must be cleared before it goes out
    // of scope.
    SetMRVDatabaseDataList(nullptr);
}

TEST(FieldBuffers, ConversionsByFieldType) {
    TMRVFieldDefs fields;
    AddField(fields, "S8", aftShortint);
    AddField(fields, "U32", aftTolvanor);
    AddField(fields, "SG", aftSingle);
    AddField(fields, "EX", aftExtended);
    AddField(fields, "TXT", aftString, 5);
    AddField(fields, "W", aftWideString, 3);
    AddField(fields, "B", aftBlob);
    AddField(fields, "I", aftInteger);
    fields.RecalcFieldOffsets();
    std::vector<Byte> record(static_cast<std::size_t>(fields.GetMemoryRecordBufferSize()), 0);
    // Sets null flags in the first byte, so a true answer from GetFieldData below also shows that
    // SetFieldData cleared the flag. Field 6 is never stored, which is why its flag is cleared by
    // hand later.
    std::memset(record.data(), 255, 1);
    Byte *r = record.data();

    // The dataset side uses a Smallint for a field of one byte. Reading back must extend the sign:
    // the stored byte 251 has to return as -5.
    const Smallint s8 = -5;
    SetFieldData(0, fields, &s8, r);
    EXPECT_EQ(static_cast<Shortint>(r[fields.GetFieldDef(0)->MemoryOffset]), -5);
    Smallint s8Back = 0;
    EXPECT_TRUE(GetFieldData(0, fields, &s8Back, r));
    EXPECT_EQ(s8Back, -5);

    // The dataset side is an Int64 because 4294967295 does not fit a signed 32-bit integer;
    // extending the sign on the way back would give -1.
    const Int64 u32 = 4294967295LL;
    SetFieldData(1, fields, &u32, r);
    Int64 u32Back = 0;
    EXPECT_TRUE(GetFieldData(1, fields, &u32Back, r));
    EXPECT_EQ(u32Back, 4294967295LL);

    for (Integer fieldNo : {2, 3}) {
        // 1.5 is exact in single, double and extended precision, so the round trip can be compared
        // without a tolerance.
        const double value = 1.5;
        SetFieldData(fieldNo, fields, &value, r);
        double back = 0;
        EXPECT_TRUE(GetFieldData(fieldNo, fields, &back, r));
        EXPECT_EQ(back, 1.5);
    }
    EXPECT_EQ(fields.GetFieldDef(3)->MemorySize, 10);

    // Empty texts are stored as null; a null field answers false and copies nothing.
    char text[6] = "";
    SetFieldData(4, fields, text, r);
    EXPECT_TRUE(CheckNullFlag(4, r));
    // Filled beforehand so that a write to the buffer of a null field would show.
    char out[6] = "zzzzz";
    EXPECT_FALSE(GetFieldData(4, fields, out, r));
    EXPECT_STREQ(out, "zzzzz");
    const char16_t wide[4] = {0, 0, 0, 0};
    SetFieldData(5, fields, wide, r);
    EXPECT_TRUE(CheckNullFlag(5, r));
    std::strcpy(text, "abc");
    SetFieldData(4, fields, text, r);
    EXPECT_FALSE(CheckNullFlag(4, r));
    EXPECT_TRUE(GetFieldData(4, fields, nullptr, r)); // a null test only
    EXPECT_TRUE(GetFieldData(4, fields, out, r));
    EXPECT_STREQ(out, "abc");

    // BLOB fields are not copied; a nil source sets null.
    SetNullFlag(false, 6, r);
    Byte blob[10] = {1, 2, 3};
    EXPECT_TRUE(GetFieldData(6, fields, blob, r));
    EXPECT_EQ(blob[0], 1);
    SetFieldData(7, fields, nullptr, r);
    EXPECT_TRUE(CheckNullFlag(7, r));

    Integer dummy = 0;
    // Valid field numbers here are 0 to 7. 8 is the first one past the end and -1 lies before the
    // start; the reader and the writer raise different codes.
    EXPECT_MRV_ERROR(GetFieldData(8, fields, &dummy, r), 10000);
    EXPECT_MRV_ERROR(SetFieldData(-1, fields, &dummy, r), 10004);
}

TEST(FieldBuffers, CompareRecordBuffersWholeBytes) {
    const Byte a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 5};
    // The size counts bytes: 3 stops before the differing last byte, 4 includes it.
    EXPECT_TRUE(CompareRecordBuffers(a, b, 3));
    EXPECT_FALSE(CompareRecordBuffers(a, b, 4));
    EXPECT_MRV_ERROR(CompareRecordBuffers(nullptr, b, 4), 10122);
    EXPECT_MRV_ERROR(CompareRecordBuffers(a, nullptr, 4), 10123);
}
