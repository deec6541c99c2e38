// The supplementary-sheet window shared by TForm6 (current data) and TForm12 (data of version 1.0):
// one layout, one private state and one set of handlers, told apart by a policy (file and schema, the
// ERA or ZUB item codes, the remark or the program identifier, the validator's check kind, and whether
// anything can be changed at all). Other windows read and set its controls directly, so they are
// public.
#pragma once

// The window layer's controls hand out their QWidget inline; it must be complete here.
#include <QWidget>
#include <array>
#include <memory>

#include "Comctrls.h"
#include "Dbgrids.h"
#include "Documenteditor.h"
#include "Forms.h"
#include "Forms_globals.h"
#include "Maskedit.h"
#include "Stdctrls.h"
#include "Vcltypes.h"

class TDataSet;
class TDataSource;
class TMainMenu;
class TMenuItem;
class TMRVDatabase;
class TMRVTable;
struct THeldTable;
class TPf1Form;
class TPrintDialog;
class TSheetComponents;

// What sets the two sheet windows apart.
struct TSheetPolicy {
    bool OldData = false; // version 1.0: read-only, ZUB codes, program identifier, warns before printing
    unsigned CheckKind = 1;
    const char *DatabaseName = "";
    const char *File = "";
    const char *Table = "";
};

class TSheetForm : public TForm, public TDocumentEditor {
public:
    ~TSheetForm() override;

    const TSheetPolicy &Policy() const { return FPolicy; }

    // ---- components ----
    TMRVDatabase *SheetDatabase = nullptr; // Database1_V2 / Database1
    TMRVTable *Table1 = nullptr;
    TMRVDatabase *Database2 = nullptr; // organisation list (never opened by the version-1.0 window)
    TMRVTable *Table2 = nullptr;
    TDataSet *Sheets = nullptr;        // Table1 as a dataset
    TDataSet *Organisations = nullptr; // Table2 as a dataset
    TDataSource *DataSource1 = nullptr;
    TPrintDialog *PrintDialog1 = nullptr;
    TMainMenu *MainMenu1 = nullptr;
    TMenuItem *Nyomtats1 = nullptr;
    TMenuItem *Kilps1 = nullptr;
    TMenuItem *Szrtsoroktrlse1 = nullptr; // current data only

    // ---- header of the editor ----
    TMaskEdit *bsorszam = nullptr;
    TButton *ujsorszam = nullptr;
    TButton *elfogad = nullptr;
    TEdit *kbszam = nullptr;
    TComboBox *szervnev = nullptr;
    TButton *szervuj = nullptr, *szervtorles = nullptr;
    TMaskEdit *szervszamlaszam = nullptr;
    TEdit *hivatkozasiszam = nullptr;
    TMaskEdit *ev = nullptr;
    TEdit *megjegyzes = nullptr;   // current data
    TEdit *prgazonosito = nullptr; // version 1.0

    // ---- items: row r (1..9) at index r - 1; the code boxes are ERA or ZUB by the policy ----
    std::array<TMaskEdit *, 9> uCode{}, uAHT{}, uosszeg{}, ualszam{};
    std::array<TCheckBox *, 9> uzaro{};
    std::array<TMaskEdit *, 9> jCode{}, jAHT{}, josszeg{};
    TMaskEdit *uosszegossz = nullptr, *josszegossz = nullptr;
    TButton *osszes1 = nullptr, *osszes2 = nullptr;

    // ---- place, date, commands ----
    TEdit *hely = nullptr;
    TDateTimePicker *datum = nullptr;
    TButton *mentes = nullptr, *torles = nullptr, *uj = nullptr;

    // ---- print group "Nyomtatás" ----
    TCheckBox *CheckBox1 = nullptr; // "Kijelölteket"
    TCheckBox *CheckBox2 = nullptr; // "Keretek nyomtatása", ticked and disabled
    TCheckBox *CheckBox3 = nullptr; // "Szöveg nyomtatása"
    TButton *nyomtat = nullptr;

    // ---- filter group "Szűrés" ----
    TCheckBox *nyomtatott = nullptr, *mdatum = nullptr;
    TDateTimePicker *mfrom = nullptr, *mto = nullptr;

    TDBGrid *DBGrid1 = nullptr;

    // ---- window state ----
    bool editSelected = false;
    bool loadOnScroll = false;
    Integer lastColumn = 0;
    AnsiString lastCaption;

    // The editor control of a field by its name ("uERA3", "uzaro1", "hely"); null for none.
    TWinControl *FieldControl(const AnsiString &name) const;
    // The text a field's control gives as the print run and the save read it: a check box "X" or "",
    // the date picker "yyyy.mm.dd.".
    AnsiString ControlText(const AnsiString &name) const;

    // ---- lifecycle ----
    void FormShow(TObject *sender);
    void FormClose(TObject *sender, TCloseAction &action);
    void Kilps1Click(TObject *sender);

    // ---- sheets ----
    void Table1AfterScroll(TObject *sender);
    void DBGrid1ColEnter(TObject *sender);
    void ujClick(TObject *sender);
    void mentesClick(TObject *sender);
    void torlesClick(TObject *sender);

    // ---- items, totals, number and the link to the transfer order ----
    void osszes1Click(TObject *sender);
    void osszes2Click(TObject *sender);
    void AmountExit(TObject *sender); // the 20 amount and total exits: blanks removed
    void bsorszamExit(TObject *sender);
    void ERAExit(TObject *sender); // the 18 code exits of the current window
    void ujsorszamClick(TObject *sender);
    void elfogadClick(TObject *sender);
    AnsiString formatERA(const AnsiString &text) const;
    // The order window's "+": shows this window linked to the order.
    void AttachToOrder(TPf1Form &order);

    // ---- organisations, filters, sorting, place ----
    void szervujClick(TObject *sender);
    void szervtorlesClick(TObject *sender);
    void szervnevChange(TObject *sender);
    void nyomtatottClick(TObject *sender);
    void mdatumClick(TObject *sender);
    void mfromChange(TObject *sender);
    void Szrtsoroktrlse1Click(TObject *sender);
    void DBGrid1TitleClick(TColumn *column);
    void helyExit(TObject *sender);

    // ---- printing ----
    void nyomtatClick(TObject *sender);

    // The row the editor was loaded from ("Yes" of a save changes this row); empty when none.
    const TBookmark &LoadedRow() const { return FLoadedRow; }

    // ---- unsaved work (the version-1.0 window never holds any) ----
    bool HoldsUnsavedChanges() const override;
    void SaveDocument() override { mentesClick(this); }

protected:
    explicit TSheetForm(const TSheetPolicy &policy);
    AnsiString EditorContent() const override;

private:
    void BuildComponents();
    void BuildLayout();
    void BuildHeader(TWinControl *parent);
    void BuildItems(TWinControl *parent);
    void BuildSidePanel(TWinControl *parent);
    void BuildGrid(TWinControl *parent);
    void BuildMenu();
    void BindEvents();
    void ApplyReadOnly();

    void ReopenSheets();
    // The sheets' grid, table and database, for the work on a file another running copy holds.
    THeldTable HeldSheets();
    // Loads the table's current row into the editor.
    void LoadSheetRow();
    void FillOrganisations();
    void ApplyFilterBoxes();
    void WriteSheet();
    bool NumberTaken(bool append);
    void SetTotal(const std::array<TMaskEdit *, 9> &amounts, TMaskEdit *total);

    TSheetPolicy FPolicy;
    std::unique_ptr<TSheetComponents> FComponents;
    TBookmark FLoadedRow;
};
