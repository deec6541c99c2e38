// The files a maintenance copy may write: a compaction or repair into a named file never writes the
// database's own file (however the name is spelled), and replaces an existing file only while no
// other process or session has it open; a copy that replaces the database keeps a second session of
// this process out, as it keeps other processes out.

#include "Componentstestutil.h"

#include <chrono>
#include <thread>
#include <unistd.h>

#include "Childprocess.h"
#include "Mrvexcept.h"

namespace {

constexpr Integer Rows = 300;

class MaintenanceTargetTest : public ComponentsTest {
protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        Db->Open();
        FillOrders("orders_db", Rows);
        Db->Close();
    }
    std::string File() const { return Dir.Path("orders.mrv"); }
    void FillOrders(const AnsiString &databaseName, Integer rows) {
        auto table = MakeOrders(databaseName);
        table->CreateTable();
        table->Open();
        for (Integer i = 1; i <= rows; ++i)
            AppendOrder(*table, "Kovács", "N", i);
        table->Close();
    }
};

// The copy into a named file: a compaction, or a repair with its log.
using TNamedCopy = std::function<void(TMRVDatabase &, const AnsiString &)>;
const std::pair<const char *, TNamedCopy> NamedCopies[] = {
    {"compaction", [](TMRVDatabase &db, const AnsiString &name) { db.CompactDatabase(name); }},
    {"repair",
     [](TMRVDatabase &db, const AnsiString &name) {
         AnsiString log;
         db.RepairDatabase(name, log);
     }},
};

} // namespace

// The database's own file under other spellings (as it stands, through "." and "..", a hard link, a
// symbolic link): refused before anything is written, the file kept byte for byte.
TEST_F(MaintenanceTargetTest, ACopyOntoTheDatabasesOwnFileIsRefusedHoweverItIsSpelled) {
    const std::string folder = std::filesystem::path(File()).parent_path().string();
    const std::string folderName = std::filesystem::path(folder).filename().string();
    ASSERT_EQ(::link(File().c_str(), Dir.Path("hard.mrv").c_str()), 0);
    std::filesystem::create_symlink(File(), Dir.Path("soft.mrv"));
    const std::string before = ReadAll(File());
    for (const auto &[operation, copy] : NamedCopies)
        for (const std::string &name : {File(), folder + "/./orders.mrv", folder + "/../" + folderName + "/orders.mrv",
                                        Dir.Path("hard.mrv"), Dir.Path("soft.mrv")}) {
            SCOPED_TRACE(std::string(operation) + " into " + name);
            EXPECT_EQ(ErrorCodeOf([&] { copy(*Db, name); }), 30456);
            EXPECT_EQ(ReadAll(File()), before);
        }
    EXPECT_EQ(OrdersIn(File()), Rows);
}

// Another database that a second session of this process has open: refused, and that session goes on
// writing its file; once nobody has it open, the copy replaces it whole.
TEST_F(MaintenanceTargetTest, AnotherDatabaseInUseByASecondSessionIsNotReplaced) {
    const std::string target = Dir.Path("target.mrv");
    auto other = MakeDatabase("target_db", target);
    other->Open();
    FillOrders("target_db", 7);
    for (const auto &[operation, copy] : NamedCopies) {
        SCOPED_TRACE(operation);
        EXPECT_EQ(ErrorCodeOf([&] { copy(*Db, target); }), 30456);
        auto table = MakeOrders("target_db");
        table->Open();
        AppendOrder(*table, "Szabó", "N", 1000);
        table->Close();
    }
    other->Close();
    EXPECT_EQ(OrdersIn(target), 9);
    for (const auto &[operation, copy] : NamedCopies) {
        SCOPED_TRACE(operation);
        copy(*Db, target);
        EXPECT_EQ(OrdersIn(target), Rows);
    }
    for (const auto &entry : std::filesystem::directory_iterator(Dir.Path("")))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

// Another database that a second process has open and keeps inserting into: refused, and every row
// that process was told it added is in its file.
TEST_F(MaintenanceTargetTest, AnotherDatabaseInUseByASecondProcessIsNotReplaced) {
    const std::string target = Dir.Path("target.mrv");
    {
        auto other = MakeDatabase("target_db", target);
        other->Open();
        FillOrders("target_db", 0);
        other->Close();
    }
    const std::string ready = Dir.Path("ready"), done = Dir.Path("done");
    const pid_t writer = StartChildTests("MaintenanceTargetChild.InsertsUntilTold",
                                         {{"IVELDA_TARGET_FILE", target},
                                          {"IVELDA_TARGET_READY", ready},
                                          {"IVELDA_TARGET_DONE", done}});
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!std::filesystem::exists(ready) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(std::filesystem::exists(ready));
    for (const auto &[operation, copy] : NamedCopies) {
        SCOPED_TRACE(operation);
        EXPECT_EQ(ErrorCodeOf([&] { copy(*Db, target); }), 30456);
    }
    WriteAll(done, "");
    EXPECT_EQ(WaitForChildTests(writer), 0) << "the writer lost a row it was told it added";
}

// The second process of the test above (and of the maintenance campaign): inserts rows, says it is at
// work, goes on inserting until it is told to stop, and finds every row it added in the file.
TEST(MaintenanceTargetChild, InsertsUntilTold) {
    const char *file = std::getenv("IVELDA_TARGET_FILE");
    if (file == nullptr)
        GTEST_SKIP() << "runs only as the second process of the maintenance target tests";
    MRVComponentsStartup();
    TMRVDatabase db;
    db.SetDatabaseName("writer_db");
    db.SetDatabaseFileName(file);
    db.MultiUser = true;
    db.SilentMode = true;
    db.Open();
    TMRVTable table;
    table.SetDatabaseName("writer_db");
    table.SetTableName("orders");
    table.Open();
    // Its rows are told by their numbers: others may add rows beside it.
    const char *baseText = std::getenv("IVELDA_TARGET_BASE");
    const Integer base = baseText ? std::atoi(baseText) : 1000000;
    Integer added = 0;
    const auto add = [&] {
        table.Append();
        table.FieldByName("sorszam")->SetAsInteger(base + added++);
        table.Post();
    };
    for (Integer i = 0; i < 20; ++i)
        add();
    WriteAll(std::getenv("IVELDA_TARGET_READY"), "");
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!std::filesystem::exists(std::getenv("IVELDA_TARGET_DONE")) && std::chrono::steady_clock::now() < giveUp)
        add();
    table.Close();
    db.Close();
    db.Open();
    table.Open();
    Integer found = 0;
    for (table.First(); !table.Eof(); table.Next()) {
        const Integer n = table.FieldByName("sorszam")->AsInteger();
        found += n >= base && n < base + added;
    }
    EXPECT_EQ(found, added);
    table.Close();
    db.Close();
}

// A compaction, password change or settings change while a second session of this process has the
// database open single-user: refused (it would otherwise join that session and replace the file under
// it), and what that session writes afterwards is in the file.
TEST_F(MaintenanceTargetTest, AReplacingCopyIsRefusedWhileASecondSessionHasTheDatabaseOpen) {
    const std::pair<const char *, std::function<void()>> operations[] = {
        {"compaction", [&] { Db->CompactDatabase(); }},
        {"password change", [&] { Db->ChangePassword("titok"); }},
        {"settings change",
         [&] {
             AnsiString log;
             Db->ChangeDatabaseSettings(log, false, "", TMRVCryptoAlgorithm(0), 2048, 8, 10);
         }},
    };
    auto second = MakeDatabase("second_db", File(), false);
    second->Open();
    Integer rows = Rows;
    for (const auto &[operation, run] : operations) {
        SCOPED_TRACE(operation);
        EXPECT_EQ(ErrorCodeOf(run), 10462);
        auto table = MakeOrders("second_db");
        table->Open();
        AppendOrder(*table, "Szabó", "N", ++rows);
        table->Close();
    }
    second->Close();
    EXPECT_EQ(OrdersIn(File()), rows);
    for (const auto &entry : std::filesystem::directory_iterator(Dir.Path("")))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    // Alone, each runs.
    for (const auto &[operation, run] : operations) {
        SCOPED_TRACE(operation);
        EXPECT_NO_THROW(run());
    }
    EXPECT_EQ(OrdersIn(File()), rows);
}
