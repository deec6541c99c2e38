// TForm5, the modal editor of the payer and beneficiary lists of the foreign-currency order window.
// The caller sets listMode ("dmegbizo" for payers, anything else for beneficiaries); each show binds
// the grid to that list table of Form4 and clears the editor; "Elfogad" copies the editor into
// Form4's order editor and closes. The program-wide object is Form5.
#pragma once

// The window layer's controls hand out their QWidget inline; it must be complete here.
#include <QWidget>

#include "Forms.h"
#include "Forms_globals.h"
#include "Vcltypes.h"

class TButton;
class TCheckBox;
class TColumn;
class TDataSet;
class TDataSource;
class TDBGrid;
class TEdit;
class TLabel;
class TMaskEdit;
class TMemo;
class TMRVTable;

class TForm5 : public TForm {
public:
    TForm5();

    AnsiString listMode; // "dmegbizo": payers; otherwise beneficiaries
    Integer lastColumn = 0;
    AnsiString lastCaption;

    TDataSource *DataSource1 = nullptr;
    TDBGrid *DBGrid1 = nullptr;
    TLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr;
    TLabel *LabelHU = nullptr, *LabelOsszeg = nullptr, *LabelFax = nullptr, *LabelSwift = nullptr;
    TLabel *LabelBank = nullptr, *LabelKozlendo = nullptr, *LabelJogcim = nullptr;
    TEdit *nev = nullptr;
    TMaskEdit *szamlaszam = nullptr;
    TEdit *devizanem = nullptr;
    TMemo *osszegsz = nullptr;
    TCheckBox *igazolas = nullptr;
    TMemo *faxszam = nullptr;
    TEdit *jogcimkod = nullptr; // never shown: carries the loaded row's code through
    TEdit *kedvbanknev = nullptr;
    TEdit *kozlendo = nullptr;
    TEdit *swiftkod = nullptr;
    TButton *ok = nullptr, *mentes = nullptr, *torles = nullptr, *uj = nullptr;

    void FormShow(TObject *sender);
    void DBGrid1DblClick(TObject *sender);
    void ujClick(TObject *sender);
    void mentesClick(TObject *sender);
    void torlesClick(TObject *sender);
    void DBGrid1TitleClick(TColumn *column);
    void okClick(TObject *sender);

    bool PayerMode() const { return listMode == "dmegbizo"; }
    // The list table of Form4 the editor works on (null before the first show).
    TDataSet *Table1() const { return FTable; }
    // The row the editor was loaded from ("Yes" of a save changes this row); empty when none.
    const TBookmark &LoadedRow() const { return FLoadedRow; }

private:
    void BindAmountRules();
    TDataSet *FTable = nullptr;      // borrowed from Form4
    TMRVTable *FSortTable = nullptr; // the same table, for sorting
    TBookmark FLoadedRow;
};
