// TForm4, the foreign-currency transfer-order window "Deviza átutalási megbízás": a grid over the
// orders of "deviza.mrv", the order editor below it with the amount in words, the clerk, bank,
// payer and beneficiary lists, the filter group and the full-page print. The program-wide object is
// Form4. The validator (check kind 0), the list editor Form5 and the tests read and set its
// controls directly, so they are public.
#pragma once

// The window layer's controls hand out their QWidget inline; it must be complete here.
#include <QWidget>
#include <memory>

#include "Comctrls.h"
#include "Dbgrids.h"
#include "Documenteditor.h"
#include "Forms.h"
#include "Forms_globals.h"
#include "Maskedit.h"
#include "Stdctrls.h"
#include "Vcltypes.h"

class TButton;
class TDataSource;
class TForeignComponents;
class TMainMenu;
class TMenuItem;
class TMRVDatabase;
class TMRVTable;
struct THeldTable;
class TPrintDialog;
struct TForeignOrderValues;

class TForm4 : public TForm, public TDocumentEditor {
public:
    TForm4();
    ~TForm4() override;

    // ---- components ----
    TMRVDatabase *DBMegbizas = nullptr, *DBMegbizo = nullptr, *DBKedvezmenyezett = nullptr;
    TMRVDatabase *Database4 = nullptr, *Database5 = nullptr;
    TMRVTable *Table1 = nullptr; // orders "megbizas"
    TMRVTable *Table2 = nullptr; // payers "megbizo"
    TMRVTable *Table3 = nullptr; // beneficiaries "kedvezmenyezett"
    TMRVTable *Table4 = nullptr; // clerks "DBDugyintezo"
    TMRVTable *Table5 = nullptr; // banks "DBDbanklist"
    // The same tables as the datasets the window works on.
    TDataSet *Orders = nullptr, *Payers = nullptr, *Beneficiaries = nullptr, *Clerks = nullptr,
             *Banks = nullptr;
    TDataSource *DataSource1 = nullptr;
    TPrintDialog *PrintDialog1 = nullptr;
    TMainMenu *MainMenu1 = nullptr;
    TMenuItem *Nyomtats1 = nullptr, *Kilps1 = nullptr, *Szrtsoroktrlse1 = nullptr;

    // ---- the order editor ----
    TGroupBox *GroupBox1 = nullptr;
    TEdit *sorszam = nullptr;
    TButton *ujsorszam = nullptr;
    TComboBox *ugyintezo = nullptr;
    TButton *ugyintezouj = nullptr, *ugyintezotorles = nullptr;
    TMaskEdit *megbizoszamlaszam = nullptr;
    TComboBox *megbizonev = nullptr;
    TButton *megbizo = nullptr;
    TEdit *kedvszamlaszam = nullptr;
    TComboBox *kedvnev = nullptr;
    TButton *kedvezm = nullptr;
    TComboBox *kedvbanknev = nullptr;
    TButton *kbankuj = nullptr, *kbanktorles = nullptr;
    TEdit *swiftkod = nullptr;
    TEdit *kozlendo = nullptr;
    TMaskEdit *ktgszamlaszam = nullptr;
    TEdit *szdevizanem = nullptr;
    TCheckBox *igazolas = nullptr;
    TEdit *faxszam = nullptr;
    TEdit *mdevizanem = nullptr;
    TMemo *osszegsz = nullptr;
    TEdit *osszegb = nullptr;
    TEdit *udevizanem = nullptr;
    TEdit *mjogcimkod = nullptr; // hidden; set only by the list editor
    TEdit *korszagkod = nullptr; // hidden; nothing writes it
    TComboBox *ktgmod = nullptr;
    TComboBox *fizetesmod = nullptr; // disabled in this version
    TDateTimePicker *valutanap = nullptr;
    TEdit *hely = nullptr;
    TDateTimePicker *datum = nullptr;
    TButton *mentes = nullptr, *torles = nullptr, *uj = nullptr;

    // ---- filter group "Megbízás szűrés" ----
    TCheckBox *nyomtatott = nullptr, *mdatum = nullptr;
    TDateTimePicker *mfrom = nullptr, *mto = nullptr;

    // ---- print group "Nyomtatás" ----
    TCheckBox *CheckBox1 = nullptr; // "Kijelölteket"
    TCheckBox *CheckBox2 = nullptr; // "Keretek nyomtatása", ticked and disabled
    TCheckBox *CheckBox3 = nullptr; // "Szöveg nyomtatása"
    TButton *nyomtat = nullptr;

    TDBGrid *DBGrid1 = nullptr;

    // ---- fields ----
    bool editSelected = false;
    bool loadOnScroll = false;
    AnsiString amountBefore;
    AnsiString amountAfter;
    Integer lastColumn = 0;
    AnsiString lastCaption;

    // ---- orders ----
    void FormShow(TObject *sender);
    void FormClose(TObject *sender, TCloseAction &action);
    void ujClick(TObject *sender);
    void mentesClick(TObject *sender);
    void torlesClick(TObject *sender);
    void Kilps1Click(TObject *sender);
    // The current row into the editor. Both dates are read first: a row whose date is not a date
    // raises EConvertError and leaves the editor as it was.
    void DBGrid1ColEnter(TObject *sender);
    // The same without the error: false, with the editor unchanged, for a row that cannot be loaded.
    bool LoadCurrentRow();
    void Table1AfterScroll(TObject *sender);
    void ujsorszamClick(TObject *sender);
    void igazolasClick(TObject *sender);
    void helyExit(TObject *sender);

    // ---- amount ----
    void osszegszKeyDown(TObject *sender, Word &key, TShiftState shift);
    void osszegszKeyPress(TObject *sender, char &key);
    void osszegszKeyUp(TObject *sender, Word &key, TShiftState shift);
    void osszegszExit(TObject *sender);
    // The amount in words follows the amount in figures: they are made again whenever the figures
    // changed since the words were last made from them (or loaded with them), so words typed by hand
    // after the figures stay. Leaving the box, a save and a print from the editor settle them, so do
    // the payer list and the list editor. False, with the words as they were, for figures that are no
    // amount (only a text the program set can be such).
    bool SettleAmountWords();
    // The amount in figures set by the program (the payer list, the list editor), with its words.
    void SetAmountFigures(const AnsiString &figures);
    AnsiString AmountToWords(const AnsiString &digits);
    AnsiString DigitGroupToWords(const AnsiString &group);

    // ---- lists and choice fields ----
    void ugyintezoujClick(TObject *sender);
    void ugyintezotorlesClick(TObject *sender);
    void kbankujClick(TObject *sender);
    void kbanktorlesClick(TObject *sender);
    void kedvbanknevChange(TObject *sender);
    void megbizoClick(TObject *sender);
    void kedvezmClick(TObject *sender);
    void megbizonevChange(TObject *sender);
    void kedvnevChange(TObject *sender);
    void ktgmodKeyPress(TObject *sender, char &key);
    void fizetesmodKeyPress(TObject *sender, char &key);
    void ktgmodKeyDown(TObject *sender, Word &key, TShiftState shift);
    void ktgmodChange(TObject *sender);
    void fizetesmodChange(TObject *sender);
    void faxszamKeyPress(TObject *sender, char &key);
    // Clears a combo box and fills its list with the `nev` of every row of table, in table order.
    void FillList(TComboBox *combo, TDataSet *table);

    // ---- filter and sorting ----
    void nyomtatottClick(TObject *sender);
    void mdatumClick(TObject *sender);
    void mfromChange(TObject *sender);
    void Szrtsoroktrlse1Click(TObject *sender);
    void DBGrid1TitleClick(TColumn *column);

    // ---- print ----
    void nyomtatClick(TObject *sender);
    // The 22 values of one page: the orders table's current row, or the editor's controls.
    TForeignOrderValues StoredValues();
    TForeignOrderValues ScreenValues();

    // The row the editor was loaded from ("Yes" of a save changes this row); empty when none.
    const TBookmark &LoadedRow() const { return FLoadedRow; }

    void SaveDocument() override { mentesClick(this); }

protected:
    AnsiString EditorContent() const override;

private:
    void BuildLayout();
    void BuildEditor(TWinControl *parent);
    void BuildSide(TWinControl *parent);
    void BuildGrid(TWinControl *parent);
    void BuildMenu();
    void BindEvents();
    // The orders' grid, table and database, for the work on a file another running copy holds.
    THeldTable HeldOrders();
    void ReopenOrders();
    void SetFaxEnabled(bool enabled);
    void LoadCertificate(const AnsiString &flag, const AnsiString &fax);
    void FilterChanged(TObject *sender);
    // Sets the amount in words with its start in view.
    void ShowAmountWords(const AnsiString &words);

    // Settles the words, saying why when the figures are no amount; false then.
    bool SettleAmountWordsOrSay();

    std::unique_ptr<TForeignComponents> FComponents;
    TBookmark FLoadedRow;
    AnsiString FWordsFigures; // the figures the words shown were made from or loaded with
};
