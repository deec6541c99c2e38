// The window shared by KT-02 (TForm8) and KT-03 (TForm9): read-only views over commitment
// modifications stored by version 1.0. Both keep a document table and name lists in databases of
// their own, browse, filter, sort and print the cell-grid page; what differs (controls, field lists,
// the order in which a row is loaded, the page layout, "Új") is given by the two windows. Other
// windows (the shell's validator) read the controls directly, so they are public.
#pragma once

// The window layer's controls hand out their QWidget inline; it must be complete here.
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Cellgridprinter.h"
#include "Comctrls.h"
#include "Dbgrids.h"
#include "Flagscope.h"
#include "Forms.h"
#include "Forms_globals.h"
#include "Maskedit.h"
#include "Stdctrls.h"
#include "Vcltypes.h"

class TDataSet;
class TDataSource;
class TFieldDefs;
class TKtComponents;
class TMainMenu;
class TMenuItem;
class TMRVDatabase;
class TMRVTable;
class TPanel;
class TPrintDialog;

// A family member's name: name followed by n ("alszam", 3 -> "alszam3").
AnsiString Numbered(const char *name, int n);

// One database file with its one table, as a window opens it on every show.
struct TKtTableSetup {
    const char *DatabaseName;
    const char *FileName;
    const char *TableName;
    void (*FieldDefs)(TFieldDefs &defs);
};

// What sets the two windows apart besides their controls.
struct TKtPolicy {
    const char *Caption = "";
    Integer FormSlot = 0; // running number and filter settings in the configuration record
    unsigned CheckKind = 0;
    std::vector<TKtTableSetup> Tables; // Table1 (documents) first, then the lists
    // "Új": KT-02 reopens the documents with the loader on and clears afterwards; KT-03 clears first
    // and reopens without loading.
    bool ClearBeforeReopen = false;
};

class TKtModificationForm : public TForm {
public:
    ~TKtModificationForm() override;

    const TKtPolicy &Policy() const { return FPolicy; }

    // ---- components ----
    TMRVDatabase *Database1 = nullptr;
    TMRVTable *Table1 = nullptr; // the documents
    TMRVDatabase *Database2 = nullptr;
    TMRVTable *Table2 = nullptr;       // the budget organisations
    TDataSet *Documents = nullptr;     // Table1 as a dataset
    TDataSet *Organisations = nullptr; // Table2 as a dataset
    TDataSource *DataSource1 = nullptr;
    TPrintDialog *PrintDialog1 = nullptr;
    TMainMenu *MainMenu1 = nullptr;
    TMenuItem *Mveletek1 = nullptr, *Nyomtats1 = nullptr, *Kilps1 = nullptr, *Sg1 = nullptr;

    // ---- grid and editor head shared by both windows ----
    TDBGrid *DBGrid1 = nullptr;
    TGroupBox *GroupBox1 = nullptr;
    TLabel *Label2 = nullptr; // the bold document code
    TMaskEdit *bsorszam = nullptr;
    TButton *ujsorszam = nullptr;
    TComboBox *szervnev = nullptr;
    TButton *szervuj = nullptr, *szervtorles = nullptr;
    TMaskEdit *szervszamlaszam = nullptr;
    TEdit *hivatkozasiszam = nullptr;
    TMaskEdit *ev = nullptr;
    TEdit *hely = nullptr;
    TDateTimePicker *datum = nullptr;
    TButton *mentes = nullptr, *torles = nullptr, *uj = nullptr;

    // ---- filter group "Szűrés" and print group "Nyomtatás" ----
    TGroupBox *GroupBox4 = nullptr;
    TCheckBox *nyomtatott = nullptr, *mdatum = nullptr;
    TDateTimePicker *mfrom = nullptr, *mto = nullptr;
    TGroupBox *GroupBox2 = nullptr;
    TCheckBox *CheckBox1 = nullptr; // "Kijelölteket"
    TCheckBox *CheckBox2 = nullptr; // "Keretek nyomtatása", fixed on
    TCheckBox *CheckBox3 = nullptr; // "Szöveg nyomtatása"
    TButton *nyomtat = nullptr;

    // ---- window state ----
    bool editSelected = false;
    bool loadOnScroll = false;
    Integer lastColumn = 0;
    AnsiString lastCaption;

    // ---- handlers ----
    void FormShow(TObject *sender);
    void FormClose(TObject *sender, TCloseAction &action);
    // Clears the editor and reopens the documents (the grid's selection is dropped).
    void ujClick(TObject *sender);
    // Loads the current document into the editor. A row that cannot be read (a stored date that
    // does not parse) raises EConvertError and leaves every control as it was.
    void DBGrid1ColEnter(TObject *sender);
    // After every scroll of Table1: loads the row while loadOnScroll is set.
    void Table1AfterScroll(TObject *sender);
    void DBGrid1TitleClick(TColumn *column);
    void nyomtatottClick(TObject *sender);
    void mdatumClick(TObject *sender);
    void mfromChange(TObject *sender);
    void Kilps1Click(TObject *sender);
    void nyomtatClick(TObject *sender);
    // The stored documents of version 1.0 stay as they are: saving and deleting change nothing.
    void mentesClick(TObject *sender);
    void torlesClick(TObject *sender);
    void ujsorszamClick(TObject *sender);
    void bsorszamExit(TObject *sender);
    void helyExit(TObject *sender);
    // The blank-removal family of the amount controls (the sender is the control left).
    void amountExit(TObject *sender);
    // The budget-organisation list (Table2 and the combo szervnev).
    void szervnevChange(TObject *sender);
    void szervujClick(TObject *sender);
    void szervtorlesClick(TObject *sender);

    // The value an item prints: the stored field's text, or the control's value (a date as
    // "yyyy.mm.dd.", a ticked box as its letter).
    AnsiString PrintValue(const AnsiString &field, bool storedRow) const;
    // The page: the cell-grid layout parameters and the window's drawing steps.
    virtual TCellGridLayout PageLayout() const = 0;
    TCellGridPrinter::THooks PageHooks();

protected:
    explicit TKtModificationForm(TKtPolicy policy);

    // ---- what each window gives ----
    // Fills the combo lists from the open list tables.
    virtual void FillLists() = 0;
    // Texts that a cleared editor shows besides empty texts, unticked boxes and today's dates.
    virtual void ClearEditor() = 0;
    // The document fields in the order the loader puts them into the controls.
    virtual const std::vector<AnsiString> &LoadOrder() const = 0;
    // Runs after the bound fields have been loaded (KT-02: the social-organisation mark).
    virtual void AfterLoad(const std::map<AnsiString, AnsiString> &) {}

    // ---- helpers for the windows ----
    // Binds a document field to the control of the same name.
    void BindText(const AnsiString &field, TMaskEdit *control);
    void BindText(const AnsiString &field, TEdit *control);
    void BindText(const AnsiString &field, TComboBox *control);
    void BindDate(const AnsiString &field, TDateTimePicker *control);
    void BindMark(const AnsiString &field, TCheckBox *control, const AnsiString &letter);
    // The window's parts in layout order: the grid (then its columns), the editor the window builds
    // into GroupBox1, the filter and print groups beside it; FinishBuild binds the shared handlers
    // and disables what the read-only window never offers.
    void CreateGrid();
    // Below the grid: GroupBox1 with its head grid (the bold document code and the serial number
    // with its "+"), returned for the window's further head controls.
    TPanel *BuildHead(const char *code, const char *serialMask, Integer serialLength);
    // The budget organisation (combo with "+" and "-") and its account.
    void BuildOrganisation(TWinControl *head, Integer nameLength);
    // The reference number, "/20", the year and ".év".
    void BuildReference(TWinControl *head, const AnsiString &caption);
    // The place with the date and the three editing buttons under the editor; then the filter and
    // print groups beside it.
    void BuildPlaceAndSide(const AnsiString &caption);
    void FinishBuild();
    void AddGridColumn(const AnsiString &field, const AnsiString &title, Integer width, bool right);
    // Removes every blank from a control's text.
    static void RemoveBlanks(TMaskEdit *control);
    // Controls of the editor: a masked edit or an edit of a maximum length, a row of controls.
    static TMaskEdit *MaskBox(TWinControl *parent, const char *mask, Integer length);
    static TEdit *EditBox(TWinControl *parent, Integer length);
    static TPanel *Row(TWinControl *parent);
    // The window's page steps (Cellgridprinter.h): the text layer, the content, the frames.
    virtual void DrawTextLayer(TCellGridPrinter &printer) = 0;
    virtual void DrawContent(TCellGridPrinter &printer, bool storedRow) = 0;
    virtual void DrawFrames(TCellGridPrinter &printer) = 0;
    // A list kept beside the editor: "+" stores the typed name (trailing blanks dropped, cut to the
    // list's field) unless it is listed; "-" removes the first row bearing it. extra fills the other
    // fields of a new row.
    static void FillCombo(TComboBox *combo, TDataSet *list, const AnsiString &field);
    bool AddListName(TComboBox *combo, TDataSet *list, const AnsiString &field, Integer fieldSize,
                     const std::function<void(TDataSet &)> &extra);
    bool RemoveListName(TComboBox *combo, TDataSet *list, const AnsiString &field, Integer fieldSize);
    TDataSet *ListTable(int number) const;
    TMRVTable *ListComponent(int number) const;
    TMRVDatabase *ListDatabase(int number) const;

private:
    struct TBinding {
        std::function<AnsiString()> Get;
        std::function<void(const AnsiString &)> Load;
        std::function<void()> Clear;
        bool Date = false;
    };
    void BuildMenu();
    void BuildFilterAndPrint(TWinControl *parent);
    TPanel *FGridRow = nullptr; // the grid and, beside it, the filter and print groups
    void ApplyFilter();
    // Reopens the documents; a row that cannot be loaded then keeps the editor as it was.
    void ReopenDocuments(bool load);
    void ClearBindings();

    TKtPolicy FPolicy;
    std::unique_ptr<TKtComponents> FComponents;
    std::map<AnsiString, TBinding> FBindings;
    // While set, a row that cannot be loaded only keeps the editor as it was (show, filter, "Új").
    bool FTolerantLoad = false;
};
