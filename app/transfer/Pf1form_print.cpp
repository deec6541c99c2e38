// PF1 printing of the transfer-order window: the print options (paper mode, turn, offsets), the
// print texts from a stored row or the editor, and the print run. Stored rows are flagged printed
// only once the job has ended successfully.
#include <memory>
#include <vector>

#include "Ansistrings.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Editorrows.h"
#include "Formatsettings.h"
#include "Heldfiles.h"
#include "Heldwindow.h"
#include "Numtext.h"
#include "Pf1form.h"
#include "Pf1print.h"
#include "Unit3.h"
#include "Vcl.h"

namespace {

// Prints transfer orders, taken either from the editor or from the selected rows of Orders.
// nyomtatClick sets printMode, then has MakeTexts build an order's texts, drawForm paint them into
// a bitmap, and the printer canvas stretch that bitmap into the rectangles SetUpPf1Page answered.
// MakeTexts and drawForm read printMode, so it has to be set before they run. loadOnScroll is off
// while the run moves through Orders and gets its former value back on success and on an exception
// alike.
AnsiString Text(TDataSet *table, const char *field) {
    return table->FieldByName(field)->AsString();
}

} // namespace

// Turn and offsets have no effect with two forms per page: nyomtatClick uses 0, 0 and unturned in
// that mode whatever the boxes hold.
void TPf1Form::A4Click(TObject *) {
    for (TControl *control : std::initializer_list<TControl *>{PF1allo, X, Xfel, Xle, Y, Yfel, Yle})
        control->SetEnabled(false);
}

void TPf1Form::PF1Click(TObject *) {
    for (TControl *control : std::initializer_list<TControl *>{PF1allo, X, Xfel, Xle, Y, Yfel, Yle})
        control->SetEnabled(true);
}

void TPf1Form::StepOffset(TMaskEdit *box, int step) {
    // Counts from 0 when the box holds no whole number, so a step up from an empty box gives 1 and
    // a step down gives -1.
    box->SetText(IntToStr(Pf1OffsetValue(box->Text()) + step));
}

// Blanks inside the text go too, so "1 2" becomes "12"; what is still no whole number empties the
// box, which later counts as offset 0.
void TPf1Form::CleanOffset(TMaskEdit *box) {
    AnsiString text = StringReplace(box->Text(), " ", "", rfReplaceAll);
    Integer value = 0;
    box->SetText(TryStrToInt(text, value) ? text : AnsiString());
}

void TPf1Form::XfelClick(TObject *) {
    StepOffset(X, 1);
}

void TPf1Form::XleClick(TObject *) {
    StepOffset(X, -1);
}

void TPf1Form::YfelClick(TObject *) {
    StepOffset(Y, 1);
}

void TPf1Form::YleClick(TObject *) {
    StepOffset(Y, -1);
}

void TPf1Form::XExit(TObject *) {
    CleanOffset(X);
}

void TPf1Form::YExit(TObject *) {
    CleanOffset(Y);
}

// Reads the row Orders stands on, so the caller positions the table first. The two flags are true
// only for exactly "X", the value a ticked box is stored as in the templates too.
TPf1Order TPf1Form::StoredOrder() {
    TPf1Order order;
    order.Viber = Text(Orders, "viber") == "X";
    order.Jel = Text(Orders, "jel") == "X";
    order.PayerAccount = Text(Orders, "megbizoszamlaszam");
    order.BeneficiaryAccount = Text(Orders, "jogosultszamlaszam");
    order.Amount = Text(Orders, "osszeg");
    order.DebitDate = Text(Orders, "terhelesinap");
    order.PayerName = Text(Orders, "megbizonev");
    order.BeneficiaryName = Text(Orders, "jogosultnev");
    order.Receipt = Text(Orders, "bizonylat");
    order.Line1 = Text(Orders, "kozlemeny1");
    order.Line2 = Text(Orders, "kozlemeny2");
    order.OrderDate = Text(Orders, "megbizaskelte");
    return order;
}

TPf1Order TPf1Form::EditorOrder() {
    TPf1Order order;
    order.Viber = viber->Checked();
    order.Jel = jel->Checked();
    order.PayerAccount = megbizoszamlaszam->Text();
    order.BeneficiaryAccount = jogosultszamlaszam->Text();
    order.Amount = osszeg->Text();
    // An empty date box gives an empty text instead of a formatted date; in the grid its eight
    // cells then stay blank.
    order.DebitDate = terhelesinap->Empty() ? AnsiString() : DateToStr(terhelesinap->Date());
    order.PayerName = megbizonev->Text();
    order.BeneficiaryName = jogosultnev->Text();
    order.Receipt = bizonylat->Text();
    order.Line1 = kozlemeny1->Text();
    order.Line2 = kozlemeny2->Text();
    order.OrderDate = megbizaskelte->Empty() ? AnsiString() : DateToStr(megbizaskelte->Date());
    return order;
}

TPf1Texts TPf1Form::MakeTexts(bool fromTable) {
    // Left empty while the switch is off; BuildPf1Texts tests for that and prints blanks in place
    // of a code.
    TControlCodeFunction code;
    if (Form3->controlCodeOn)
        code = [](const AnsiString &text) {
            // makeControlCode rewrites its argument, so it works on a copy and the caller's text
            // stays as it was.
            AnsiString result = text;
            Form3->makeControlCode(result);
            return result;
        };
    return BuildPf1Texts(fromTable ? StoredOrder() : EditorOrder(), printMode, code);
}

// Moves Orders to the row and leaves it there, so a caller that must not reload the editor
// switches loadOnScroll off beforehand.
void TPf1Form::MarkPrinted(const TBookmark &row) {
    // A file another running copy holds takes no mark: the print was made, the row stays unmarked.
    if (HeldByOtherCopy(*OrdersDatabase))
        return;
    Orders->GotoBookmark(row);
    Orders->Edit();
    try {
        Orders->FieldByName("nyomtatva")->SetAsString("Y");
        Orders->Post();
    } catch (...) {
        // Ends the edit state before the exception goes on, so the table is not left with a
        // half-made change.
        Orders->Cancel();
        throw;
    }
}

// Hands out the three texts of one order. With fromTable the current row is also flagged printed,
// and only after its texts were built, so a failure in building them leaves no mark.
void TPf1Form::buildPrintTexts(AnsiString &gridText, AnsiString &topLine, AnsiString &bottomLine,
                               bool fromTable) {
    TPf1Texts texts = MakeTexts(fromTable);
    gridText = texts.gridText;
    topLine = texts.topLine;
    bottomLine = texts.bottomLine;
    if (fromTable) {
        const bool load = loadOnScroll;
        loadOnScroll = false;
        try {
            MarkPrinted(Orders->GetBookmark());
        } catch (...) {
            loadOnScroll = load;
            throw;
        }
        loadOnScroll = load;
    }
}

void TPf1Form::drawForm(TBitmap &picture, const AnsiString &gridText, const AnsiString &topLine,
                        const AnsiString &bottomLine) {
    DrawPf1Picture(picture, TPf1Texts{gridText, topLine, bottomLine}, printMode, Form3->dataFontName,
                   FPolicy.OldData ? Form3->footerOldData : Form3->footerCurrent);
}

void TPf1Form::nyomtatClick(TObject *) {
    const bool selected = CheckBox3->Checked();
    LeaveFocusedBox(*this); // the offsets and the editor's page as leaving the box makes them
    // Only the editor's content is checked for required fields; selected rows are printed as
    // stored. Any result other than 0 ends the run before a job exists.
    if (!selected && Form3->checkRequired(FPolicy.CheckKind) != 0)
        return;
    if (FPolicy.OldData)
        Form3->warnOldForm();
    // Stays empty when the editor is printed, so the marking loop at the end then does nothing.
    std::vector<TBookmark> rows;
    if (selected) {
        // Rows of a file another running copy changed are read afresh: a selected row that copy
        // changed or deleted meanwhile is not printed (another row may stand where a deleted one was).
        if (!FreshenSelectedRows(HeldOrders()))
            return;
        for (Integer i = 0; i < DBGrid1->SelectedRows().Count(); ++i)
            rows.push_back(DBGrid1->SelectedRows()[i]);
        if (rows.empty()) {
            MessageBox("Nincs kijelölt sor!"_a, "Figyelmeztetés"_a, MB_OK | MB_TASKMODAL);
            return;
        }
    }
    if (!PrintDialog1->Execute())
        return;
    if (selected && !FreshenSelectedRows(HeldOrders()))
        return; // changed while the dialog was open

    const int copies = CheckBox1->Checked() ? 2 : 1;
    const int documents = selected ? static_cast<int>(rows.size()) : 1;
    // Counts forms, not sheets: 2 copies of 3 rows are 6 forms, which take 3 sheets with two per
    // page and 6 sheets in the other modes.
    const int pages = copies * documents;
    printMode = A4->Checked() ? pf1ModeA4Two : PF1A4->Checked() ? pf1ModeA4 : pf1ModeA6;
    const bool turned = printMode != pf1ModeA4Two && PF1allo->Checked();
    const int offsetX = printMode == pf1ModeA4Two ? 0 : Pf1OffsetValue(X->Text());
    const int offsetY = printMode == pf1ModeA4Two ? 0 : Pf1OffsetValue(Y->Text());
    TPrinter *printer = Printer();
    // The orientation has to be set before BeginDoc, because SetUpPf1Page reads the sheet's
    // measures from the device of the running job.
    printer->SetOrientation(Pf1Landscape(printMode, turned) ? poLandscape : poPortrait);

    // The editor is not reloaded while the run moves through the selected rows.
    const bool load = loadOnScroll;
    loadOnScroll = false;
    std::unique_ptr<TBitmap> picture;
    try {
        printer->BeginDoc();
        TCanvas &canvas = *printer->Canvas();
        TPf1PageLayout layout = SetUpPf1Page(canvas, printMode, turned, offsetX, offsetY);
        for (int i = 0; i < pages; ++i) {
            // A picture is made once per order and reused for its second copy. With 2 copies,
            // forms 0 and 1 show rows[0], forms 2 and 3 rows[1]; with 1 copy each form has its own
            // row. The editor gives at most two forms, so its picture is made only at i = 0.
            if (selected ? i % copies == 0 : i % 2 == 0) {
                if (selected)
                    Orders->GotoBookmark(rows[static_cast<size_t>(i / copies)]);
                TPf1Texts texts = MakeTexts(selected);
                picture = std::make_unique<TBitmap>();
                drawForm(*picture, texts.gridText, texts.topLine, texts.bottomLine);
            }
            bool last = i == pages - 1;
            if (printMode == pf1ModeA4Two) {
                canvas.StretchDraw(i % 2 == 0 ? layout.CopyA : layout.CopyB, picture.get());
                // The sheet changes after its second form, and never after the last one, which
                // would feed out an empty sheet. Three single forms go to A and B of the first
                // sheet and A of the second.
                if (i % 2 == 1 && !last)
                    printer->NewPage();
            } else {
                canvas.StretchDraw(layout.CopyA, picture.get());
                if (!last)
                    printer->NewPage();
            }
        }
        EndPf1Page(canvas, layout);
        printer->EndDoc();
    } catch (...) {
        // BeginDoc itself may have failed, so the job is aborted only if one is running. Leaving
        // here also skips the marking below.
        if (printer->Printing())
            printer->Abort();
        loadOnScroll = load;
        throw;
    }
    // Only a job that ended well marks its rows printed.
    try {
        // A failure at one row stops the loop: rows before it keep their mark, later ones stay
        // unmarked although they were printed.
        for (const TBookmark &row : rows)
            MarkPrinted(row);
    } catch (...) {
        loadOnScroll = load;
        throw;
    }
    loadOnScroll = load;
}
