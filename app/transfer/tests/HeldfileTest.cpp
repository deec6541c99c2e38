// Two running copies of the program on one data folder, each on a real X screen (virtual ones of
// their own): the copy started first holds the HUF orders' file and writes it; the copy started
// second gets it read-only. The second copy is told so once, in Hungarian, is refused its saves in
// Hungarian, loads and prints the rows the first copy stored since (never an old one, never a
// deleted one), and once the first copy is killed its next save opens the file and stores what was
// typed. The copies pass their turns through marker files in the data folder.
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <thread>
#include <unistd.h>

#include "Ansistrings.h"
#include "Childprocess.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Dbgrids.h"
#include "Foreignfixture.h"
#include "Forms.h"
#include "Pdftextlayer.h"
#include "Scriptedboxes.h"
#include "Sheetfixture.h"
#include "Sheetform.h"
#include "Stdctrls.h"
#include "Transferfixture.h"
#include "Unit1.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit6.h"
#include "Vcl.h"
#include "Virtualscreen.h"

namespace {

const bool OnVirtualScreen = (RunTestsOnVirtualScreen(), true);

const char *SharedFolderVariable = "IVELDA_HELD_FOLDER";

void Mark(const std::filesystem::path &folder, const std::string &name) {
    std::ofstream(folder / name) << name;
}

// Waits (keeping the window layer alive) until the other copy has left the marker; false after 30 s.
bool WaitForMark(const std::filesystem::path &folder, const std::string &name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(folder / name)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QTest::qWait(20);
    }
    return true;
}

bool Contains(const AnsiString &text, const char *part) {
    return text.find(Utf8ToAnsi(part)) != AnsiString::npos;
}

// Every message box the copy showed is Hungarian: none carries the engine's English texts.
void ExpectNoEnglish(const TScriptedBoxes &boxes) {
    for (const auto &box : boxes.Shown()) {
        EXPECT_FALSE(Contains(box.Text, "Native error")) << ToQString(box.Text).toStdString();
        EXPECT_FALSE(Contains(box.Text, "read only")) << ToQString(box.Text).toStdString();
        EXPECT_FALSE(Contains(box.Text, "read-only")) << ToQString(box.Text).toStdString();
    }
}

// The launcher lets its configuration go, and takes config.mrv of the current folder as at a start.
void CloseConfiguration() {
    TCloseAction action = caHide;
    Form3->FormClose(nullptr, action);
}
void ReopenConfiguration() {
    CloseConfiguration();
    Form3->FormCreate(nullptr);
}

class HeldFileTest : public TransferTest {
protected:
    void SaveOrder(const char *payer, const char *amount) {
        FillEditor(*Form1, Utf8ToAnsi(payer));
        Form1->osszeg->SetText(amount);
        Form1->mentesClick(nullptr);
    }
    std::vector<AnsiString> StoredPayers() {
        std::vector<AnsiString> payers;
        for (auto &row : Rows(*Form1->Orders))
            payers.push_back(Trim(row["megbizonev"]) + " " + Trim(row["osszeg"]));
        return payers;
    }
};

} // namespace

// The first copy: stores two orders, then, when told, changes one and deletes the other, and then
// waits to be killed.
TEST_F(HeldFileTest, FirstCopyWritesWhenTold) {
    const char *shared = std::getenv(SharedFolderVariable);
    if (shared == nullptr)
        GTEST_SKIP() << "runs only as the first copy of the two-copy test";
    const std::filesystem::path folder(shared);
    std::filesystem::current_path(folder);
    ReopenConfiguration(); // this copy holds the shared configuration too
    ASSERT_FALSE(Form3->ConfigHeldByOtherCopy());
    TScriptedBoxes boxes;
    Form1->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1->Widget()));
    ASSERT_EQ(Form1->Caption(), "Átutalási megbízás"_a) << "the first copy writes";
    SaveOrder("Alfa Kft", "1111");
    SaveOrder("Delta Kft", "4444");
    Mark(folder, "first-stored");
    ASSERT_TRUE(WaitForMark(folder, "second-shown"));

    SelectRow(*Form1, "megbizonev", "Alfa Kft");
    Form1->DBGrid1ColEnter(nullptr);
    Form1->megbizonev->SetText("Beta Kft");
    Form1->osszeg->SetText("3333");
    boxes.Expect(IDYES); // changes the selected order
    Form1->mentesClick(nullptr);
    SelectRow(*Form1, "megbizonev", "Delta Kft");
    Form1->torlesClick(nullptr);
    SaveOrder("Gamma Kft", "5555");
    ASSERT_EQ(StoredPayers(), (std::vector<AnsiString>{"Beta Kft 3333", "Gamma Kft 5555"}));
    Mark(folder, "first-changed");
    // Stays, holding the file, until the second copy kills it.
    for (;;)
        QTest::qWait(100);
}

TEST_F(HeldFileTest, SecondCopyIsToldReadsAfreshAndWritesOnceTheFirstIsGone) {
    const std::filesystem::path folder = FDir;
    CloseConfiguration(); // the first copy takes it
    const pid_t first =
        StartChildTests("HeldFileTest.FirstCopyWritesWhenTold", {{SharedFolderVariable, folder.string()}});
    ASSERT_GT(first, 0);
    struct TKillAtEnd {
        pid_t Pid;
        ~TKillAtEnd() {
            ::kill(Pid, SIGKILL);
            WaitForChildTests(Pid);
        }
    } killAtEnd{first};
    ASSERT_TRUE(WaitForMark(folder, "first-stored"));
    Form3->FormCreate(nullptr);
    ASSERT_TRUE(Form3->ConfigHeldByOtherCopy());

    TScriptedBoxes boxes;
    TScriptedPrintDialog dialog;
    // Shown: told once that another copy uses the file; the caption says the window only reads.
    boxes.Expect(IDOK);
    Form1->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1->Widget()));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_TRUE(Contains(boxes.Shown()[0].Text, "Az adatfájlt (Pf1_V2.mrv) a program egy másik futó példánya "
                                                "használja."))
        << ToQString(boxes.Shown()[0].Text).toStdString();
    EXPECT_EQ(Form1->Caption(), "Átutalási megbízás (csak olvasható)"_a);
    EXPECT_EQ(StoredPayers(), (std::vector<AnsiString>{"Alfa Kft 1111", "Delta Kft 4444"}));

    // A save is refused in Hungarian, and the editor keeps what was typed.
    FillEditor(*Form1, "Epszilon Kft");
    boxes.Expect(IDOK);
    Form1->mentesClick(nullptr);
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_TRUE(Contains(boxes.Shown()[1].Text, "másik futó példánya használja. Az adatok nem menthetők."));
    EXPECT_EQ(Form1->megbizonev->Text(), "Epszilon Kft");
    // No running number is handed out from the configuration the other copy holds.
    const AnsiString number = Form1->bizonylat->Text();
    try {
        Form1->ujsorszamClick(nullptr);
        ADD_FAILURE() << "a running number was handed out";
    } catch (const Exception &error) {
        EXPECT_TRUE(Contains(error.Message(), "(config.mrv) a program egy másik futó példánya használja. Új "
                                              "sorszám most nem adható ki."))
            << ToQString(error.Message()).toStdString();
    }
    EXPECT_EQ(Form1->bizonylat->Text(), number);
    // So are a template's save, a delete and a sort that would make an index in the file.
    Form1->sablon->SetText("Havi");
    boxes.Expect(IDOK);
    Form1->smentesClick(nullptr);
    ASSERT_EQ(boxes.Shown().size(), 3u);
    EXPECT_TRUE(Contains(boxes.Shown()[2].Text, "pf1sablon_V2.mrv"));
    EXPECT_TRUE(Contains(boxes.Shown()[2].Text, "a program egy másik futó példánya használja. Az adatok nem "
                                                "menthetők."))
        << ToQString(boxes.Shown()[2].Text).toStdString();
    SelectRow(*Form1, "megbizonev", "Delta Kft");
    boxes.Expect(IDOK);
    Form1->torlesClick(nullptr);
    ASSERT_EQ(boxes.Shown().size(), 4u);
    EXPECT_TRUE(Contains(boxes.Shown()[3].Text, "másik futó példánya használja. Az adatok nem menthetők."));
    Form1->DBGrid1->SelectedRows().Clear();
    boxes.Expect(IDOK);
    Form1->DBGrid1TitleClick(Form1->DBGrid1->Columns()[0]);
    ASSERT_EQ(boxes.Shown().size(), 5u);
    EXPECT_TRUE(Contains(boxes.Shown()[4].Text, "másik futó példánya használja. Ez a rendezés most nem"));
    EXPECT_EQ(StoredPayers(), (std::vector<AnsiString>{"Alfa Kft 1111", "Delta Kft 4444"}));

    // The old rows are loaded and selected; then the first copy changes one and deletes the other.
    SelectRow(*Form1, "megbizonev", "Alfa Kft");
    Form1->DBGrid1ColEnter(nullptr);
    ASSERT_EQ(Trim(Form1->osszeg->Text()), "1111");
    SelectRow(*Form1, "megbizonev", "Delta Kft");
    Mark(folder, "second-shown");
    ASSERT_TRUE(WaitForMark(folder, "first-changed"));

    // The selected rows were changed and deleted meanwhile (a new row took the deleted one's place):
    // the print stops before its dialog, and says why.
    Form1->A4->SetChecked(true);
    Form1->CheckBox1->SetChecked(false);
    Form1->CheckBox3->SetChecked(true);
    boxes.Expect(IDOK);
    Form1->nyomtatClick(nullptr);
    ASSERT_EQ(boxes.Shown().size(), 6u);
    EXPECT_TRUE(Contains(boxes.Shown()[5].Text, "kijelölése megszűnt"));
    EXPECT_EQ(Form1->DBGrid1->SelectedRows().Count(), 0);
    EXPECT_EQ(dialog.Shown(), 0);
    // The changed row selected again prints as stored now.
    SelectRow(*Form1, "megbizonev", "Beta Kft");
    const std::filesystem::path pdf = folder / "held.pdf";
    dialog.ExpectPrint(pdf.string());
    Form1->nyomtatClick(nullptr);
    const QString printed = ReadPdfLayout(pdf.string()).remove(' ');
    EXPECT_TRUE(printed.contains("BETAKFT")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("3333")) << printed.toStdString();
    EXPECT_FALSE(printed.contains("ALFAKFT")) << printed.toStdString();
    EXPECT_FALSE(printed.contains("DELTAKFT")) << printed.toStdString();
    EXPECT_FALSE(printed.contains("GAMMAKFT")) << printed.toStdString();
    // A click on the changed row loads it as stored now; a filter change shows the added row.
    ASSERT_TRUE(Form1->Orders->Locate("megbizonev", Variant("Beta Kft"), {}));
    Form1->DBGrid1CellClick(nullptr);
    EXPECT_EQ(Form1->megbizonev->Text(), "Beta Kft");
    EXPECT_EQ(Trim(Form1->osszeg->Text()), "3333");
    Form1->nyomtatott->SetChecked(true);
    EXPECT_EQ(StoredPayers(), (std::vector<AnsiString>{"Beta Kft 3333", "Gamma Kft 5555"}));
    Form1->nyomtatott->SetChecked(false);

    // The first copy is killed; the typed order is saved at the next "Mentés", into the file itself.
    ::kill(first, SIGKILL);
    EXPECT_EQ(WaitForChildTests(first), 128 + SIGKILL);
    Form1->ujClick(nullptr);
    FillEditor(*Form1, "Epszilon Kft");
    Form1->osszeg->SetText("6666");
    Form1->mentesClick(nullptr);
    EXPECT_EQ(Form1->Caption(), "Átutalási megbízás"_a);
    EXPECT_EQ(StoredPayers(),
              (std::vector<AnsiString>{"Beta Kft 3333", "Gamma Kft 5555", "Epszilon Kft 6666"}));
    EXPECT_EQ(boxes.Shown().size(), 6u) << "the save asked and told nothing more";
    // The configuration is still the first copy's: a new default place (the foreign order's city box
    // left) and the window's settings at its close are not stored, and nothing is said.
    Form4->Show();
    const AnsiString place = Form4->hely->Text();
    Form4->hely->SetText("Szeged");
    Form4->helyExit(nullptr);
    EXPECT_NE(Form3->ConfigText("defaultvaros"), "Szeged");
    Form4->hely->SetText(place); // no typed work left to ask about
    Form4->Close();
    Form1->Close();
    EXPECT_FALSE(Form1->Visible());
    EXPECT_EQ(boxes.Shown().size(), 6u);
    ExpectNoEnglish(boxes);
}

namespace {

// The sheet and the foreign order on the same two copies: a document is stored by its key and one
// text, and changed by that text.
struct THeldWindow {
    const char *Name;
    std::function<TForm &()> Window;
    std::function<TDataSet &()> Rows;
    std::function<TDBGrid &()> Grid;
    const char *KeyField;
    const char *TextField;
    // Fills the editor with a complete document of that key and text.
    std::function<void(const char *key, const char *text)> Fill;
    std::function<AnsiString()> EditorText;
    std::function<void()> Save;
    std::function<void()> Load;
};

std::vector<THeldWindow> HeldWindows() {
    return {
        {"the sheet", [] -> TForm & { return *Form6; }, [] -> TDataSet & { return *Form6->Sheets; },
         [] -> TDBGrid & { return *Form6->DBGrid1; }, "bsorszam", "megjegyzes",
         [](const char *key, const char *text) {
             SheetTest::FillSheet(*Form6, key);
             Form6->megjegyzes->SetText(text);
         },
         [] { return Trim(Form6->megjegyzes->Text()); }, [] { Form6->mentesClick(nullptr); },
         [] { Form6->DBGrid1ColEnter(nullptr); }},
        {"the foreign order", [] -> TForm & { return *Form4; }, [] -> TDataSet & { return *Form4->Orders; },
         [] -> TDBGrid & { return *Form4->DBGrid1; }, "megbizonev", "kozlendo",
         [](const char *key, const char *text) {
             ForeignTest::FillEditor(*Form4, key);
             Form4->kozlendo->SetText(text);
         },
         [] { return Trim(Form4->kozlendo->Text()); }, [] { Form4->mentesClick(nullptr); },
         [] { Form4->DBGrid1ColEnter(nullptr); }},
    };
}

// The stored documents of a window as "key text", in table order.
std::vector<AnsiString> StoredDocuments(const THeldWindow &w) {
    std::vector<AnsiString> documents;
    for (auto &row : SheetTest::Rows(w.Rows()))
        documents.push_back(Trim(row[w.KeyField]) + " " + Trim(row[w.TextField]));
    return documents;
}

// Makes the document of the key (its field filled up with blanks or not) current and selected.
void SelectDocument(const THeldWindow &w, const char *key) {
    TDataSet &rows = w.Rows();
    for (rows.First(); !rows.Eof(); rows.Next())
        if (Trim(rows.FieldByName(w.KeyField)->AsString()) == key) {
            w.Grid().SelectedRows().SetCurrentRowSelected(true);
            return;
        }
    ADD_FAILURE() << "no document " << key;
}

} // namespace

TEST_F(HeldFileTest, FirstCopyWritesSheetsAndForeignOrdersWhenTold) {
    const char *shared = std::getenv(SharedFolderVariable);
    if (shared == nullptr)
        GTEST_SKIP() << "runs only as the first copy of the two-copy test";
    const std::filesystem::path folder(shared);
    std::filesystem::current_path(folder);
    ReopenConfiguration();
    TScriptedBoxes boxes;
    for (const THeldWindow &w : HeldWindows()) {
        w.Window().Show();
        w.Fill("1", "elso");
        w.Save();
        ASSERT_EQ(StoredDocuments(w), std::vector<AnsiString>{"1 elso"}) << w.Name;
    }
    Mark(folder, "first-stored");
    ASSERT_TRUE(WaitForMark(folder, "second-shown"));
    for (const THeldWindow &w : HeldWindows()) {
        SelectDocument(w, "1");
        w.Load();
        w.Fill("1", "masodik");
        boxes.Expect(IDYES); // changes the selected document
        w.Save();
        ASSERT_EQ(StoredDocuments(w), std::vector<AnsiString>{"1 masodik"}) << w.Name;
    }
    Mark(folder, "first-changed");
    for (;;)
        QTest::qWait(100);
}

TEST_F(HeldFileTest, SheetsAndForeignOrdersOfTheSecondCopyAreReadAfreshAndWrittenOnceTheFirstIsGone) {
    const std::filesystem::path folder = FDir;
    CloseConfiguration();
    const pid_t first = StartChildTests("HeldFileTest.FirstCopyWritesSheetsAndForeignOrdersWhenTold",
                                        {{SharedFolderVariable, folder.string()}});
    ASSERT_GT(first, 0);
    struct TKillAtEnd {
        pid_t Pid;
        ~TKillAtEnd() {
            ::kill(Pid, SIGKILL);
            WaitForChildTests(Pid);
        }
    } killAtEnd{first};
    ASSERT_TRUE(WaitForMark(folder, "first-stored"));
    Form3->FormCreate(nullptr);

    TScriptedBoxes boxes;
    std::size_t told = 0;
    for (const THeldWindow &w : HeldWindows()) {
        SCOPED_TRACE(w.Name);
        boxes.Expect(IDOK);
        w.Window().Show();
        ASSERT_EQ(boxes.Shown().size(), ++told);
        EXPECT_TRUE(Contains(boxes.Shown().back().Text, "a program egy másik futó példánya használja."));
        EXPECT_TRUE(Contains(w.Window().Caption(), " (csak olvasható)"));
        w.Fill("2", "masik");
        boxes.Expect(IDOK);
        w.Save();
        ASSERT_EQ(boxes.Shown().size(), ++told);
        EXPECT_TRUE(Contains(boxes.Shown().back().Text, "Az adatok nem menthetők."));
        EXPECT_EQ(w.EditorText(), "masik") << "the typed document stays";
        SelectDocument(w, "1");
        w.Load();
        EXPECT_EQ(w.EditorText(), "elso");
    }
    Mark(folder, "second-shown");
    ASSERT_TRUE(WaitForMark(folder, "first-changed"));
    for (const THeldWindow &w : HeldWindows()) {
        SCOPED_TRACE(w.Name);
        w.Load(); // the row as the first copy stored it since
        EXPECT_EQ(w.EditorText(), "masodik");
    }
    ::kill(first, SIGKILL);
    EXPECT_EQ(WaitForChildTests(first), 128 + SIGKILL);
    for (const THeldWindow &w : HeldWindows()) {
        SCOPED_TRACE(w.Name);
        w.Grid().SelectedRows().Clear();
        w.Fill("2", "masik");
        w.Save();
        EXPECT_FALSE(Contains(w.Window().Caption(), "csak olvasható"));
        EXPECT_EQ(StoredDocuments(w), (std::vector<AnsiString>{"1 masodik", "2 masik"}));
    }
    EXPECT_EQ(boxes.Shown().size(), told) << "the saves asked and told nothing more";
    ExpectNoEnglish(boxes);
}
