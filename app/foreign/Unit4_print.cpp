// TForm4's print command: the full-page order through the shell's cell-grid printer, one page per
// selected stored row ("Kijelölteket") or one page of the editor's contents.
#include "Dataset.h"
#include "Flagscope.h"
#include "Foreignprint.h"
#include "Heldfiles.h"
#include "Heldwindow.h"
#include "Printdialog.h"
#include "Shellfilters.h"
#include "Unit4.h"
#include "Vcl.h"

void TForm4::nyomtatClick(TObject *) {
    // The editor's page carries the words of its figures, however the box was left or not.
    if (!CheckBox1->Checked() && !SettleAmountWordsOrSay())
        return;
    TCellGridPrinter::THooks hooks;
    hooks.TextLayer = [](TCellGridPrinter &printer) { DrawForeignTextLayer(printer); };
    hooks.Content = [this](TCellGridPrinter &printer, bool storedRow) {
        DrawForeignValues(printer, storedRow ? StoredValues() : ScreenValues());
    };
    hooks.Frames = [this](TCellGridPrinter &printer) {
        if (CheckBox2->Checked())
            DrawForeignFrames(printer);
    };
    hooks.FreshenRows = [this] { return FreshenSelectedRows(HeldOrders()); };
    hooks.MarkRows = [this] { return !HeldByOtherCopy(*DBMegbizas); };
    TCellGridPrinter printer(ForeignOrderLayout(), hooks);
    bool printed = false;
    {
        // The page takes the stored texts as they are: a row the editor could not show prints too.
        TFlagScope quiet(loadOnScroll, false);
        printed = printer.Run(CheckBox1->Checked(), CheckBox3->Checked(), DBGrid1, Orders, *PrintDialog1);
    }
    if (printed && CheckBox1->Checked())
        LoadCurrentRow(); // the editor shows the last printed row when it can
}

TForeignOrderValues TForm4::StoredValues() {
    auto field = [this](const char *name) { return Orders->FieldByName(name)->AsString(); };
    TForeignOrderValues v;
    v.sorszam = field("sorszam");
    v.szdevizanem = field("szdevizanem");
    v.igazolas = field("igazolas");
    v.faxszam = field("faxszam");
    v.kedvszamlaszam = field("kedvszamlaszam");
    v.kedvnev = field("kedvnev");
    v.mdevizanem = field("mdevizanem");
    v.kedvbanknev = field("kedvbanknev");
    v.udevizanem = field("udevizanem");
    v.swiftkod = field("swiftkod");
    v.fizetesmod = field("fizetesmod");
    v.kozlendo = field("kozlendo");
    v.ktgmod = field("ktgmod");
    v.valutanap = field("valutanap");
    v.ktgszamlaszam = field("ktgszamlaszam");
    v.datum = field("datum");
    v.osszegsz = field("osszegsz");
    v.megbizoszamlaszam = field("megbizoszamlaszam");
    v.megbizonev = field("megbizonev");
    v.hely = field("hely");
    v.ugyintezo = field("ugyintezo");
    v.osszegb = field("osszegb");
    return v;
}

TForeignOrderValues TForm4::ScreenValues() {
    TForeignOrderValues v;
    v.sorszam = sorszam->Text();
    v.szdevizanem = szdevizanem->Text();
    v.igazolas = AnsiString(1, igazolas->Checked() ? '1' : '0');
    v.faxszam = faxszam->Text();
    v.printFax = igazolas->Checked();
    v.kedvszamlaszam = kedvszamlaszam->Text();
    v.kedvnev = kedvnev->Text();
    v.mdevizanem = mdevizanem->Text();
    v.kedvbanknev = kedvbanknev->Text();
    v.udevizanem = udevizanem->Text();
    v.swiftkod = swiftkod->Text();
    v.fizetesmod = fizetesmod->Text();
    v.kozlendo = kozlendo->Text();
    v.ktgmod = ktgmod->Text();
    v.valutanap = StoredDateText(valutanap->Date());
    v.ktgszamlaszam = ktgszamlaszam->Text();
    v.datum = StoredDateText(datum->Date());
    v.osszegsz = osszegsz->Text();
    v.megbizoszamlaszam = megbizoszamlaszam->Text();
    v.megbizonev = megbizonev->Text();
    v.hely = hely->Text();
    v.ugyintezo = ugyintezo->Text();
    v.osszegb = osszegb->Text();
    return v;
}
