// Long operations without progress handlers go through the installed wait dialog: its text, its
// progress, its Abort; silent databases and temporary tables show none.

#include "Componentstestutil.h"

#include <fstream>
#include <iterator>

namespace {

// A wait dialog that records what the engine asks of it and presses Abort on request.
struct TRecordingDialogs {
    struct TState {
        std::vector<AnsiString> Messages;
        std::vector<Integer> Positions;
        Integer Closed = 0;
        Integer AbortAtPosition = -1;
    };
    class TDialog : public TMRVWaitDialog {
    public:
        explicit TDialog(TState *state) : FState(state) {}
        void Show(const AnsiString &message) override { FState->Messages.push_back(message); }
        void SetPosition(Integer percent) override {
            FState->Positions.push_back(percent);
            FAborted = FState->AbortAtPosition >= 0 && percent >= FState->AbortAtPosition;
        }
        void ProcessMessages() override {}
        bool Aborted() const override { return FAborted; }
        void Close() override { ++FState->Closed; }

    private:
        TState *FState;
        bool FAborted = false;
    };

    TRecordingDialogs() {
        SetMRVWaitDialog([this] { return std::make_unique<TDialog>(&State); });
    }
    ~TRecordingDialogs() { SetMRVWaitDialog(nullptr); }
    TState State;
};

} // namespace

TEST_F(ComponentsTest, CompactionShowsTheWaitDialogAndItsAbortStopsIt) {
    Db->Open();
    for (const char *name : {"a", "b", "c"}) {
        auto table = MakeOrders("orders_db", name);
        table->CreateTable();
        table->Open();
        AppendOrder(*table, "Kovács", "N", 1);
    }
    Db->Close();
    const std::string before = ReadAll(Dir.Path("orders.mrv"));
    TRecordingDialogs dialogs;
    dialogs.State.AbortAtPosition = 40;
    EXPECT_FALSE(Db->CompactDatabase());
    EXPECT_EQ(dialogs.State.Messages, std::vector<AnsiString>{"Compacting Database..."});
    EXPECT_EQ(dialogs.State.Closed, 1);
    EXPECT_EQ(ReadAll(Dir.Path("orders.mrv")), before);

    dialogs.State = {};
    EXPECT_TRUE(Db->CompactDatabase());
    EXPECT_EQ(dialogs.State.Positions.front(), 0);
    EXPECT_EQ(dialogs.State.Positions.back(), 100);

    dialogs.State = {};
    Db->SilentMode = true; // silent: no dialog at all
    EXPECT_TRUE(Db->CompactDatabase());
    EXPECT_TRUE(dialogs.State.Messages.empty());
    Db->SilentMode = false;

    // A table copy shows its own text.
    dialogs.State = {};
    auto table = MakeOrders("orders_db", "a");
    table->CopyTable("a2");
    EXPECT_EQ(dialogs.State.Messages, std::vector<AnsiString>{"Copy Table..."});
    EXPECT_EQ(dialogs.State.Closed, 1);
}
