// Every kind of printed page draws only texts that its Windows-1250 text can give: a label literal
// that skipped the text conversion prints its UTF-8 bytes as two Windows-1250 characters each
// ("Á" as "Ă" and an undefined byte), which the recording of each page shows.
#include <QApplication>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "Cp1250.h"
#include "Datetime.h"
#include "Ktmodificationform.h"
#include "Pdftextlayer.h"
#include "Pf1form.h"
#include "Printers.h"
#include "Scriptedboxes.h"
#include "Sheetform.h"
#include "Unit1.h"
#include "Unit11.h"
#include "Unit12.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit6.h"
#include "Unit7.h"
#include "Unit8.h"
#include "Unit9.h"
#include "Vcl.h"
#include "Windowtesting.h"

namespace {

// Whether a printed text can have come from Windows-1250 text: every byte is a character of the code
// page, and no two bytes read as one UTF-8 encoded character (a lead byte, then a continuation
// byte; the Hungarian letters of the code page are never continuation bytes).
bool FromWindows1250(const AnsiString &text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const char16_t ch = rtl_cp1250::ByteToUnicode(byte);
        if (byte >= 0x80 && (ch < 0xA0 || ch == 0xFFFD))
            return false;
        if (byte >= 0xC2 && byte <= 0xF4 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0xBF)
                return false;
        }
    }
    return true;
}

// The texts of a page, those drawn one character per cell joined line by line, so a literal split
// into cells is judged whole.
std::vector<AnsiString> PageTexts(const std::vector<TCanvasOp> &page) {
    std::vector<AnsiString> texts;
    AnsiString line;
    Integer lineY = 0;
    for (const TCanvasOp &op : page) {
        if (op.Kind != TCanvasOpKind::TextOut && op.Kind != TCanvasOpKind::TextRect)
            continue;
        texts.push_back(op.Text);
        if (op.Text.size() == 1 && !line.empty() && op.From.y == lineY) {
            line += op.Text;
            continue;
        }
        if (line.size() > 1)
            texts.push_back(line);
        line = op.Text;
        lineY = op.From.y;
    }
    if (line.size() > 1)
        texts.push_back(line);
    return texts;
}

void ExpectWindows1250Page(const char *kind, const std::vector<TCanvasOp> &page, const AnsiString &label) {
    SCOPED_TRACE(kind);
    std::vector<AnsiString> texts = PageTexts(page);
    ASSERT_GT(texts.size(), 10u) << "the page was drawn";
    bool labelFound = label.empty();
    for (const AnsiString &text : texts) {
        EXPECT_TRUE(FromWindows1250(text)) << "'" << AnsiToUtf8(text) << "'";
        labelFound = labelFound || text == label;
    }
    EXPECT_TRUE(labelFound) << "the label '" << AnsiToUtf8(label) << "' is printed whole";
}

// Prints the window's editor contents with its text layer, into the PDF file when one is named; the
// version-1.0 windows warn first.
template <class W>
const std::vector<TCanvasOp> &PrintEditor(W &window, bool oldData, const AnsiString &pdf = "") {
    TScriptedBoxes boxes;
    TScriptedPrintDialog dialog;
    if (oldData)
        boxes.Expect(IDOK);
    dialog.ExpectPrint(pdf);
    window.CheckBox1->SetChecked(false);
    window.CheckBox3->SetChecked(true);
    window.nyomtatClick(nullptr);
    EXPECT_EQ(Printer()->Pages().size(), 1u);
    static const std::vector<TCanvasOp> none;
    return Printer()->Pages().empty() ? none : Printer()->Pages().front();
}

template <class W> void FillReference(W &window) {
    window.bsorszam->SetText("1");
    window.szervnev->SetText("Győri Általános Iskola"_a);
    window.szervszamlaszam->SetText("12345678-87654321-11112222");
    window.hivatkozasiszam->SetText("12");
    window.ev->SetText("13");
}

template <class W> void FillSheet(W &window) {
    window.bsorszam->SetText("00000001");
    window.szervnev->SetText("Győri Általános Iskola"_a);
    window.szervszamlaszam->SetText("12345678-87654321-11112222");
    window.uosszeg[0]->SetText("1234.5");
}

void FillOrder(TPf1Form &order) {
    order.megbizaskelte->SetDate(EncodeDate(2014, 1, 31));
    order.megbizonev->SetText("Győri Általános Iskola"_a);
    order.megbizoszamlaszam->SetText("11111111-22222222-33333333");
    order.jogosultnev->SetText("Kedvezményezett Kft"_a);
    order.jogosultszamlaszam->SetText("44444444-55555555-        ");
    order.osszeg->SetText("1234.5");
    order.kozlemeny1->SetText("számla 12"_a);
}

std::vector<TCanvasOp> Pf1Picture(TPf1Form &order) {
    AnsiString grid, top, bottom;
    order.buildPrintTexts(grid, top, bottom, false);
    TBitmap picture;
    order.drawForm(picture, grid, top, bottom);
    return picture.Canvas()->Ops();
}

} // namespace

TEST(PrintedTexts, EveryPageKindPrintsOnlyWhatItsWindows1250TextCanGive) {
    TWindowTestRun run("printed-texts");
    ASSERT_FALSE(FromWindows1250("AZ UTALÁS DEVIZANEME")) << "the check sees a literal left in UTF-8";
    ASSERT_TRUE(FromWindows1250("AZ UTALÁS DEVIZANEME ő Ű €"_a));

    Form1->Show();
    FillOrder(*Form1);
    ExpectWindows1250Page("PF1", Pf1Picture(*Form1), "Ivelda programmal nyomtatva. (2.0)");
    Form11->Show();
    FillOrder(*Form11);
    ExpectWindows1250Page("PF1 of version 1.0", Pf1Picture(*Form11), "");

    Form6->Show();
    FillSheet(*Form6);
    ExpectWindows1250Page("supplementary sheet", PrintEditor(*Form6, false), "");
    Form12->Show();
    FillSheet(*Form12);
    ExpectWindows1250Page("supplementary sheet of version 1.0", PrintEditor(*Form12, true), "");

    Form4->Show();
    Form4->sorszam->SetText("7");
    Form4->megbizoszamlaszam->SetText("11111111-22222222-33333333");
    Form4->megbizonev->SetText("Győri Általános Iskola"_a);
    Form4->kedvszamlaszam->SetText("DE1234");
    Form4->kedvnev->SetText("Müller GmbH"_a);
    for (TEdit *currency : {Form4->szdevizanem, Form4->mdevizanem})
        currency->SetText("EUR");
    Form4->udevizanem->SetText("EUR");
    Form4->ktgmod->SetText("SHA: osztott"_a);
    Form4->osszegsz->SetText("1234.5");
    ExpectWindows1250Page("foreign-currency order", PrintEditor(*Form4, false), "AZ UTALÁS DEVIZANEME"_a);

    Form7->Show();
    Form7->bsorszam->SetText("1");
    Form7->szervnev->SetText("Győri Általános Iskola"_a);
    Form7->szervszamlaszam->SetText("12345678-87654321-11112222");
    Form7->szerzodesszam->SetText("SZ-1");
    Form7->targy->SetText("Irodaszer és bútor"_a);
    Form7->osszege->SetText("1500");
    Form7->osszegossz->SetText("1500");
    ExpectWindows1250Page("KT-01", PrintEditor(*Form7, true), "");

    Form8->Show();
    FillReference(*Form8);
    Form8->eosszeg->SetText("1500");
    ExpectWindows1250Page("KT-02", PrintEditor(*Form8, true), "");
    Form9->Show();
    FillReference(*Form9);
    ExpectWindows1250Page("KT-03", PrintEditor(*Form9, true), "");
}

namespace {

// The page printed last, as a PDF: every text at its place in the text layer, and the given texts in
// this order in pdftotext's reading-order layout (blanks aside, as one character per cell shows them).
void ExpectPdfTextLayer(const char *kind, const std::string &pdf, const std::vector<const char *> &inOrder) {
    SCOPED_TRACE(kind);
    ASSERT_TRUE(std::filesystem::exists(pdf));
    EXPECT_EQ(MissingPdfTexts(pdf, Printer()->Pages(), Printer()->Canvas()->Device()),
              std::vector<std::string>{});
    const QString layout = ReadPdfLayout(pdf);
    QString compact = layout;
    compact.remove(QRegularExpression(QStringLiteral("\\s")));
    qsizetype at = 0;
    for (const char *text : inOrder) {
        const qsizetype found = compact.indexOf(QString::fromUtf8(text).remove(QLatin1Char(' ')), at);
        EXPECT_GE(found, 0) << "'" << text << "' after what came before it, in\n" << layout.toStdString();
        at = found >= 0 ? found : at;
    }
}

} // namespace

// Every kind of printed page, printed to a PDF, carries its texts as text: a clerk can search and copy
// the names, numbers and amounts, which stand at the places the page shows them and in reading order.
TEST(PrintedTexts, EveryPageKindsPdfCarriesItsTextsAtTheirPlaces) {
    TWindowTestRun run("pdf-texts");
    const std::string dir = std::filesystem::current_path().string();
    auto pdfOf = [&dir](const char *name) { return dir + "/" + name + ".pdf"; };

    Form1->Show();
    FillOrder(*Form1);
    Form1->terhelesinap->SetDate(EncodeDate(2014, 2, 3));
    Form1->bizonylat->SetText("000001");
    Form1->PF1A4->SetChecked(true);
    {
        TScriptedPrintDialog dialog;
        dialog.ExpectPrint(pdfOf("pf1"));
        Form1->CheckBox3->SetChecked(false);
        Form1->nyomtatClick(nullptr);
    }
    ExpectPdfTextLayer("PF1", pdfOf("pf1"),
                       {"2014.01.31. Harvonda", "GYŐRI ÁLTALÁNOS ISKOLA", "11111111 22222222 33333333",
                        "KEDVEZMÉNYEZETT KFT", "1234.5", "44444444 55555555", "SZÁMLA 12",
                        "Ivelda programmal nyomtatva. (2.0)"});

    Form6->Show();
    FillSheet(*Form6);
    PrintEditor(*Form6, false, pdfOf("sheet"));
    ExpectPdfTextLayer(
        "supplementary sheet", pdfOf("sheet"),
        {"002", "GYŐRI ÁLTALÁNOS ISKOLA", "12345678", "1234.5", "Ivelda programmal nyomtatva. (2.0)"});
    Form12->Show();
    FillSheet(*Form12);
    PrintEditor(*Form12, true, pdfOf("sheet1"));
    ExpectPdfTextLayer("supplementary sheet of version 1.0", pdfOf("sheet1"),
                       {"002", "GYŐRI ÁLTALÁNOS ISKOLA", "1234.5"});

    Form4->Show();
    Form4->sorszam->SetText("7");
    Form4->megbizoszamlaszam->SetText("11111111-22222222-33333333");
    Form4->megbizonev->SetText("Győri Általános Iskola"_a);
    Form4->kedvszamlaszam->SetText("DE1234");
    Form4->kedvnev->SetText("Müller GmbH"_a);
    for (TEdit *currency : {Form4->szdevizanem, Form4->mdevizanem})
        currency->SetText("EUR");
    Form4->udevizanem->SetText("EUR");
    Form4->ktgmod->SetText("SHA: osztott"_a);
    Form4->osszegsz->SetText("1234.5");
    PrintEditor(*Form4, false, pdfOf("foreign"));
    ExpectPdfTextLayer("foreign-currency order", pdfOf("foreign"),
                       {"001", "DEVIZA-ÁTUTALÁSI MEGBÍZÁS", "7", "GYŐRI ÁLTALÁNOS ISKOLA", "DE1234",
                        "MÜLLER GMBH", "1234.5", "Ivelda programmal nyomtatva. (2.0)"});

    Form7->Show();
    Form7->bsorszam->SetText("1");
    Form7->szervnev->SetText("Győri Általános Iskola"_a);
    Form7->szervszamlaszam->SetText("12345678-87654321-11112222");
    Form7->szerzodesszam->SetText("SZ-1");
    Form7->targy->SetText("Irodaszer és bútor"_a);
    Form7->osszege->SetText("1500");
    Form7->osszegossz->SetText("1500");
    PrintEditor(*Form7, true, pdfOf("kt01"));
    ExpectPdfTextLayer("KT-01", pdfOf("kt01"),
                       {"003", "GYŐRI ÁLTALÁNOS ISKOLA", "IRODASZER ÉS BÚTOR", "1500"});

    Form8->Show();
    FillReference(*Form8);
    Form8->eosszeg->SetText("1500");
    PrintEditor(*Form8, true, pdfOf("kt02"));
    ExpectPdfTextLayer("KT-02", pdfOf("kt02"), {"004", "GYŐRI ÁLTALÁNOS ISKOLA", "1500"});
    Form9->Show();
    FillReference(*Form9);
    PrintEditor(*Form9, true, pdfOf("kt03"));
    ExpectPdfTextLayer("KT-03", pdfOf("kt03"), {"005", "GYŐRI ÁLTALÁNOS ISKOLA"});
}
