// The foreign-currency order window and its list editor over a data folder that cannot be written:
// every save says so in the one Hungarian message and keeps what was typed, the order window always
// closes, and files the user may not write are still shown.
#include <functional>
#include <unistd.h>

#include "Cp1250.h"
#include "Dataset.h"
#include "Foreignfixture.h"
#include "Scriptedboxes.h"
#include "Shelldatabase.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "Unwritablefolder.h"
#include "Vcl.h"
#include "Withoutsuperuser.h"

namespace {

void ShowListEditor(const char *mode) {
    if (Form5->Visible())
        Form5->Close();
    Form5->listMode = mode;
    Form5->Show();
}

// The engine's write failure is injected, as folder rights do not bind the superuser the tests may
// run as.
TEST_F(ForeignTest, AnUnwritableDataFolderStopsEverySavePlainlyAndNeverKeepsTheWindowOpen) {
    const std::vector<TRefusedSave> cases = {
        {"order", [] { return Form4->Orders; },
         [] {
             FillEditor(*Form4, "Megőrzött Kft"_a);
             Form4->mentesClick(nullptr);
         },
         [] { return Form4->megbizonev->Text(); }, "Megőrzött Kft"_a},
        {"clerk", [] { return Form4->Clerks; },
         [] {
             Form4->ugyintezo->SetText("Új Ügyintéző"_a);
             Form4->ugyintezoujClick(nullptr);
         },
         [] { return Form4->ugyintezo->Text(); }, "Új Ügyintéző"_a},
        {"bank", [] { return Form4->Banks; },
         [] {
             Form4->kedvbanknev->SetText("Új Bank"_a);
             Form4->kbankujClick(nullptr);
         },
         [] { return Form4->kedvbanknev->Text(); }, "Új Bank"_a},
        {"payer list", [] { return Form4->Payers; },
         [] {
             ShowListEditor("dmegbizo");
             Form5->nev->SetText("Új fizető"_a);
             Form5->mentesClick(nullptr);
         },
         [] { return Form5->nev->Text(); }, "Új fizető"_a},
        {"beneficiary list", [] { return Form4->Beneficiaries; },
         [] {
             ShowListEditor("dkedvezmenyezett");
             Form5->nev->SetText("Új kedvezményezett"_a);
             Form5->mentesClick(nullptr);
         },
         [] { return Form5->nev->Text(); }, "Új kedvezményezett"_a},
    };
    TUnwritableDataFolder unwritable;
    TScriptedBoxes boxes;
    Form4->Show();
    for (const TRefusedSave &save : cases) {
        SCOPED_TRACE(save.Name);
        TDataSet *table = save.Table();
        ExpectSaveRefused(*table, boxes, save.TypeAndSave);
        EXPECT_TRUE(table->IsEmpty());
        EXPECT_EQ(save.Typed(), save.Expected) << "nothing typed is lost";
    }
    Form5->Close();
    ExpectClosesWithoutItsSettings(*Form4, boxes);
}

// For real, as a user without write rights (under the superuser, as the user nobody in a child process): the
// five files are read-only, the windows still show their rows and lists, saves say so plainly, and the
// windows close.
TEST_F(ForeignTest, ReadOnlyForeignFilesAreShownAndASaveSaysWhyItCannot) {
    RunWithoutSuperuser([&] {
        TScriptedBoxes boxes;
        Form4->Show();
        SaveOrders({"Meglévő Kft"});
        AppendRow(*Form4->Payers, {{"nev", "Meglévő fizető"_a}});
        AppendRow(*Form4->Clerks, {{"nev", "Meglévő ügyintéző"_a}});
        Form4->Close();
        TReadOnlyDataFiles readOnly(
            {"deviza.mrv", "dmegbizo.mrv", "dkedvezmenyezett.mrv", "dugyintezo.mrv", "dbanklist.mrv"});
        Form4->Show();
        EXPECT_EQ(Rows(*Form4->Orders).size(), 1u);
        EXPECT_EQ(Form4->ugyintezo->Items().Count(), 1);
        FillEditor(*Form4, "Új Kft"_a);
        boxes.Expect(IDOK);
        Form4->mentesClick(nullptr);
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_NE(boxes.Shown()[0].Text.find("nem írható"_a), AnsiString::npos) << boxes.Shown()[0].Text;
        EXPECT_EQ(Rows(*Form4->Orders).size(), 1u);
        EXPECT_EQ(Form4->megbizonev->Text(), "Új Kft"_a);

        ShowListEditor("dmegbizo");
        EXPECT_EQ(Rows(*Form4->Payers).size(), 1u);
        Form5->nev->SetText("Új fizető"_a);
        boxes.Expect(IDOK);
        Form5->mentesClick(nullptr);
        ASSERT_EQ(boxes.Shown().size(), 2u);
        EXPECT_EQ(boxes.Shown()[1].Text, boxes.Shown()[0].Text);
        EXPECT_EQ(Rows(*Form4->Payers).size(), 1u);
        Form5->Close();
        boxes.Expect(IDNO); // the order that could not be saved is dropped
        Form4->Close();
        EXPECT_FALSE(Form4->Visible());
    });
}

} // namespace
