// The data-aware grid over a list dataset: selection by bookmarks in display order, how clicks and
// keys select, emptying on reopen and rebinding, title clicks and column identity, Ctrl+Delete with
// its confirmation, and that drawing reads only the rows on show.
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <string>

#include "Application.h"
#include "Cp1250.h"
#include "Dbgrids.h"
#include "Forms.h"
#include "Listdataset.h"
#include "Scriptedboxes.h"
#include "Vcltext.h"

namespace {

// Counts what the grid asks of the dataset.
class TCountingDataSet : public TListDataSet {
public:
    using TListDataSet::TListDataSet;
    // Tests compare this before and after an action. It starts at 0 with the object, and a test
    // that cares about one phase resets it first, as the fetch test does after opening the
    // dataset.
    int Gets = 0;
    int Counts = 0;

protected:
    // Counts the call and then hands over to the base class, so the grid sees the same records as
    // with a plain TListDataSet.
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override {
        ++Gets;
        return TListDataSet::GetRecord(buffer, mode, doCheck);
    }
    Integer GetRecordCount() override {
        ++Counts;
        return TListDataSet::GetRecordCount();
    }
};

// Pads to two digits so that text order equals number order: 7 gives "n07", which sorts before
// "n12". This holds up to 99; the 5000-row test goes past it but sets no index, so it does not
// depend on the order.
AnsiString Name(int i) {
    return "n" + std::string(i < 10 ? "0" : "") + std::to_string(i);
}

// Shows a grid of 30 rows sorted descending by "nev", with the dataset on its first record.
// Display row r therefore holds Name(29 - r): row 0 is "n29" and row 3 is "n26". The expected
// names in the tests follow from this.
class GridTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application->Initialize();
        Data = std::make_unique<TCountingDataSet>(
            std::vector<TListColumn>{{"nev", ftString, 20}, {"szam", ftInteger, 0}});
        for (int i = 0; i < Rows; ++i)
            Data->AddRow({Variant(Name(i)), Variant(Integer(i))});
        // Descending: display order differs from storage order, so only the dataset's own
        // comparison puts the selection in display order.
        Data->SetIndexName("nev_DES");
        Data->Open();
        Source.SetDataSet(Data.get());
        Form = std::make_unique<TForm>();
        Form->SetClientSize(400, 330);
        Grid = Form->Add<TDBGrid>();
        Grid->SetAlign(alClient);
        // Adds to the options the grid starts with instead of replacing them. The Ctrl+Delete test
        // relies on dgConfirmDelete still being among them.
        Grid->SetOptions(Grid->Options() + TDBGridOptions{dgRowSelect, dgMultiSelect});
        TColumn *name = Grid->Columns().Add();
        name->SetFieldName("nev");
        name->Title().SetCaption("Név"_a);
        TColumn *number = Grid->Columns().Add();
        number->SetFieldName("szam");
        number->Title().SetCaption("Szám"_a);
        number->SetAlignment(taRightJustify);
        Grid->SetDataSource(&Source);
        Form->Show();
        // Lets the pending show and layout events run, so the rows have their final places before
        // ClickRow asks for a rectangle.
        QApplication::processEvents();
    }
    void TearDown() override {
        // The form goes before the dataset closes, so no grid is left to react to the closing.
        // Grid dangles from here on.
        Form.reset();
        Data->Close();
    }
    // The row is counted in the table's own rows, from 0 at the top, not in the dataset's records.
    // It has to be visible, because the click goes to the centre of its cell in column 0.
    void ClickRow(int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTableWidget *t = Grid->Table();
        QRect r = t->visualRect(t->model()->index(row, 0));
        // The viewport receives the mouse events of an item view, and visualRect gives viewport
        // coordinates, so both must refer to the same widget.
        QTest::mouseClick(t->viewport(), Qt::LeftButton, mods, r.center());
    }
    // Reads the name by moving the dataset to the bookmark, so the current record changes as a
    // side effect. Checks on the current record that follow a call see the selected row.
    AnsiString SelectedName(Integer i) {
        Data->GotoBookmark(Grid->SelectedRows().Items(i));
        return Data->FieldByName("nev")->AsString();
    }
    // The tests' literals such as "n29" and "n00" depend on this number, and Name sorts properly
    // only up to 100 rows.
    static constexpr int Rows = 30;
    // Members are destroyed in reverse order, so the form goes first, then the source, and the
    // dataset they refer to last.
    std::unique_ptr<TCountingDataSet> Data;
    TDataSource Source;
    std::unique_ptr<TForm> Form;
    TDBGrid *Grid = nullptr;
};

} // namespace

TEST_F(GridTest, SelectionIsKeptInDisplayOrderAndFollowsClicksAndKeys) {
    ASSERT_GE(Grid->Table()->rowCount(), 5);
    EXPECT_EQ(Grid->Table()->item(0, 0)->text(), "n29");
    // Row 3 is "n26" and row 1 is "n28". Clicking the lower row first makes click order differ
    // from display order.
    ClickRow(3, Qt::ControlModifier);
    ClickRow(1, Qt::ControlModifier);
    ASSERT_EQ(Grid->SelectedRows().Count(), 2);
    EXPECT_EQ(SelectedName(0), "n28"); // display order, not click order
    EXPECT_EQ(SelectedName(1), "n26");
    ClickRow(1, Qt::ControlModifier); // Ctrl+click toggles off
    ASSERT_EQ(Grid->SelectedRows().Count(), 1);
    EXPECT_EQ(SelectedName(0), "n26");
    ClickRow(2); // a plain click selects that row alone
    ASSERT_EQ(Grid->SelectedRows().Count(), 1);
    EXPECT_EQ(SelectedName(0), "n27");
    // SelectedName(0) has just moved the dataset to the selected bookmark, so the current row is
    // the selected one, "n27".
    EXPECT_TRUE(Grid->SelectedRows().CurrentRowSelected());
    QTest::keyClick(Grid->Table(), Qt::Key_Down); // keys move and select nothing
    EXPECT_EQ(Grid->SelectedRows().Count(), 0);
    // One step down from "n27" in descending order.
    EXPECT_EQ(Data->FieldByName("nev")->AsString(), "n26");
}

TEST_F(GridTest, SelectionIsEmptiedWhenTheDatasetReopensOrTheSourceChanges) {
    ClickRow(0, Qt::ControlModifier);
    ClickRow(2, Qt::ControlModifier);
    ASSERT_EQ(Grid->SelectedRows().Count(), 2);
    Data->Close();
    Data->Open();
    EXPECT_EQ(Grid->SelectedRows().Count(), 0);
    // Selects a row again, so that the change of source has something to empty; otherwise the next
    // count of 0 would prove nothing.
    ClickRow(1, Qt::ControlModifier);
    ASSERT_EQ(Grid->SelectedRows().Count(), 1);
    // This source has no dataset, hence the 0 rows expected below.
    TDataSource other;
    Grid->SetDataSource(&other);
    EXPECT_EQ(Grid->SelectedRows().Count(), 0);
    EXPECT_EQ(Grid->Table()->rowCount(), 0);
    // Binds the grid back before the local source goes out of scope, so the grid does not keep a
    // pointer to a destroyed object.
    Grid->SetDataSource(&Source);
}

TEST_F(GridTest, ClickingMovesTheDatasetAndTheGridFollowsTheDataset) {
    int scrolls = 0;
    Data->AfterScroll = [&](TDataSet *) { ++scrolls; };
    int colEnters = 0, doubleClicks = 0;
    Grid->OnColEnter = [&](TObject *) { ++colEnters; };
    Grid->OnDblClick = [&](TObject *) { ++doubleClicks; };
    ClickRow(4);
    EXPECT_EQ(Data->FieldByName("nev")->AsString(), "n25");
    // One click is one move: the grid's own following of the dataset must not scroll it a second
    // time.
    EXPECT_EQ(scrolls, 1);
    QTableWidget *t = Grid->Table();
    // Same row, second column, which ClickRow cannot reach. The count of 1 below covers both
    // clicks, so the earlier click in column 0 did not count as entering a column.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(t->model()->index(4, 1)).center());
    EXPECT_EQ(Grid->SelectedIndex(), 1);
    EXPECT_EQ(colEnters, 1);
    QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(t->model()->index(4, 1)).center());
    EXPECT_EQ(doubleClicks, 1);
    // From here the direction is reversed: the dataset moves and the table's current row has to
    // follow.
    Data->First();
    EXPECT_EQ(t->currentRow(), 0);
    Data->Last();
    // The row is looked up through currentRow because the table holds a window of rows, so the
    // last record need not be at table row 29.
    EXPECT_EQ(t->item(t->currentRow(), 0)->text(), "n00");
    // Masked because the alignment value can carry vertical flags as well.
    EXPECT_EQ(t->item(t->currentRow(), 1)->textAlignment() & Qt::AlignRight, Qt::AlignRight);
}

TEST_F(GridTest, TitleClickGivesTheColumnAndIdentitySurvivesDragging) {
    std::vector<Integer> clicked;
    Grid->OnTitleClick = [&](TColumn *column) { clicked.push_back(column->ID()); };
    QHeaderView *header = Grid->Table()->horizontalHeader();
    Grid->Columns().Items(1)->Title().Font().SetStyle({fsBold}); // the sorted column's title
    EXPECT_TRUE(Grid->Table()->horizontalHeaderItem(1)->font().bold());
    EXPECT_FALSE(Grid->Table()->horizontalHeaderItem(0)->font().bold());
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    EXPECT_EQ(clicked, (std::vector<Integer>{1}));
    // moveSection takes visual positions and leaves Qt's logical indexes alone: "Szám" stays
    // logical section 1 but now stands first.
    header->moveSection(1, 0); // the user drags "Szám" to the front
    // The ID stays with the column from its creation, while its index is its present place. After
    // the drag, ID 1 has index 0 and ID 0 has index 1.
    EXPECT_EQ(Grid->Columns().Items(0)->ID(), 1);
    EXPECT_EQ(Grid->Columns().Items(0)->FieldName(), "szam");
    EXPECT_EQ(Grid->Columns().FindItemID(1)->Index(), 0);
    EXPECT_EQ(Grid->Columns().FindItemID(0)->Index(), 1);
    EXPECT_EQ(Grid->Columns().FindItemID(7), nullptr);
    // sectionViewportPosition takes a logical index, so this finds "Név" at its new second place,
    // and the click reports ID 0.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    EXPECT_EQ(clicked, (std::vector<Integer>{1, 0}));
}

TEST_F(GridTest, CtrlDeleteAsksAsConfiguredAndDeletesTheSelectionOrTheCurrentRow) {
    ClickRow(0, Qt::ControlModifier);
    ClickRow(1, Qt::ControlModifier);
    {
        TScriptedBoxes boxes;
        // The answers are used in the order given: the first Ctrl+Delete is cancelled, the second
        // confirmed.
        boxes.Expect(IDCANCEL);
        boxes.Expect(IDOK);
        QTest::keyClick(Grid->Table(), Qt::Key_Delete, Qt::ControlModifier);
        // Cancel leaves the 30 records and also the selection, since the next key press still
        // deletes both rows.
        EXPECT_EQ(Data->StoredCount(), Rows);
        QTest::keyClick(Grid->Table(), Qt::Key_Delete, Qt::ControlModifier);
        ASSERT_EQ(boxes.Shown().size(), 2u);
        EXPECT_EQ(boxes.Shown()[0].Text, "Törli az összes kijelölt rekordot?"_a);
        EXPECT_EQ(boxes.Shown()[0].Caption, "Megerősítés"_a);
        // The low four bits of a message box's flags hold the button set; icon and default button
        // lie above them.
        EXPECT_EQ(boxes.Shown()[0].Flags & 0xF, MB_OKCANCEL);
    }
    EXPECT_EQ(Data->StoredCount(), Rows - 2);
    // The deleted rows must leave the selection too, or the next Ctrl+Delete would ask about
    // selected records instead of the current one.
    EXPECT_EQ(Grid->SelectedRows().Count(), 0);
    {
        TScriptedBoxes boxes;
        boxes.Expect(IDOK);
        QTest::keyClick(Grid->Table(), Qt::Key_Delete,
                        Qt::ControlModifier); // nothing selected: the current row
        EXPECT_EQ(boxes.Shown().at(0).Text, "Törli a rekordot?"_a);
    }
    EXPECT_EQ(Data->StoredCount(), Rows - 3);
    Grid->SetOptions(Grid->Options() - TDBGridOptions{dgConfirmDelete});
    QTest::keyClick(Grid->Table(), Qt::Key_Delete, Qt::ControlModifier); // no question at all
    EXPECT_EQ(Data->StoredCount(), Rows - 4);
    // Confirmation is already off, so an unchanged count of 26 comes from ReadOnly and not from a
    // question left unanswered.
    Grid->ReadOnly = true;
    QTest::keyClick(Grid->Table(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(Data->StoredCount(), Rows - 4);
}

TEST(GridFetch, OnlyTheRowsOnShowAreReadAndRepaintsReadNothing) {
    Application->Initialize();
    TCountingDataSet data({{"nev", ftString, 20}});
    // Far more rows than the limit of 200 reads below, so a grid that read the whole table would
    // fail clearly.
    for (int i = 0; i < 5000; ++i)
        data.AddRow({Variant(Name(i))});
    data.Open();
    TDataSource source;
    source.SetDataSet(&data);
    TForm form;
    form.SetClientSize(300, 250);
    TDBGrid *grid = form.Add<TDBGrid>();
    grid->SetAlign(alClient);
    grid->Columns().Add()->SetFieldName("nev");
    // Reset after Open, so that reads made while opening are not charged to the grid.
    data.Gets = 0;
    grid->SetDataSource(&source);
    form.Show();
    QApplication::processEvents();
    int rows = grid->Table()->rowCount();
    EXPECT_GT(rows, 3);
    EXPECT_LT(rows, 40);
    EXPECT_LT(data.Gets, 200); // a window of rows, never the table
    int gets = data.Gets, counts = data.Counts;
    for (int i = 0; i < 5; ++i) {
        // repaint draws at once, and processEvents then runs whatever the drawing may have queued,
        // so late reads are caught as well.
        grid->Table()->viewport()->repaint();
        QApplication::processEvents();
    }
    EXPECT_EQ(data.Gets, gets);
    EXPECT_EQ(data.Counts, counts);
    data.Next();
    data.Next();
    // Gets is not compared here, because moving the cursor may rightly read records.
    EXPECT_EQ(data.Counts, counts); // scrolling does not count the records again
}

TEST(GridColumns, AGridWithoutColumnsShowsTheFieldsUntilTheProgramAddsColumns) {
    Application->Initialize();
    TListDataSet data({{"nev", ftString, 20}, {"szam", ftInteger, 0}});
    data.AddRow({Variant(AnsiString("a")), Variant(Integer(1))});
    data.Open();
    TDataSource source;
    source.SetDataSet(&data);
    TForm form;
    TDBGrid *grid = form.Add<TDBGrid>();
    grid->SetDataSource(&source);
    ASSERT_EQ(grid->Columns().Count(), 2);
    EXPECT_EQ(grid->Columns().Items(1)->FieldName(), "szam");
    EXPECT_EQ(grid->Table()->item(0, 1)->text(), "1");
    // The first added column replaces the ones made from the fields: the count goes from 2 to 1,
    // and the first cell changes from "a" to "1".
    grid->Columns().Add()->SetFieldName("szam");
    ASSERT_EQ(grid->Columns().Count(), 1);
    EXPECT_EQ(grid->Table()->item(0, 0)->text(), "1");
    data.Close();
    data.Open(); // persistent columns stay
    // Rebuilding from the fields would give 2 here.
    EXPECT_EQ(grid->Columns().Count(), 1);
}

// A column is as wide as its title and its field's length need: a code of its full length in capitals
// reads whole, a long text field starts as wide as a long name and widens to the longest value shown,
// and no column is wider than the grid shows at once (the grid scrolls sideways to the rest). A width
// the program set is the least; a width the user dragged is kept.
TEST(GridColumns, AColumnFitsItsTitleItsFieldAndTheValuesShown) {
    Application->Initialize();
    TListDataSet data({{"kedvnev", ftString, 140},
                       {"jel", ftString, 1},
                       {"swiftkod", ftString, 11},
                       {"nev", ftString, 10}});
    // The first value is short, so the starting width of column 0 has to come from the field's
    // rule. The SWIFT code fills its 11 characters exactly.
    data.AddRow({Variant(AnsiString("RÖVID")), Variant(AnsiString("T")), Variant(AnsiString("COBADEFFXXX")),
                 Variant(AnsiString("x"))});
    data.Open();
    TDataSource source;
    source.SetDataSet(&data);
    TForm form;
    form.SetClientSize(500, 250);
    TDBGrid *grid = form.Add<TDBGrid>();
    grid->SetAlign(alClient);
    const char *names[] = {"kedvnev", "jel", "swiftkod", "nev"};
    const char *titles[] = {"Kedvezményezett", "Szervezet jele", "Kedv.SWIFT", "Név"};
    for (int i = 0; i < 4; ++i) {
        TColumn *column = grid->Columns().Add();
        column->SetFieldName(names[i]);
        column->Title().SetCaption(Utf8ToAnsi(titles[i]));
    }
    grid->Columns()[3]->SetWidth(150);
    grid->SetDataSource(&source);
    form.Show();
    QApplication::processEvents();
    QTableWidget *table = grid->Table();
    const QFontMetrics metrics(table->font());
    // The viewport's width leaves out the frame and a vertical scroll bar, so it is what the
    // columns can really use.
    const int shown = table->viewport()->width();
    // Strictly wider than the bare text, since a cell also needs some margin around it.
    auto fits = [&](int column, const QString &text) {
        return table->columnWidth(column) > metrics.horizontalAdvance(text);
    };

    EXPECT_TRUE(fits(0, QString(40, 'N'))) << "a long name's width";
    EXPECT_LT(table->columnWidth(0), shown) << "not 140 characters wide";
    // The field is one character long, so the title decides this width. It is measured in the
    // header's font, which may differ from the table's.
    EXPECT_GT(
        table->columnWidth(1),
        QFontMetrics(table->horizontalHeader()->font()).horizontalAdvance(QString::fromUtf8(titles[1])));
    EXPECT_TRUE(fits(2, "COBADEFFXXX"));
    EXPECT_EQ(table->columnWidth(3), 150) << "the program's width is the least";
    // The maximum is 0 when the columns fit side by side, so a positive one means there is
    // something to scroll to.
    EXPECT_GT(table->horizontalScrollBar()->maximum(), 0) << "the rest is reached sideways";

    const QString longName = QString::fromUtf8("BUDAPESTI FŐVÁROSI ÖNKORMÁNYZAT EGÉSZSÉGÜGYI SZOLGÁLATA");
    const QString endless = QString(140, 'W');
    // The other three values are empty, so these rows can widen column 0 alone.
    for (const QString &name : {longName, endless})
        data.AddRow({Variant(FromQString(name)), Variant(AnsiString()), Variant(AnsiString()),
                     Variant(AnsiString())});
    data.Refresh();
    QApplication::processEvents();
    EXPECT_TRUE(fits(0, longName)) << "widened to the longest value shown";
    // 140 capital W's need more than the viewport, so the cap sets the width, and the long name
    // fits within that.
    EXPECT_EQ(table->columnWidth(0), shown) << "but no wider than the grid shows";

    // 40 pixels are too few for "COBADEFFXXX", which is still shown, so fitting the column again
    // on refresh would widen it and fail the check.
    table->horizontalHeader()->resizeSection(2, 40); // the user narrows a column
    data.Refresh();
    QApplication::processEvents();
    EXPECT_EQ(table->columnWidth(2), 40);
    EXPECT_TRUE(grid->Columns()[2]->WidthByUser());
}
