// TForm7, the read-only window "Kiadási kötelezettségvállalás bejelentése" over the expenditure-
// commitment notifications (KT-01) stored by version 1.0, with its budget-organisation, social-
// organisation and officer lists and its full-page print. The validator (check kind 2) and the print
// read its controls by name, so they are public. The program-wide object is Form7.
#pragma once

// The window layer's controls hand out their QWidget inline; it must be complete here.
#include <QWidget>
#include <array>
#include <initializer_list>
#include <memory>
#include <utility>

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
class TKt01Components;
class TMainMenu;
class TMenuItem;
class TMRVDatabase;
class TMRVTable;
class TPrintDialog;
struct TKt01Document;

class TForm7 : public TForm {
public:
    TForm7();
    ~TForm7() override;

    // ---- components ----
    TMRVDatabase *Database1 = nullptr, *Database2 = nullptr, *Database3 = nullptr, *Database4 = nullptr;
    TMRVTable *Table1 = nullptr; // notifications "kiadasi"
    TMRVTable *Table2 = nullptr; // budget organisations
    TMRVTable *Table3 = nullptr; // social organisations
    TMRVTable *Table4 = nullptr; // officers
    // The tables as the datasets the window works on.
    TDataSet *Notifications = nullptr;       // Table1
    TDataSet *Organisations = nullptr;       // Table2
    TDataSet *SocialOrganisations = nullptr; // Table3
    TDataSet *Officers = nullptr;            // Table4
    TDataSource *DataSource1 = nullptr;
    TPrintDialog *PrintDialog1 = nullptr;
    TMainMenu *MainMenu1 = nullptr;
    TMenuItem *Mveletek1 = nullptr, *Nyomtats1 = nullptr, *Kilps1 = nullptr, *Sg1 = nullptr;

    // ---- detail area ----
    TMaskEdit *bsorszam = nullptr, *osszesoldal = nullptr, *oldalszam = nullptr;
    TButton *ujsorszam = nullptr;
    TComboBox *szervnev = nullptr;
    TButton *szervuj = nullptr, *szervtorles = nullptr;
    TMaskEdit *szervszamlaszam = nullptr;
    TEdit *kvszam = nullptr, *szerzodesszam = nullptr;
    TDateTimePicker *kelt = nullptr;
    TComboBox *eloado = nullptr;
    TButton *eloadouj = nullptr, *eloadotorles = nullptr;
    TEdit *telefon = nullptr, *targy = nullptr;
    TMaskEdit *osszege = nullptr;
    TCheckBox *szervjel = nullptr;
    TComboBox *szervmegnev = nullptr;
    TButton *szervmegnevuj = nullptr, *szervmegnevtorles = nullptr;
    TEdit *hely = nullptr;
    TDateTimePicker *datum = nullptr;
    // Item rows 1 .. 10 at index 0 .. 9 (alszam1 .. alszam10 and so on).
    std::array<TMaskEdit *, 10> alszam{}, AHT{}, ZUB{}, osszeg{};
    std::array<TDateTimePicker *, 10> hatarido{};
    std::array<TCheckBox *, 10> targyevi{}, maradvany{};
    TMaskEdit *osszegossz = nullptr;
    TButton *osszes = nullptr, *mentes = nullptr, *torles = nullptr, *uj = nullptr;

    // ---- print group "Nyomtatás" and filter group "Szűrés" ----
    TCheckBox *CheckBox1 = nullptr; // "Kijelölteket"
    TCheckBox *CheckBox2 = nullptr; // "Keretek nyomtatása", always ticked
    TCheckBox *CheckBox3 = nullptr; // "Szöveg nyomtatása"
    TButton *nyomtat = nullptr;
    TCheckBox *nyomtatott = nullptr, *mdatum = nullptr;
    TDateTimePicker *mfrom = nullptr, *mto = nullptr;

    TDBGrid *DBGrid1 = nullptr;

    // ---- private state (public for the shell and the tests) ----
    bool editSelected = false;
    bool loadOnScroll = false;
    Integer lastColumn = 0;
    AnsiString lastCaption;

    // ---- show, close, new, row loading ----
    void FormShow(TObject *sender);
    void FormClose(TObject *sender, TCloseAction &action);
    void ujClick(TObject *sender);
    void DBGrid1ColEnter(TObject *sender);
    void Table1AfterScroll(TObject *sender);

    // ---- save and delete (each works only while its button is enabled), total ----
    void mentesClick(TObject *sender);
    void torlesClick(TObject *sender);
    void osszesClick(TObject *sender);

    // ---- lists and field handlers ----
    void szervnevChange(TObject *sender);
    void szervujClick(TObject *sender);
    void szervtorlesClick(TObject *sender);
    void szervmegnevChange(TObject *sender);
    void szervmegnevujClick(TObject *sender);
    void szervmegnevtorlesClick(TObject *sender);
    void szervjelClick(TObject *sender);
    void eloadoChange(TObject *sender);
    void eloadoujClick(TObject *sender);
    void eloadotorlesClick(TObject *sender);
    void osszegExit(Integer item); // osszeg1Exit .. osszeg10Exit
    void osszegosszExit(TObject *sender);
    void osszegeExit(TObject *sender);
    void bsorszamExit(TObject *sender);
    void ujsorszamClick(TObject *sender);
    void helyExit(TObject *sender);
    void DBGrid1TitleClick(TColumn *column);
    void nyomtatottClick(TObject *sender);
    void mdatumClick(TObject *sender);
    void mfromChange(TObject *sender);
    void Kilps1Click(TObject *sender);

    // ---- printing ----
    void nyomtatClick(TObject *sender);
    // The document as the editor shows it, ready for the page.
    TKt01Document ScreenDocument() const;

    // The row the editor was loaded from ("Yes" of a save changes this row); empty when none.
    const TBookmark &LoadedRow() const { return FLoadedRow; }

private:
    void BuildComponents();
    void BuildLayout();
    void BuildDetail(TWinControl *parent);
    void BuildItems(TWinControl *parent);
    void BuildSide(TWinControl *parent);
    void BuildGrid(TWinControl *parent);
    void BuildMenu();
    void BindEvents();
    void ReopenNotifications();
    void ApplyFilterFromBoxes();
    void SetSocialOrganisationEnabled(bool enabled);
    // Empties the box (text and choices) and offers the field of every row of the list, in order.
    static void RefillList(TComboBox *box, TDataSet *table, const AnsiString &field);
    // The look-up of a list "+" or "-": the list moves to the first row whose field equals name.
    static bool FindInList(TDataSet *table, const AnsiString &field, const AnsiString &name);
    // A list's "+": the first value names the entry; an empty or listed name adds nothing. Otherwise
    // a row of the values is stored and the box refilled, showing `shown`. Answers whether it added.
    using TListValues = std::initializer_list<std::pair<const char *, AnsiString>>;
    static bool AddListEntry(TComboBox *box, TDataSet *list, const TListValues &values,
                             const AnsiString &shown);
    // A list's "-": deletes the first row whose field equals name, empties and refills the box.
    // Answers whether it deleted (an empty or unlisted name deletes nothing).
    static bool DeleteListEntry(TComboBox *box, TDataSet *list, const AnsiString &field,
                                const AnsiString &name);
    void StripBlanks(TMaskEdit *box);

    std::unique_ptr<TKt01Components> FComponents;
    TBookmark FLoadedRow;
    bool FShowing = false; // the show step runs: no row is loaded into the editor meanwhile
};
