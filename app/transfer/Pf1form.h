// The HUF transfer-order window shared by TForm1 (current data) and TForm11 (data of version 1.0): one
// layout, one private state and one set of handlers, told apart by a policy (files and schemas, the
// ZUB or ERA code boxes, captions, the validator's check kind, the footer, and whether entering is
// possible at all). Other windows read and set its controls directly, so they are public.
#pragma once

// The window layer's controls hand out their QWidget inline; it must be complete here.
#include <QWidget>
#include <functional>
#include <memory>

#include "Comctrls.h"
#include "Dbgrids.h"
#include "Documenteditor.h"
#include "Forms.h"
#include "Forms_globals.h"
#include "Maskedit.h"
#include "Stdctrls.h"
#include "Vcltypes.h"

class TBitmap;
class TDataSet;
class TPf1Components;
class TButton;
class TCheckBox;
class TColumn;
class TComboBox;
class TDataSource;
class TDateTimePicker;
class TDBGrid;
class TEdit;
class TFieldDefs;
class TGroupBox;
class TLabel;
class TMainMenu;
class TMaskEdit;
class TMenuItem;
class TMRVDatabase;
class TMRVTable;
struct THeldTable;
class TPrintDialog;
class TRadioButton;
struct TPf1Order;
struct TPf1Texts;

// What sets the two transfer-order windows apart.
struct TPf1Policy {
    bool OldData = false; // version 1.0: read-only, ZUB codes instead of ERA, warns before printing
    unsigned CheckKind = 5;
    const char *OrdersDatabaseName = "";
    const char *OrdersFile = "";
    const char *OrdersTable = "";
    const char *TemplatesDatabaseName = "";
    const char *TemplatesFile = "";
    const char *TemplatesTable = "";
};

// The item code as the sheet window formats it: the text followed by blanks up to 8 characters.
AnsiString FormatERA(const AnsiString &text);

class TPf1Form : public TForm, public TDocumentEditor {
public:
    ~TPf1Form() override;

    const TPf1Policy &Policy() const { return FPolicy; }

    // ---- components ----
    TMRVDatabase *OrdersDatabase = nullptr; // DBMegbizas_V2 / DBMegbizas
    TMRVTable *PF1Table = nullptr;
    TMRVDatabase *TemplatesDatabase = nullptr; // DBSablon_V2 / DBSablon
    TMRVTable *Table2 = nullptr;
    TMRVDatabase *PayersDatabase = nullptr; // DBMegbizo (never opened by the version-1.0 window)
    TMRVTable *Table3 = nullptr;
    TMRVDatabase *BeneficiariesDatabase = nullptr; // DBJogosult
    TMRVTable *Table4 = nullptr;
    TMRVDatabase *Database5 = nullptr; // a bank list nothing names or opens
    TMRVTable *Table5 = nullptr;
    // The tables as the datasets the window works on.
    TDataSet *Orders = nullptr;        // PF1Table
    TDataSet *Templates = nullptr;     // Table2
    TDataSet *Payers = nullptr;        // Table3
    TDataSet *Beneficiaries = nullptr; // Table4
    TDataSource *DataSource1 = nullptr;
    TDataSource *DataSource2 = nullptr;
    TPrintDialog *PrintDialog1 = nullptr;
    TMainMenu *MainMenu1 = nullptr;
    TMenuItem *Nyomtatas1 = nullptr;
    TMenuItem *Kilepes1 = nullptr;
    TMenuItem *Szrtsoroktrlse1 = nullptr; // current data only

    // ---- the order editor, group "Megbízás" ----
    TGroupBox *GroupBox1 = nullptr;
    TLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label13 = nullptr;
    TLabel *Label19 = nullptr, *Label20 = nullptr; // "Kiadási ZUB", "Bevételi ZUB"
    TLabel *LabelERA = nullptr;
    TLabel *LabelAHT1 = nullptr, *LabelAHT2 = nullptr;
    TLabel *LabelOrszag1 = nullptr, *LabelJogcim = nullptr, *LabelOrszag2 = nullptr;
    TDateTimePicker *megbizaskelte = nullptr;
    TComboBox *megbizobank = nullptr;
    TButton *bankuj = nullptr, *banktorles = nullptr;
    TComboBox *megbizonev = nullptr;
    TButton *Button1 = nullptr;
    TMaskEdit *megbizoszamlaszam = nullptr;
    TComboBox *jogosultnev = nullptr;
    TButton *Button2 = nullptr;
    TCheckBox *viber = nullptr;
    TMaskEdit *osszeg = nullptr;
    TMaskEdit *jogosultszamlaszam = nullptr;
    TEdit *megbizoorszagkod = nullptr, *jogcimkod = nullptr, *jogosultorszagkod = nullptr;
    TDateTimePicker *terhelesinap = nullptr;
    TEdit *bizonylat = nullptr;
    TButton *ujsorszam = nullptr;
    TMaskEdit *AHT1 = nullptr, *AHT2 = nullptr;
    TMaskEdit *ZUB1 = nullptr, *ZUB2 = nullptr;
    TMaskEdit *ERA = nullptr; // hidden and unused in the version-1.0 window
    TCheckBox *jel = nullptr;
    TEdit *kozlemeny1 = nullptr, *kozlemeny2 = nullptr;
    TButton *mentes = nullptr, *torles = nullptr, *uj = nullptr;
    TEdit *kiegszam = nullptr; // number of the attached supplementary sheet; read-only
    TButton *kieguj = nullptr, *kiegtorles = nullptr;

    // ---- templates, group "Sablonok" ----
    TComboBox *sablon = nullptr;
    TEdit *megjegyzes = nullptr;
    TButton *smentes = nullptr, *storles = nullptr, *suj = nullptr;
    TCheckBox *defaultsablon = nullptr;

    // ---- filter, group "Megbízás szűrés" ----
    TCheckBox *nyomtatott = nullptr, *mdatum = nullptr, *tdatum = nullptr;
    TDateTimePicker *mfrom = nullptr, *mto = nullptr, *tfrom = nullptr, *tto = nullptr;

    // ---- print, group "Nyomtatás" ----
    TRadioButton *A4 = nullptr, *PF1A4 = nullptr, *PF1 = nullptr;
    TCheckBox *PF1allo = nullptr;
    TMaskEdit *X = nullptr, *Y = nullptr;
    TButton *Xfel = nullptr, *Xle = nullptr, *Yfel = nullptr, *Yle = nullptr;
    TCheckBox *CheckBox1 = nullptr;                                             // "Két példányban"
    TCheckBox *CheckBox2 = nullptr, *CheckBox4 = nullptr, *CheckBox5 = nullptr; // hidden, read by nothing
    TCheckBox *CheckBox3 = nullptr;                                             // "Kijelölteket"
    TButton *nyomtat = nullptr;

    // ---- grids ----
    TDBGrid *DBGrid1 = nullptr; // orders
    TDBGrid *DBGrid2 = nullptr; // templates

    // The supplementary-sheet window attaches itself here: "+" beside `kiegszam` runs it.
    std::function<void(TPf1Form &form)> OnAttachSheet;

    // ---- private state of the window (kept public for the shell and the tests to read) ----
    bool editSelected = false;
    bool loadOnScroll = false;
    bool filterPrintedOn = false, filterOrderDateOn = false, filterDebitDateOn = false;
    AnsiString filterPrinted, filterOrderDate, filterDebitDate;
    AnsiString filterText;
    Integer ordersSortColumn = 0;
    AnsiString ordersSortCaption;
    Integer templatesSortColumn = 0;
    AnsiString templatesSortCaption;
    int printMode = 0;

    // ---- lifecycle ----
    void FormShow(TObject *sender);
    void FormClose(TObject *sender, TCloseAction &action);

    // ---- orders ----
    void PF1TableAfterScroll(TObject *sender);
    void DBGrid1ColEnter(TObject *sender);
    // A click on a row loads it, also when it was already the current row.
    void DBGrid1CellClick(TColumn *column);
    void DBGrid1KeyPress(TObject *sender, char &key);
    void ujClick(TObject *sender);
    void mentesClick(TObject *sender);
    void torlesClick(TObject *sender);
    void megbizonevChange(TObject *sender);
    void jogosultnevChange(TObject *sender);
    void Button1Click(TObject *sender);
    void Button2Click(TObject *sender);
    void osszegExit(TObject *sender);
    void bizonylatExit(TObject *sender);
    void ujsorszamClick(TObject *sender);
    void nyomtatottClick(TObject *sender);
    void mdatumClick(TObject *sender);
    void tdatumClick(TObject *sender);
    void mfromChange(TObject *sender);
    void mtoChange(TObject *sender);
    void tfromChange(TObject *sender);
    void ttoChange(TObject *sender);
    void Szrtsoroktrlse1Click(TObject *sender);
    void DBGrid1TitleClick(TColumn *column);
    void DBGrid2TitleClick(TColumn *column);
    void kiegujClick(TObject *sender);
    void kiegtorlesClick(TObject *sender);
    void ERAChange(TObject *sender);
    void ERAExit(TObject *sender);
    void CodeChange(TObject *sender); // AHT1Change, AHT2Change, ZUB1Change, ZUB2Change of version 1.0
    void bankujClick(TObject *) {}
    void banktorlesClick(TObject *) {}
    void Kilps1Click(TObject *sender);
    void buildKozlemeny2();

    // ---- templates ----
    void smentesClick(TObject *sender);
    void sujClick(TObject *sender);
    void storlesClick(TObject *sender);
    void sablonClick(TObject *sender);
    void DBGrid2DblClick(TObject *sender);

    // ---- printing ----
    void A4Click(TObject *sender);
    void PF1Click(TObject *sender);
    void XfelClick(TObject *sender);
    void XleClick(TObject *sender);
    void YfelClick(TObject *sender);
    void YleClick(TObject *sender);
    void XExit(TObject *sender);
    void YExit(TObject *sender);
    void nyomtatClick(TObject *sender);
    // The three print texts of one order: the table's current row (which is then flagged printed)
    // or the editor's contents.
    void buildPrintTexts(AnsiString &gridText, AnsiString &topLine, AnsiString &bottomLine, bool fromTable);
    void drawForm(TBitmap &picture, const AnsiString &gridText, const AnsiString &topLine,
                  const AnsiString &bottomLine);

    // ---- menu forwarders ----
    void Megbzk1Click(TObject *sender) { Button1Click(sender); }
    void Jogosultak1Click(TObject *sender) { Button2Click(sender); }
    void Nyomtats1Click(TObject *sender) { nyomtatClick(sender); }
    void Ments1Click(TObject *sender) { mentesClick(sender); }
    void Trls1Click(TObject *sender) { torlesClick(sender); }
    void j1Click(TObject *sender) { ujClick(sender); }
    void Ments2Click(TObject *sender) { smentesClick(sender); }
    void Trls2Click(TObject *sender) { storlesClick(sender); }
    void j2Click(TObject *sender) { sujClick(sender); }

    // The row the editor was loaded from ("Yes" of a save changes this row); empty when none.
    const TBookmark &LoadedRow() const { return FLoadedRow; }

    // ---- unsaved work (the version-1.0 window never holds any) ----
    bool HoldsUnsavedChanges() const override;
    void SaveDocument() override { mentesClick(this); }

protected:
    explicit TPf1Form(const TPf1Policy &policy);
    AnsiString EditorContent() const override;

private:
    void BuildComponents();
    void BuildLayout();
    void BuildEditor(TWinControl *parent);
    void BuildSidePanel(TWinControl *parent);
    void BuildGrids(TWinControl *parent);
    void BuildMenu();
    void BindEvents();
    void ApplyReadOnly();

    // Filter: own is the part of the box just clicked (0 printed, 1 order date, 2 debit date), -1 none.
    void SetFilterPart(int part, bool on);
    void ApplyFilterParts(int own);
    void RebuildFilterFromBoxes();
    void ReopenOrders();
    void ShowZubBoxes(bool visible);
    // The orders' grid, table and database, for the work on a file another running copy holds.
    THeldTable HeldOrders();
    // Loads the table's current row into the editor.
    void LoadOrderRow();
    void FillCombo(TComboBox *combo, TDataSet *table, const AnsiString &field);
    void RestorePrintSettings();
    void StorePrintSettings();
    TPf1Order EditorOrder();
    TPf1Order StoredOrder();
    TPf1Texts MakeTexts(bool fromTable);
    void MarkPrinted(const TBookmark &row);
    void StepOffset(TMaskEdit *box, int step);
    void CleanOffset(TMaskEdit *box);

    TPf1Policy FPolicy;
    std::unique_ptr<TPf1Components> FComponents;
    TBookmark FLoadedRow;
};
