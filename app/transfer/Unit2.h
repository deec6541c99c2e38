// TForm2, the modal editor of the payer and beneficiary lists of the transfer-order window. The
// caller sets listMode ("megbizo" or "jogosult"); each show binds the grid to that list table of
// Form1 and clears the editor; "Elfogad" copies the editor into Form1's order editor and closes.
#pragma once

// The window layer's controls hand out their QWidget inline; it must be complete here.
#include "Forms.h"
#include "Forms_globals.h"
#include "Vcltypes.h"
#include <QWidget>

class TButton;
class TCheckBox;
class TColumn;
class TComboBox;
class TDataSet;
class TDataSource;
class TDBGrid;
class TEdit;
class TLabel;
class TMaskEdit;
class TMRVDatabase;
class TMRVTable;

class TForm2 : public TForm {
public:
    TForm2();

    AnsiString listMode; // "megbizo": payers; otherwise beneficiaries
    Integer listSortColumn = 0;
    AnsiString listSortCaption;

    // Every show binds the grid to Form1's list table (the layout's own table is never used).
    TDataSource *DataSource1 = nullptr;

    TDBGrid *DBGrid1 = nullptr;
    TLabel *Label1 = nullptr, *Label2 = nullptr, *Label7 = nullptr;
    TLabel *LabelAdoszam = nullptr, *LabelTbszam = nullptr, *LabelBank = nullptr;
    TEdit *nev = nullptr;
    TMaskEdit *szamlaszam = nullptr;
    TEdit *orszagkod = nullptr;
    TEdit *adoszam = nullptr, *tbszam = nullptr;
    TCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr; // "Közlemény" beside each number
    TEdit *kozlemeny1 = nullptr, *kozlemeny2 = nullptr;
    TComboBox *megbizobank = nullptr;
    TButton *ok = nullptr, *mentes = nullptr, *torles = nullptr, *uj = nullptr;

    void FormShow(TObject *sender);
    void okClick(TObject *sender);
    void mentesClick(TObject *sender);
    void torlesClick(TObject *sender);
    void ujClick(TObject *sender);
    void DBGrid1DblClick(TObject *sender);
    void DBGrid1TitleClick(TColumn *column);
    void adoszamExit(TObject *sender);
    void tbszamExit(TObject *sender);
    void CheckBox1Click(TObject *sender);
    void CheckBox2Click(TObject *sender);
    void buildKozlemeny1();

    bool PayerMode() const { return listMode == "megbizo"; }
    // The bound list table of Form1 (null before the first show).
    TDataSet *ListTable() const { return FTable; }

private:
    // False, after saying so, when the first remittance line is longer than its field: the tax and
    // social-security numbers together can make it so, and a cut line would go on the order.
    bool RemittanceLineFits() const;
    TDataSet *FTable = nullptr;      // borrowed from Form1
    TMRVTable *FSortTable = nullptr; // the same table, for sorting
    TBookmark FLoadedRow;
};
