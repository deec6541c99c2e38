// The launcher window TForm3: the program's main window with the eight document buttons, and the
// owner of everything the document windows share: the configuration table, running numbers, the
// default place, filter memory and sorting, the mandatory-field validator, the print fonts, footers,
// logos, the per-character print rule and the printout control code. Windows reach it through Form3.
#pragma once

#include <functional>
#include <memory>

// Controls.h converts its QPointer<QWidget> inline, which needs the complete widget class.
#include <QWidget>

#include "Forms.h"
#include "Forms_globals.h"
#include "Vcltypes.h"

class TBitBtn;
class TBitmap;
class TCanvas;
class TCheckBox;
class TColumn;
class TDataSet;
class TDateTimePicker;
class TDBGrid;
class TEdit;
class TLabel;
class TMRVDatabase;
class TMRVTable;
class TShellDatabase;

class TForm3 : public TForm {
public:
    TForm3();
    ~TForm3() override;

    // ---- design-time components (owned by the form) ----
    TMRVDatabase *DBConfig = nullptr; // "DBConfig", file "config.mrv"
    TMRVTable *Table1 = nullptr;      // table "config" of DBConfig
    TBitBtn *BitBtn1 = nullptr;       // Form1: HUF transfer orders
    TBitBtn *BitBtn2 = nullptr;       // Form4: foreign-currency orders
    TBitBtn *BitBtn3 = nullptr;       // Form6: supplementary sheets
    TBitBtn *BitBtn4 = nullptr;       // Form7: KT-01
    TBitBtn *BitBtn5 = nullptr;       // Form8: KT-02
    TBitBtn *BitBtn6 = nullptr;       // Form9: KT-03
    TBitBtn *BitBtn7 = nullptr;       // Form11: version-1.0 transfer orders
    TBitBtn *BitBtn8 = nullptr;       // Form12: version-1.0 sheets
    TEdit *Edit1 = nullptr;           // second caption lines of BitBtn3, BitBtn4, BitBtn5, BitBtn6, BitBtn8
    TEdit *Edit2 = nullptr;
    TEdit *Edit3 = nullptr;
    TEdit *Edit4 = nullptr;
    TEdit *Edit5 = nullptr;
    TLabel *Label1 = nullptr; // heading of the lower row

    // ---- fields ----
    AnsiString dataFontName;  // font of printed data
    AnsiString labelFontName; // font of printed titles and labels
    AnsiString footerCurrent; // footer of printouts of current data
    AnsiString footerOldData; // footer of printouts of version-1.0 data
    AnsiString defaultCity;   // cached `defaultvaros` of the configuration record
    TRect cellRect;           // print scratch: the cell of the character being drawn
    Integer glyphWidth = 0;   // print scratch: its width in the current font
    Integer glyphX = 0;       // print scratch: where it is drawn
    Integer glyphY = 0;
    std::unique_ptr<TBitmap> crestBitmap; // bitmap resource 101, 70 x 120
    TRect crestRect;
    std::unique_ptr<TBitmap> bannerBitmap; // bitmap resource 102, 350 x 120
    TRect bannerRect;
    bool controlCodeOn = false; // never switched on in this build
    // Set when the configuration database could not be created or opened: start-up then ends.
    bool ConfigurationFailed = false;

    // ---- events ----
    void FormCreate(TObject *sender);
    void FormClose(TObject *sender, TCloseAction &action);
    void Button1Click(TObject *sender); // BitBtn1: shows Form1
    void Button2Click(TObject *sender); // BitBtn2: shows Form4
    void BitBtn3Click(TObject *sender); // Form6
    void BitBtn4Click(TObject *sender); // Form7
    void BitBtn5Click(TObject *sender); // Form8
    void BitBtn6Click(TObject *sender); // Form9
    void BitBtn7Click(TObject *sender); // Form11
    void BitBtn8Click(TObject *sender); // Form12

    // Enables exactly the buttons whose window exists (its program-wide pointer is set). Start-up
    // calls it once every window has been created.
    void UpdateButtons();

    // ---- configuration record, running numbers, default place ----
    // Window slots: 0 foreign-currency order, 1 sheets, 2 KT-01, 3 KT-02, 4 KT-03, 5 HUF orders.
    // The next running number of the slot, zero-padded to the slot's width (slot 0 unpadded); the
    // counter is stored before it returns. A stored counter that is not a number raises
    // EConvertError; a number too long for the slot's document field raises Exception and stores
    // nothing. Both leave the record unchanged. While another running copy holds the configuration
    // it raises Exception with the Hungarian reason.
    AnsiString nextSerial(Integer formSlot);
    // Stores a new default place (unchanged, not trimmed) unless it equals defaultCity or another
    // running copy holds the configuration (then nothing is stored, silently).
    void saveDefaultCity(const AnsiString &text);
    // Another running copy holds config.mrv: settings are then not written.
    bool ConfigHeldByOtherCopy() const;
    // Reads a field of the configuration record ("" while the table has no record).
    AnsiString ConfigText(const AnsiString &fieldName);
    // Writes fields of the configuration record by the shared rule: edit (appending the one record
    // when the table is empty), set, post at once. The transfer-order windows use it for
    // `pf1defaultsablon` and the PF1 print settings.
    void SetConfigText(const AnsiString &fieldName, const AnsiString &value);

    // ---- filter memory, filter building, grid sorting ----
    void loadFilter(Integer formSlot, TCheckBox *printedBox, TCheckBox *dateBox, TDateTimePicker *fromPicker,
                    TDateTimePicker *toPicker);
    void saveFilter(Integer formSlot, bool printedOn, bool dateOn, TDateTime fromDate, TDateTime toDate);
    // fromText and toText are stored-date texts ("yyyy.mm.dd.").
    void applyFilter(TDataSet *table, bool hidePrinted, bool dateOn, const AnsiString &fromText,
                     const AnsiString &toText);
    void deleteFilteredRows(TDataSet *table, bool hidePrinted, bool dateOn, const AnsiString &fromText,
                            const AnsiString &toText);
    // lastColumn holds the stable identity (TColumn::ID) of the column sorted last.
    void sortByTitle(TMRVTable *table, TColumn *column, TDBGrid *grid, Integer &lastColumn,
                     AnsiString &lastCaption);

    // ---- validator and warning box ----
    // 0: nothing to report; 1: the problems are listed in the warning box and the caller stops.
    int checkRequired(unsigned checkKind);
    void closeWarning();
    // After a failed save: when the data folder cannot be written, shows the one Hungarian message
    // that says so (in place of the engine's error) and returns true; otherwise false, and the
    // caller lets the error go on.
    bool ReportUnwritableDataFolder();
    // Runs a window's save (which cancels its own pending row when it fails) and answers whether it
    // was stored. When it fails because the data folder cannot be written, or while another running
    // copy holds a data file, the one Hungarian message is shown and the answer is false: the
    // caller stops and its editor keeps what was typed. Any other failure goes on to the caller.
    bool SaveOrReportUnwritableFolder(const std::function<void()> &save);
    // Stores a window's settings on closing; a failure never keeps the window open: the settings
    // are then not kept, and the user is told. While another running copy holds the configuration
    // they are not stored, silently.
    void StoreSettingsOnClose(const std::function<void()> &store);
    // Before a document window closes: when it holds typed work not yet saved, asks the question the
    // program's end asks (Igen saves it as "Mentés" would, Nem drops it); false keeps the window open
    // (Mégse, or a save that did not complete). Asks nothing while the program's end closes the
    // windows it has already asked about.
    bool SettleUnsavedWorkOf(TForm *form);
    void warnOldForm();

    // ---- print conventions (0.01 mm, y upwards, origin moved by (500, -500)) ----
    // One character into one cell of a line whose top is y and left edge x0, on the given canvas
    // (the printer's canvas by default).
    void PrintCharInCell(TCanvas &canvas, char ch, Integer c, Integer y, Integer W, Integer H, Integer x0);
    void PrintCharInCell(char ch, Integer c, Integer y, Integer W, Integer H, Integer x0);
    // The eight corner strokes of a page whose drawing area is W wide and whose bottom edge is at H
    // (negative); leaves the pen at width 10.
    void DrawCornerGuides(TCanvas &canvas, Integer W, Integer H);
    void DrawCornerGuides(Integer W, Integer H);

    // ---- printout control code ----
    // Replaces text by its control code (35 to 40 upper-case hexadecimal digits).
    void makeControlCode(AnsiString &text);

private:
    void BuildLayout();
    // Before the program ends: asks about each open window that holds typed work not yet saved
    // (Igen saves it as "Mentés" would, Nem drops it); false keeps the program open (Mégse, or a save
    // that did not complete).
    bool SettleUnsavedWork();
    bool FClosingSettledWindows = false;
    std::unique_ptr<TShellDatabase> FConfig; // owns DBConfig and Table1
    void ShowWindow(TForm *form);
    TDataSet *ConfigTable() const;
};
