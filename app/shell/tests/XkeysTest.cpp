// The foreign order typed and saved with real keys on a real X screen (a virtual one of the test's
// own): a loaded order of 555 with its words, 321 typed over its figures, then saved with Ctrl+M or
// through the window's close asked for as Alt+F4 asks on a desktop, without the amount box ever
// being left. The stored row carries the words of 321.
#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Dbgrids.h"
#include "Flagscope.h"
#include "Scriptedboxes.h"
#include "Stdctrls.h"
#include "Unit4.h"
#include "Vcl.h"
#include "Virtualscreen.h"
#include "Windowtesting.h"
#include "Xkeys.h"

namespace {

const bool OnVirtualScreen = (RunTestsOnVirtualScreen(), true);

// Saves one complete order of 555 with its words, then loads it and selects it, as a click does.
void LoadStoredOrderOf555() {
    Form4->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form4->Widget()));
    Form4->sorszam->SetText("17");
    Form4->ugyintezo->SetText("Kiss Anna 1234-567");
    Form4->megbizoszamlaszam->SetText("12-12345678-12345678-12345678");
    Form4->megbizonev->SetText("Teszt Kft");
    Form4->kedvszamlaszam->SetText("DE89370400440532013000");
    Form4->kedvnev->SetText("Beneficiary GmbH, Berlin");
    Form4->kedvbanknev->SetText("Commerzbank AG");
    Form4->swiftkod->SetText("COBADEFF");
    Form4->kozlendo->SetText("Rechnung 2014-01");
    Form4->ktgszamlaszam->SetText("11111111-22222222-33333333");
    Form4->szdevizanem->SetText("EUR");
    Form4->mdevizanem->SetText("EUR");
    Form4->osszegsz->SetText("555");
    Form4->osszegb->SetText("ÖTSZÁZÖTVENÖT"_a);
    Form4->udevizanem->SetText("EUR");
    Form4->ktgmod->SetText("SHA: osztott");
    Form4->hely->SetText("Budapest");
    Form4->valutanap->SetDate(EncodeDate(2014, 2, 2));
    Form4->datum->SetDate(EncodeDate(2014, 1, 31));
    Form4->mentesClick(nullptr);
    ASSERT_TRUE(Form4->Orders->Locate("sorszam", Variant("17"), {})); // loads it
    Form4->DBGrid1->SelectedRows().SetCurrentRowSelected(true);
    ASSERT_EQ(Form4->osszegb->Text(), "ÖTSZÁZÖTVENÖT"_a);
}

AnsiString StoredField(const char *field) {
    TFlagScope quiet(Form4->loadOnScroll, false);
    Form4->Orders->First();
    return Form4->Orders->FieldByName(field)->AsString();
}

} // namespace

TEST(XKeys, AForeignOrderSavedWithoutLeavingTheAmountBoxStoresTheWordsOfItsFigures) {
    struct TCase {
        const char *Name;
        std::vector<int> Answers; // the questions the save asks
        std::function<bool()> Save;
        bool Closes;
    };
    const TCase cases[] = {
        {"Ctrl+M", {IDYES}, [] { return PressKeys("m", true); }, false},
        {"the window's close (Alt+F4), Igen, Igen",
         {IDYES, IDYES},
         [] { return AskToClose(Form4->Widget()); },
         true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TWindowTestRun run("xkeys-words");
        TScriptedBoxes boxes;
        LoadStoredOrderOf555();
        auto *memo = static_cast<QPlainTextEdit *>(Form4->osszegsz->Widget());
        QApplication::setActiveWindow(Form4->Widget());
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form4->Widget()));
        Form4->osszegsz->SetFocus();
        memo->selectAll();
        ASSERT_TRUE(PressKeys("321"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Form4->osszegsz->Text() == "321"; }, 10000));
        ASSERT_EQ(QApplication::focusWidget(), memo) << "the box was not left";
        const std::size_t asked = boxes.Shown().size();
        for (int answer : c.Answers)
            boxes.Expect(answer);
        ASSERT_TRUE(c.Save());
        ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.Shown().size() == asked + c.Answers.size(); }, 10000));
        EXPECT_EQ(Form4->Visible(), !c.Closes);
        if (!Form4->Visible())
            Form4->Show(); // opens the orders again
        EXPECT_EQ(StoredField("osszegsz"), "321");
        EXPECT_EQ(StoredField("osszegb"), "HÁROMSZÁZHUSZONEGY"_a);
        if (Form4->Visible())
            Form4->Close();
    }
}
