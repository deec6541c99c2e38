// The launcher's layout, creation and closing, its buttons, and the services the document windows
// call through Form3 (configuration, filters, validator, print rules, control code).
#include "Unit3.h"

#include <QLineEdit>
#include <QPalette>

#include "Application.h"
#include "Bitmap.h"
#include "Buttons.h"
#include "Cellgridprinter.h"
#include "Controlcode.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Dialogs.h"
#include "Documenteditor.h"
#include "Formatsettings.h"
#include "Gridsort.h"
#include "Heldfiles.h"
#include "Shellconfig.h"
#include "Shelldatabase.h"
#include "Shellfiles.h"
#include "Shellfilters.h"
#include "Stdctrls.h"
#include "Unit10.h"

namespace {

struct TLauncherButton {
    TBitBtn *TForm3::*Button;
    Integer Left;
    Integer Top;
    const char *Name;
    AnsiString Caption;
    TEdit *TForm3::*SecondLine; // null when the caption fits one line
    const char *EditName;
    AnsiString SecondText;
};

// A simple document picture for the buttons: a sheet with a folded corner and text lines; older
// forms (version 1.0) get a grey sheet. The bottom-left pixel is the transparent colour.
void DrawButtonGlyph(TBitmap &glyph, bool oldData) {
    glyph.SetSize(72, 96);
    TCanvas &canvas = *glyph.Canvas();
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(0xC0C0C0);
    canvas.Pen().SetColor(0xC0C0C0);
    canvas.Rectangle(0, 0, 72, 96); // background, the transparent colour
    canvas.Brush().SetColor(oldData ? 0xE0E0E0 : clWhite);
    canvas.Pen().SetColor(clBlack);
    canvas.Rectangle(10, 4, 62, 92);
    canvas.MoveTo(48, 4);
    canvas.LineTo(62, 18);
    canvas.MoveTo(48, 4);
    canvas.LineTo(48, 18);
    canvas.LineTo(62, 18);
    canvas.Pen().SetColor(oldData ? 0x606060 : 0x8B4513);
    for (Integer y = 28; y <= 80; y += 8) {
        canvas.MoveTo(17, y);
        canvas.LineTo(y % 16 == 0 ? 40 : 55, y);
    }
}

// The second caption line lies over its button: centred as the first line is, with the button's face
// showing through instead of a box of its own.
void ShowAsSecondCaptionLine(TEdit &edit) {
    auto *line = static_cast<QLineEdit *>(edit.Widget());
    line->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    line->setPalette(palette);
}

} // namespace

// The five texts start empty; the pictures exist (empty) from the start, so nothing that prints
// ever meets a missing one.
TForm3::TForm3() {
    crestBitmap = std::make_unique<TBitmap>();
    bannerBitmap = std::make_unique<TBitmap>();
    FConfig = std::make_unique<TShellDatabase>();
    DBConfig = FConfig->Database();
    Table1 = FConfig->Table();
    BuildLayout();
    OnCreate = [this](TObject *sender) { FormCreate(sender); };
    OnClose = [this](TObject *sender, TCloseAction &action) { FormClose(sender, action); };
}

TForm3::~TForm3() = default;

void TForm3::BuildLayout() {
    SetCaption("Ivelda V2.0");
    SetBorderStyle(bsSingle);
    SetBorderIcons({biSystemMenu, biMinimize});
    SetClientSize(730, 465);
    SetPosition(50, 50);
    SetLayout(lkAbsolute);

    const TLauncherButton launcherButtons[] = {
        {&TForm3::BitBtn1, 152, 8, "BitBtn1", "Forint átutalási megbízás"_a, nullptr, "", ""},
        {&TForm3::BitBtn3, 296, 8, "BitBtn3", "Átutalási megbízás"_a, &TForm3::Edit1, "Edit1",
         " kiegészítő szelvény"_a},
        {&TForm3::BitBtn2, 440, 8, "BitBtn2", "Deviza átutalási megbízás"_a, nullptr, "", ""},
        {&TForm3::BitBtn7, 8, 240, "BitBtn7", "Forint átutalási megbízás"_a, nullptr, "", ""},
        {&TForm3::BitBtn8, 152, 240, "BitBtn8", "Átutalási megbízás"_a, &TForm3::Edit5, "Edit5",
         " kiegészítő szelvény"_a},
        {&TForm3::BitBtn4, 296, 240, "BitBtn4", "Kiadási kötelezettség-"_a, &TForm3::Edit2, "Edit2",
         "vállalás bejelentése"_a},
        {&TForm3::BitBtn5, 440, 240, "BitBtn5", "Kiadási kötelezettségvállalás"_a, &TForm3::Edit3, "Edit3",
         "bejelentés módosítása"_a},
        {&TForm3::BitBtn6, 584, 240, "BitBtn6", "Kötelezettségvállalás"_a, &TForm3::Edit4, "Edit4",
         "hivatkozás módosítása"_a},
    };
    // Buttons first, so that the second-line edits lie above them.
    for (const TLauncherButton &entry : launcherButtons) {
        TBitBtn *button = Add<TBitBtn>(entry.Caption);
        this->*entry.Button = button;
        button->Name = entry.Name;
        button->SetLayout(blGlyphTop);
        button->SetBounds(entry.Left, entry.Top, 140, 200);
        // Liberation Sans has the platform's Arial widths: the long captions fit the button.
        button->Font().SetName("Arial");
        TBitmap glyph;
        DrawButtonGlyph(glyph, entry.Top > 100);
        button->SetGlyph(glyph);
    }
    for (const TLauncherButton &entry : launcherButtons) {
        if (!entry.SecondLine)
            continue;
        TEdit *edit = Add<TEdit>();
        this->*entry.SecondLine = edit;
        edit->Name = entry.EditName;
        edit->SetText(entry.SecondText);
        edit->SetReadOnly(true);
        edit->SetBorderless(true);
        edit->SetTabStop(false);
        edit->Font().SetName("Arial");
        edit->SetBounds(entry.Left + 3, entry.Top + 164, 134, 18);
        ShowAsSecondCaptionLine(*edit);
    }
    // The longest caption needs a point less to fit its button, on both its lines.
    BitBtn5->Font().SetSize(7);
    Edit3->Font().SetSize(7);
    Label1 = Add<TLabel>("2014. január 1. előtti nyomtatványok visszakeresése (Ivelda program 1.0 "
                         "verzióval készítettek):"_a);
    Label1->Name = "Label1";
    Label1->SetBounds(8, 224, 714, 14);
    Label1->Font().SetStyle({fsBold});

    BitBtn1->OnClick = [this](TObject *sender) { Button1Click(sender); };
    BitBtn2->OnClick = [this](TObject *sender) { Button2Click(sender); };
    BitBtn3->OnClick = [this](TObject *sender) { BitBtn3Click(sender); };
    BitBtn4->OnClick = [this](TObject *sender) { BitBtn4Click(sender); };
    BitBtn5->OnClick = [this](TObject *sender) { BitBtn5Click(sender); };
    BitBtn6->OnClick = [this](TObject *sender) { BitBtn6Click(sender); };
    BitBtn7->OnClick = [this](TObject *sender) { BitBtn7Click(sender); };
    BitBtn8->OnClick = [this](TObject *sender) { BitBtn8Click(sender); };
}

void TForm3::FormCreate(TObject *) {
    // Date settings first: every document date is written and read with them.
    FormatSettings.ShortDateFormat = "yyyy.MM.dd.";
    FormatSettings.DateSeparator = '.';
    dataFontName = "Arial";
    labelFontName = "Arial";
    footerCurrent = "Ivelda programmal nyomtatva. (2.0)";
    footerOldData = "Ivelda programmal nyomtatva. (2.0, adat: 1.0)";
    crestRect = Rect(1800, 0, 2850, -1800);
    bannerRect = Rect(1800, 0, 7050, -1800);
    controlCodeOn = false;
    // The pictures are loaded before the database is touched, so a database failure never leaves
    // the print commands without them; a missing picture leaves an empty one and is reported.
    try {
        crestBitmap->LoadFromResourceID(101);
        bannerBitmap->LoadFromResourceID(102);
    } catch (const Exception &error) {
        Application->ShowException(error);
    }
    // A data folder that cannot be written is said once, here, with the folder and the reason.
    AnsiString folderProblem = DataFolderProblem();
    try {
        FConfig->Open("config.mrv");
        defaultCity = ReadConfigText(*FConfig->TableDataSet(), "defaultvaros");
    } catch (const std::exception &error) {
        // Every service lives on this table: without it the program cannot work, so it says why
        // once and ends instead of failing at every later call.
        ConfigurationFailed = true;
        auto *own = dynamic_cast<const Exception *>(&error);
        AnsiString text =
            !folderProblem.empty()
                ? folderProblem + " A program nem indítható."_a
                : "A beállítási adatbázis (config.mrv) nem hozható létre vagy nem nyitható meg: "_a +
                      (own ? own->Message() : AnsiString(error.what()));
        MessageBox(text, "Figyelmeztetés"_a, MB_OK | MB_TASKMODAL | MB_ICONERROR);
        Application->Terminate();
        return;
    }
    if (!folderProblem.empty())
        MessageBox(folderProblem + " Az adatok megtekinthetők, de nem menthetők."_a, "Figyelmeztetés"_a,
                   MB_OK | MB_TASKMODAL | MB_ICONWARNING);
}

bool TForm3::ReportUnwritableDataFolder() {
    AnsiString problem = DataFolderProblem();
    if (problem.empty())
        return false;
    MessageBox(DataFolderSaveMessage(problem), "Figyelmeztetés"_a, MB_OK | MB_TASKMODAL | MB_ICONWARNING);
    return true;
}

bool TForm3::SaveOrReportUnwritableFolder(const std::function<void()> &save) {
    try {
        save();
    } catch (const std::exception &error) {
        if (ReportUnwritableDataFolder())
            return false;
        // A list or template kept in a file another running copy holds is refused in Hungarian too:
        // the engine and the dataset refuse a write into a read-only file with these English words.
        const std::string text = error.what();
        const bool readOnly =
            text.find("read-only") != std::string::npos || text.find("read only") != std::string::npos;
        if (AnsiString held = readOnly ? HeldFilesProblem() : AnsiString(); !held.empty()) {
            MessageBox(held + " Az adatok nem menthetők."_a, "Figyelmeztetés"_a,
                       MB_OK | MB_TASKMODAL | MB_ICONWARNING);
            return false;
        }
        throw;
    } catch (...) {
        if (ReportUnwritableDataFolder())
            return false;
        throw;
    }
    return true;
}

bool TForm3::ConfigHeldByOtherCopy() const {
    return FConfig && HeldByOtherCopy(*FConfig->Database());
}

void TForm3::StoreSettingsOnClose(const std::function<void()> &store) {
    // Another running copy holds the configuration: its settings stand, these are not kept.
    if (ConfigHeldByOtherCopy())
        return;
    try {
        store();
    } catch (const std::exception &error) {
        TDataSet *config = FConfig->TableDataSet();
        if (config->State() == dsEdit || config->State() == dsInsert)
            config->Cancel();
        AnsiString problem = DataFolderProblem();
        auto *own = dynamic_cast<const Exception *>(&error);
        AnsiString reason = !problem.empty() ? problem : (own ? own->Message() : AnsiString(error.what()));
        MessageBox("Az ablak beállításai (szűrés, nyomtatás) nem menthetők: "_a + reason, "Figyelmeztetés"_a,
                   MB_OK | MB_TASKMODAL | MB_ICONWARNING);
    }
}

// The document windows the launcher opens, in the order its buttons are read.
constexpr int DocumentWindows[] = {1, 6, 4, 11, 12, 7, 8, 9};

bool TForm3::SettleUnsavedWorkOf(TForm *form) {
    auto *editor = dynamic_cast<TDocumentEditor *>(form);
    if (FClosingSettledWindows || !editor || !form->Visible() || !editor->HoldsUnsavedChanges())
        return true;
    form->BringToFront();
    int answer = MessageBox("A(z) \""_a + form->Caption() +
                                "\" ablakban nem mentett adatok vannak. Menti őket a kilépés előtt?"_a,
                            "Kérdés"_a, MB_YESNOCANCEL | MB_TASKMODAL | MB_ICONQUESTION);
    if (answer == IDNO)
        return true;
    if (answer != IDYES)
        return false;
    editor->SaveDocument();
    // A save that stopped (missing data, its question cancelled, a folder it cannot write) has told
    // the user why; the window stays open with the document as typed.
    return !editor->HoldsUnsavedChanges();
}

bool TForm3::SettleUnsavedWork() {
    for (int number : DocumentWindows)
        if (TForm *form = ProgramForm(number); form && !SettleUnsavedWorkOf(form))
            return false;
    return true;
}

void TForm3::FormClose(TObject *, TCloseAction &action) {
    if (!SettleUnsavedWork()) {
        action = caNone;
        return;
    }
    // Every open window closes as its own close would, storing its filter and settings; its unsaved
    // work was asked about above.
    struct TSettled {
        bool &Closing;
        ~TSettled() { Closing = false; }
    } settled{FClosingSettledWindows};
    FClosingSettledWindows = true;
    for (int number : DocumentWindows)
        if (TForm *form = ProgramForm(number); form && form->Visible())
            form->Close();
    FConfig->Close();
    crestBitmap = std::make_unique<TBitmap>();
    bannerBitmap = std::make_unique<TBitmap>();
}

// ---- buttons ----

void TForm3::ShowWindow(TForm *form) {
    if (form)
        form->Show();
}

void TForm3::Button1Click(TObject *) {
    ShowWindow(ProgramForm(1));
}
void TForm3::Button2Click(TObject *) {
    ShowWindow(ProgramForm(4));
}
void TForm3::BitBtn3Click(TObject *) {
    ShowWindow(ProgramForm(6));
}
void TForm3::BitBtn4Click(TObject *) {
    ShowWindow(ProgramForm(7));
}
void TForm3::BitBtn5Click(TObject *) {
    ShowWindow(ProgramForm(8));
}
void TForm3::BitBtn6Click(TObject *) {
    ShowWindow(ProgramForm(9));
}
void TForm3::BitBtn7Click(TObject *) {
    ShowWindow(ProgramForm(11));
}
void TForm3::BitBtn8Click(TObject *) {
    ShowWindow(ProgramForm(12));
}

void TForm3::UpdateButtons() {
    BitBtn1->SetEnabled(ProgramForm(1) != nullptr);
    BitBtn2->SetEnabled(ProgramForm(4) != nullptr);
    BitBtn3->SetEnabled(ProgramForm(6) != nullptr);
    BitBtn4->SetEnabled(ProgramForm(7) != nullptr);
    BitBtn5->SetEnabled(ProgramForm(8) != nullptr);
    BitBtn6->SetEnabled(ProgramForm(9) != nullptr);
    BitBtn7->SetEnabled(ProgramForm(11) != nullptr);
    BitBtn8->SetEnabled(ProgramForm(12) != nullptr);
}

// ---- configuration record ----

TDataSet *TForm3::ConfigTable() const {
    TDataSet *table = FConfig->TableDataSet();
    if (!table->Active())
        throw Exception("A beállítási adatbázis (config.mrv) nincs megnyitva."_a);
    return table;
}

AnsiString TForm3::nextSerial(Integer formSlot) {
    // The counters are the other copy's while it holds the configuration: a number handed out here
    // could be handed out there too. The box keeps its text.
    if (ConfigHeldByOtherCopy())
        throw Exception(HeldFileProblem(*FConfig->Database()) + " Új sorszám most nem adható ki."_a);
    return NextSerial(*ConfigTable(), formSlot);
}

void TForm3::saveDefaultCity(const AnsiString &text) {
    if (text == defaultCity || ConfigHeldByOtherCopy())
        return;
    WriteConfigTexts(*ConfigTable(), {{"defaultvaros", text}});
    defaultCity = text;
}

AnsiString TForm3::ConfigText(const AnsiString &fieldName) {
    return ReadConfigText(*ConfigTable(), fieldName);
}

void TForm3::SetConfigText(const AnsiString &fieldName, const AnsiString &value) {
    if (ConfigHeldByOtherCopy())
        return;
    WriteConfigTexts(*ConfigTable(), {{fieldName, value}});
}

// ---- filters and sorting ----

void TForm3::loadFilter(Integer formSlot, TCheckBox *printedBox, TCheckBox *dateBox,
                        TDateTimePicker *fromPicker, TDateTimePicker *toPicker) {
    LoadFilterSettings(*ConfigTable(), formSlot, printedBox, dateBox, fromPicker, toPicker);
}

void TForm3::saveFilter(Integer formSlot, bool printedOn, bool dateOn, TDateTime fromDate, TDateTime toDate) {
    SaveFilterSettings(*ConfigTable(), formSlot, printedOn, dateOn, fromDate, toDate);
}

void TForm3::applyFilter(TDataSet *table, bool hidePrinted, bool dateOn, const AnsiString &fromText,
                         const AnsiString &toText) {
    ApplyFilterText(*table, hidePrinted, dateOn, fromText, toText);
}

void TForm3::deleteFilteredRows(TDataSet *table, bool hidePrinted, bool dateOn, const AnsiString &fromText,
                                const AnsiString &toText) {
    DeleteFilteredRows(*table, hidePrinted, dateOn, fromText, toText);
}

void TForm3::sortByTitle(TMRVTable *table, TColumn *column, TDBGrid *grid, Integer &lastColumn,
                         AnsiString &lastCaption) {
    // A sort index is kept in the table's file: one that is missing cannot be made in a file another
    // running copy holds.
    TTableSortAccess access(*table);
    const AnsiString field = column->FieldName();
    const AnsiString problem = HeldTableProblem(*table);
    if (!problem.empty() && !access.HasIndex(field + "_" + SortDirection(access.IndexName(), field))) {
        MessageBox(problem + " Ez a rendezés most nem készíthető el."_a, "Figyelmeztetés"_a,
                   MB_OK | MB_TASKMODAL | MB_ICONWARNING);
        return;
    }
    SortByTitle(std::move(access), *column, *grid, lastColumn, lastCaption);
}

// ---- warning box ----

void TForm3::closeWarning() {
    if (Form10)
        Form10->Hide();
}

void TForm3::warnOldForm() {
    MessageBox("A kinyomtatott megbízás 2014. január 1. után nem beadható!"_a, "Figyelmeztetés"_a,
               MB_OK | MB_TASKMODAL);
}

// ---- print conventions ----

void TForm3::PrintCharInCell(TCanvas &canvas, char ch, Integer c, Integer y, Integer W, Integer H,
                             Integer x0) {
    cellRect = Rect(x0 + W * c, y, x0 + W * (c + 1), y - H);
    glyphWidth = canvas.TextWidth(AnsiString(1, ch));
    glyphX = cellRect.Left + (W - glyphWidth) / 10; // a tenth of the free width, truncated toward zero
    glyphY = cellRect.Top;
    Integer ppi = canvas.Font().PixelsPerInch();
    auto draw = [&](char shown) { canvas.TextRect(cellRect, glyphX, glyphY, AnsiString(1, shown)); };
    // Drawn at another size, then the size goes back.
    auto drawAt = [&](Integer size, Integer back) {
        SetPrintSize(canvas, size, ppi);
        draw(ch);
        SetPrintSize(canvas, back, ppi);
    };
    bool digit = ch >= '0' && ch <= '9';
    if (ch == '-') {
        glyphY += 150;
        draw('_');
    } else if (ch == 'W' && IsPrintSize(canvas, 24000, ppi)) {
        glyphY -= 30;
        drawAt(19800, 24000);
    } else if (ch == 'W' && IsPrintSize(canvas, 21000, ppi)) {
        glyphY -= 30;
        drawAt(19800, 21000);
    } else if (ch == 'M' && IsPrintSize(canvas, 24000, ppi)) {
        glyphX -= 20;
        draw(ch);
    } else if (digit && IsPrintSize(canvas, 21000, ppi)) {
        glyphY += 30;
        drawAt(24000, 21000);
    } else if (digit && IsPrintSize(canvas, 24000, ppi)) {
        glyphY += 20;
        drawAt(27000, 24000);
    } else {
        draw(ch);
    }
}

void TForm3::PrintCharInCell(char ch, Integer c, Integer y, Integer W, Integer H, Integer x0) {
    PrintCharInCell(*Printer()->Canvas(), ch, c, y, W, H, x0);
}

void TForm3::DrawCornerGuides(TCanvas &canvas, Integer W, Integer H) {
    canvas.Pen().SetWidth(50);
    auto stroke = [&](Integer x1, Integer y1, Integer x2, Integer y2) {
        canvas.MoveTo(x1, y1);
        canvas.LineTo(x2, y2);
    };
    stroke(0, 0, 300, 0);
    stroke(0, 0, 0, -300);
    stroke(W, 0, W - 300, 0);
    stroke(W, 0, W, -300);
    stroke(0, H, 0, H + 300);
    stroke(0, H, 300, H);
    stroke(W, H, W - 300, H);
    stroke(W, H, W, H + 300);
    canvas.Pen().SetWidth(10);
}

void TForm3::DrawCornerGuides(Integer W, Integer H) {
    DrawCornerGuides(*Printer()->Canvas(), W, H);
}

void TForm3::makeControlCode(AnsiString &text) {
    text = ControlCodeOf(text);
}
