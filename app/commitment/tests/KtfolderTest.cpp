// KT-02 and KT-03 over a data folder that cannot be written: a name added to a list says so in the
// one Hungarian message and keeps what was typed, the windows always close, and files the user may
// not write are still shown.
#include <functional>
#include <unistd.h>

#include "Cp1250.h"
#include "Dataset.h"
#include "Ktfixture.h"
#include "Scriptedboxes.h"
#include "Shelldatabase.h"
#include "Unit3.h"
#include "Unit8.h"
#include "Unit9.h"
#include "Unwritablefolder.h"
#include "Vcl.h"
#include "Withoutsuperuser.h"

namespace {

struct TRefusedListEntry {
    const char *Name;
    std::function<TKtModificationForm *()> Window;
    std::function<TDataSet *()> List;
    std::function<TComboBox *()> Box;
    std::function<void()> Add;
};

// The engine's write failure is injected, as folder rights do not bind the superuser the tests may
// run as.
TEST_F(KtTest, AnUnwritableDataFolderStopsListEntriesPlainlyAndNeverKeepsAWindowOpen) {
    const std::vector<TRefusedListEntry> cases = {
        {"KT-02 organisation", [] { return Form8; }, [] { return Form8->Organisations; },
         [] { return Form8->szervnev; }, [] { Form8->szervujClick(nullptr); }},
        {"KT-02 social organisation", [] { return Form8; }, [] { return Form8->SocialOrganisations; },
         [] { return Form8->szervmegnev; }, [] { Form8->szervmegnevujClick(nullptr); }},
        {"KT-03 organisation", [] { return Form9; }, [] { return Form9->Organisations; },
         [] { return Form9->szervnev; }, [] { Form9->szervujClick(nullptr); }},
    };
    TUnwritableDataFolder unwritable;
    TScriptedBoxes boxes;
    for (const TRefusedListEntry &entry : cases) {
        SCOPED_TRACE(entry.Name);
        TKtModificationForm *window = entry.Window();
        if (!window->Visible())
            window->Show();
        TDataSet *list = entry.List();
        entry.Box()->SetText("Új Szervezet"_a);
        ExpectSaveRefused(*list, boxes, entry.Add);
        EXPECT_TRUE(list->IsEmpty());
        EXPECT_EQ(entry.Box()->Text(), "Új Szervezet"_a) << "nothing typed is lost";
    }
    for (TKtModificationForm *window :
         {static_cast<TKtModificationForm *>(Form8), static_cast<TKtModificationForm *>(Form9)}) {
        SCOPED_TRACE(window->Caption());
        ExpectClosesWithoutItsSettings(*window, boxes);
    }
}

// For real, as a user without write rights (under the superuser, as the user nobody in a child process): each
// window's files are read-only, the window still shows its documents and list, a name added to the
// list says so plainly, and the window closes.
TEST_F(KtTest, ReadOnlyKtFilesAreShownAndAListEntrySaysWhyItCannot) {
    RunWithoutSuperuser([&] {
        struct {
            TKtModificationForm *Window;
            std::initializer_list<const char *> Files;
        } windows[] = {{Form8, {"KT02.mrv", "KT02Szerv.mrv", "KT02TSzerv.mrv"}},
                       {Form9, {"KT03.mrv", "KT03Szerv.mrv"}}};
        for (const auto &[window, files] : windows) {
            SCOPED_TRACE(window->Caption());
            TScriptedBoxes boxes;
            window->Show();
            AddStored(*window, {{"bsorszam", "1"}});
            AddStored(*window->Organisations, {{"szervnev", "Meglévő Hivatal"_a}});
            window->Close();
            TReadOnlyDataFiles readOnly(files);
            window->Show();
            EXPECT_EQ(Rows(*window->Documents).size(), 1u);
            EXPECT_EQ(window->szervnev->Items().Count(), 1);
            window->szervnev->SetText("Új Hivatal"_a);
            boxes.Expect(IDOK);
            window->szervujClick(nullptr);
            ASSERT_EQ(boxes.Shown().size(), 1u);
            EXPECT_NE(boxes.Shown()[0].Text.find("nem írható"_a), AnsiString::npos) << boxes.Shown()[0].Text;
            EXPECT_EQ(Rows(*window->Organisations).size(), 1u);
            EXPECT_EQ(window->szervnev->Text(), "Új Hivatal"_a);
            window->Close();
            EXPECT_FALSE(window->Visible());
        }
    });
}

} // namespace
