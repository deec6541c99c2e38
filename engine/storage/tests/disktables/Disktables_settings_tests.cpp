// Settings that a file cannot store are refused when they are given, never cut or overflowed: page
// sizes and pages per extent, names longer than the catalogue keeps, field and record sizes, BLOB
// compression settings.
#include "Disktablestestutil.h"

#include <functional>

#include "Errorcodeof.h"
#include "Mrvcompression_types.h"

namespace {

// Adds nothing to the base fixture: each test makes its own database file, one of them before the
// file exists.
class SettingsTest : public DiskTableTest {};

} // namespace

TEST_F(SettingsTest, PageSizeAndPagesPerExtentOutsideTheirRanges) {
    const struct {
        Cardinal pageSize, pagesPerExtent;
        // A 65536 is added to an ordinary value in two rows, so a cut to 16 bits would turn 65536
        // + 4096 into 4096 and 65536 + 8 into 8, and pass unnoticed. The last row expects 0, where
        // the others expect an error code.
        Integer code;
    } cases[] = {
        {100, 8, 30513}, {65536 + 4096, 8, 30513}, {4096, 0, 30514}, {4096, 65536 + 8, 30514}, {512, 1, 0},
    };
    for (const auto &c : cases) {
        auto data = NewDatabase("p.mrv", false);
        // Both settings have to be assigned before CreateDatabase, which is the call that must
        // refuse them.
        data->PageSize = c.pageSize;
        data->PagesPerExtent = c.pagesPerExtent;
        EXPECT_EQ(ErrorCodeOf([&] { data->CreateDatabase(); }), c.code) << c.pageSize << " " << c.pagesPerExtent;
    }
}

TEST_F(SettingsTest, NamesLongerThanTheCatalogueKeeps) {
    auto data = NewDatabase("n.mrv");
    TDiskTestSession session(data.get());
    session.SetConnected(true);
    TMRVFieldDefs fields;
    AddTextField(fields, "nev", 10);
    // Both names are all T, so tooLong cut by one character would equal longest. That is why the
    // test looks for longest right after the refusal, before creating it.
    const AnsiString longest(255, 'T'), tooLong(256, 'T');
    EXPECT_EQ(ErrorCodeOf([&] { CreateTestTable(session, tooLong, fields); }), 30510);
    EXPECT_FALSE(session.TableExists(tooLong));
    EXPECT_FALSE(session.TableExists(longest)) << "nothing was stored under a cut name";
    CreateTestTable(session, longest, fields);
    EXPECT_TRUE(session.TableExists(longest));

    TDiskTestCursor cursor(&session, longest);
    cursor.Open();
    TMRVIndexDef index;
    index.Name = AnsiString(256, 'I');
    index.SetColumnCount(1);
    index.GetIndexColumn(0)->FieldName = "nev";
    EXPECT_EQ(ErrorCodeOf([&] { cursor.AddIndex(index); }), 30512);
    // The refused definition must not stay behind in the open cursor's list either.
    EXPECT_EQ(cursor.IndexDefs.GetCount(), 0);
    cursor.CloseTable();
}

TEST_F(SettingsTest, FieldAndBlobSettingsThatCannotBeStored) {
    auto data = NewDatabase("f.mrv");
    TDiskTestSession session(data.get());
    session.SetConnected(true);
    TMRVFieldDefs huge;
    // This size is refused while the field is being defined, before any table is involved.
    EXPECT_EQ(ErrorCodeOf([&] { AddTextField(huge, "a", 0xFFFFFFF0u); }), 30517);
    const struct {
        std::function<void(TMRVFieldDefs &)> define;
        Integer code;
    } cases[] = {
        {[](TMRVFieldDefs &f) {
             // Each field must be accepted by itself, because define runs outside ErrorCodeOf. The
             // error has to come from CreateTestTable, which sees the three together.
             for (const char *name : {"a", "b", "c"})
                 AddTextField(f, name, 0x1FFFFFF0u);
         },
         30518},
        {[](TMRVFieldDefs &f) { AddBlobField(f, "b", 7, 0); }, 30507},
        {[](TMRVFieldDefs &f) { AddBlobField(f, "b", acaZLIB, 12); }, 30508},
        {[](TMRVFieldDefs &f) {
             AddBlobField(f, "b", acaZLIB, 1);
             // AddBlobField is given no block size here, so the value is overwritten in the
             // finished definition; 0 and the largest 32-bit value must give the same code.
             f.GetFieldDef(0)->BLOBBlockSize = 0;
         },
         30509},
        {[](TMRVFieldDefs &f) {
             AddBlobField(f, "b", acaZLIB, 1);
             f.GetFieldDef(0)->BLOBBlockSize = 0xFFFFFFFFu;
         },
         30509},
    };
    for (const auto &c : cases) {
        TMRVFieldDefs fields;
        c.define(fields);
        EXPECT_EQ(ErrorCodeOf([&] { CreateTestTable(session, "T", fields); }), c.code);
        // All cases use the name T, so a table left by one refusal would also disturb the next
        // case.
        EXPECT_FALSE(session.TableExists("T"));
    }
}
