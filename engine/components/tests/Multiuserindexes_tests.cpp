// An index another process would drop while this one has the table open stays: the open keeps the
// drop out, and once the table is closed the drop goes through and this process follows the stored
// definitions at its next open, so the file stays whole (its stored record count is its rows). An index this
// process builds on a table it held open while another process changed it lists the rows as they stand when
// the build begins. The second process is this test program run again with only the child selected.

#include "Componentstestutil.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "Childprocess.h"
#include "Mrvexcept.h"

// The second process, on the table "orders" of MRV_ORDERS_FILE: drops the index named by
// MRV_ORDERS_DROP_INDEX, or appends the orders MRV_ORDERS_ADD_FIRST .. MRV_ORDERS_ADD_FIRST + 4.
class MultiUserOrdersChanger : public ComponentsTest {};
TEST_F(MultiUserOrdersChanger, ChangesTheSharedOrders) {
    const char *file = std::getenv("MRV_ORDERS_FILE");
    const char *dropIndex = std::getenv("MRV_ORDERS_DROP_INDEX");
    const char *addFirst = std::getenv("MRV_ORDERS_ADD_FIRST");
    if (file == nullptr || (dropIndex == nullptr && addFirst == nullptr))
        GTEST_SKIP() << "runs only as the second process of the multi-user index tests";
    auto db = OpenDatabase("shared_db", file, true);
    TMRVTable table;
    table.SetDatabaseName("shared_db");
    table.SetTableName("orders");
    if (dropIndex != nullptr) {
        table.DeleteIndex(dropIndex);
    } else {
        table.Open();
        for (Integer i = std::atoi(addFirst); i < std::atoi(addFirst) + 5; ++i)
            AppendOrder(table, "Sor " + AnsiString(std::to_string(i).c_str()), "N", i);
        table.Close();
    }
    db->Close();
}

TEST_F(ComponentsTest, AnIndexBuiltOnATableAnotherProcessChangedListsEveryRow) {
    const std::string file = Dir.Path("shared.mrv");
    MakeDatabase("creator", file).reset();
    auto db = OpenDatabase("shared_db", file, true);
    auto builder = MakeOrders("shared_db");
    builder->CreateTable();
    const auto addInOtherProcess = [&](Integer first) {
        return RunChildTests("MultiUserOrdersChanger.ChangesTheSharedOrders",
                             {{"MRV_ORDERS_FILE", file}, {"MRV_ORDERS_ADD_FIRST", std::to_string(first)}});
    };
    // Opened empty, then filled by the other process; then opened with rows, and given more.
    builder->Open();
    ASSERT_EQ(addInOtherProcess(1), 0);
    builder->AddIndex("by_sorszam", "sorszam");
    ASSERT_EQ(addInOtherProcess(6), 0);
    builder->AddIndex("by_nev", "nev");
    const std::vector<Integer> all{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (const char *index : {"by_sorszam", "by_nev"}) {
        builder->SetIndexName(index);
        EXPECT_EQ(SortedSorszams(*builder), all) << index;
    }
    // A delete of every row takes each one's entries from both indexes.
    builder->SetIndexName("");
    while (!builder->IsEmpty())
        builder->Delete();
    builder->Close();
    db->Close();
    auto check = OpenDatabase("check_db", file, true);
    TMRVTable table;
    table.SetDatabaseName("check_db");
    table.SetTableName("orders");
    EXPECT_EQ(table.ValidateAndRepairMostUpdatedAndRecordPageIndex(), "");
    check->Close();
}

TEST_F(ComponentsTest, AnIndexAnotherProcessWouldDropStaysWhileTheTableIsOpen) {
    const std::string file = Dir.Path("shared.mrv");
    MakeDatabase("creator", file).reset();
    auto db = OpenDatabase("shared_db", file, true);
    auto sorted = MakeOrders("shared_db");
    sorted->CreateTable();
    sorted->AddIndex("by_nev", "nev");
    sorted->AddIndex("by_sorszam", "sorszam");
    sorted->SetIndexName("by_sorszam");
    sorted->Open();
    TMRVTable writer;
    writer.SetDatabaseName("shared_db");
    writer.SetTableName("orders");
    writer.Open();
    for (Integer i = 1; i <= 3; ++i)
        AppendOrder(writer, "Rendelés", "N", i);
    const auto dropInOtherProcess = [&](const char *index) {
        return RunChildTests("MultiUserOrdersChanger.ChangesTheSharedOrders",
                             {{"MRV_ORDERS_FILE", file}, {"MRV_ORDERS_DROP_INDEX", index}});
    };

    // The open table keeps the drop out (the child fails with the refusal): posts, deletes and the
    // cursor's reads go on through both indexes.
    EXPECT_NE(dropInOtherProcess("by_nev"), 0);
    AppendOrder(writer, "Negyedik", "N", 4);
    writer.First();
    writer.Delete(); // sorszam 1
    EXPECT_EQ(SortedSorszams(writer), (std::vector<Integer>{2, 3, 4}));
    EXPECT_EQ(writer.RecordCount(), 3);
    EXPECT_TRUE(sorted->FindKey({Variant(Integer(4))}));
    EXPECT_EQ(SortedSorszams(*sorted), (std::vector<Integer>{2, 3, 4}));
    sorted->Close();
    writer.Close();

    // Closed, the table lets the drop through; this process follows it at its next open.
    ASSERT_EQ(dropInOtherProcess("by_sorszam"), 0);
    writer.Open();
    AppendOrder(writer, "Ötödik", "N", 5);
    EXPECT_EQ(SortedSorszams(writer), (std::vector<Integer>{2, 3, 4, 5}));
    writer.Close();
    db->Close();

    // Another connection finds the rows, a count that matches them and only the index that stayed.
    auto check = OpenDatabase("check_db", file, true);
    TMRVTable table;
    table.SetDatabaseName("check_db");
    table.SetTableName("orders");
    table.Open();
    EXPECT_EQ(table.RecordCount(), 4);
    EXPECT_EQ(SortedSorszams(table), (std::vector<Integer>{2, 3, 4, 5}));
    table.UpdateIndexDefs();
    EXPECT_EQ(table.IndexDefs().Count(), 1);
    table.SetIndexName("by_nev");
    EXPECT_EQ(SortedSorszams(table), (std::vector<Integer>{2, 3, 4, 5}));
    table.Close();
    EXPECT_EQ(table.ValidateAndRepairMostUpdatedAndRecordPageIndex(), "");
    check->Close();
}
