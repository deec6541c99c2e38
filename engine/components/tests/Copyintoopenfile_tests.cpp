// A table copied into a database file that this process already holds open, in either mode: the
// copy's own database component takes the mode the file is open in.

#include "Componentstestutil.h"

#include "Mrvexcept.h"

namespace {
class CopyIntoOpenFile : public ComponentsTest {};

// The message of the exception Call raises; empty when it raises none.
AnsiString MessageOf(const std::function<void()> &call) {
    try {
        call();
    } catch (const Exception &e) {
        return e.Message();
    }
    return AnsiString();
}
} // namespace

TEST_F(CopyIntoOpenFile, TakesTheModeTheFileIsOpenIn) {
    int round = 0;
    for (const bool sourceMultiUser : {false, true}) {
        for (const bool destinationMultiUser : {false, true}) {
            SCOPED_TRACE(std::to_string(sourceMultiUser) + std::to_string(destinationMultiUser));
            const std::string source = Dir.Path("source" + std::to_string(round) + ".mrv");
            const std::string destination = Dir.Path("destination" + std::to_string(round++) + ".mrv");
            for (const std::string &file : {source, destination})
                MakeDatabase("make_db", file);
            auto sourceDb = OpenDatabase("source_db", source, sourceMultiUser);
            auto destinationDb = OpenDatabase("destination_db", destination, destinationMultiUser);
            TMRVTable items;
            items.SetDatabaseName("source_db");
            items.SetTableName("items");
            items.AdvFieldDefs.Add("n", aftInteger);
            items.CreateTable();
            items.Open();
            for (Integer n = 0; n < 3; ++n) {
                items.Append();
                items.FieldByName("n")->SetAsInteger(n);
                items.Post();
            }
            items.Close();
            EXPECT_EQ(MessageOf([&] { items.CopyTable("copy", destination, ""); }), "");
            TMRVTable copy;
            copy.SetDatabaseName("destination_db");
            copy.SetTableName("copy");
            copy.Open();
            EXPECT_EQ(copy.RecordCount(), 3);
        }
    }
}

// The refusal to open a file in both modes names them as they are.
TEST_F(CopyIntoOpenFile, BothModesAreRefusedInPlainWords) {
    const std::string file = Dir.Path("both.mrv");
    MakeDatabase("make_db", file);
    auto single = OpenDatabase("single_db", file, false);
    EXPECT_EQ(
        MessageOf([&] { OpenDatabase("multi_db", file, true); }),
        "Cannot open database in multi-user and single-user mode at the same time - Native error: 20235");
}
