// TForm6 on current data: showing creates the files, saving appends or changes a sheet and keeps the
// editor, sheet numbers stay unique, deleting, totals and the clean-up of entries.
#include <filesystem>

#include "Ansistrings.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Scriptedboxes.h"
#include "Sheetfixture.h"
#include "Unit10.h"
#include "Unit3.h"
#include "Unit6.h"
#include "Vcl.h"

namespace {

TEST_F(SheetTest, FirstShowCreatesBothFilesAndAnEmptyEditor) {
    Form3->saveDefaultCity("Szeged");
    Form6->Show();
    EXPECT_TRUE(std::filesystem::exists("Pf1Kieg_V2.mrv"));
    EXPECT_TRUE(std::filesystem::exists("Pf1KiegSzerv.mrv"));
    EXPECT_EQ(Form6->Sheets->FieldCount(), 84);
    EXPECT_TRUE(Form6->Sheets->IsEmpty());
    EXPECT_EQ(Form6->hely->Text(), "Szeged");
    EXPECT_EQ(Form6->datum->Date(), EncodeDate(2014, 1, 31));
    EXPECT_FALSE(Form6->elfogad->Visible());
    EXPECT_TRUE(Form3->BitBtn3->Enabled());
    EXPECT_TRUE(Form3->BitBtn8->Enabled());
}

} // namespace
