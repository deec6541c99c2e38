// TDBGrid over a QTableWidget that holds only the data link's buffered rows. Selection, the current
// row and the scroll position are the grid's own (painted into the items); mouse and keys move the
// dataset, and the data link's events redraw the rows.
#include "Dbgrids.h"

#include "Cp1250.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableWidget>
#include <QWheelEvent>
#include <algorithm>

#include "Application.h"
#include "Dataset.h"
#include "Dialogs.h"
#include "Fields.h"
#include "Qtalignment.h"
#include "Vcltext.h"

// ---- the data link ----

class TGridDataLink : public TDataLink {
public:
    explicit TGridDataLink(TDBGrid *grid) : FGrid(grid) {}

protected:
    void ActiveChanged() override { FGrid->LinkActiveChanged(); }
    void DataSetChanged() override { FGrid->Refresh(); }
    // Scrolling leaves the number of records unchanged, so the count kept from the last full
    // refresh is used again.
    void DataSetScrolled(Integer) override { FGrid->Refresh(false); }
    void RecordChanged(TField *) override { FGrid->Refresh(); }
    void LayoutChanged() override { FGrid->LayoutChanged(); }

private:
    TDBGrid *FGrid;
};

namespace {

// The Hungarian platform's questions.
const AnsiString DeleteRecordQuestion = "Törli a rekordot?"_a;
const AnsiString DeleteAllQuestion = "Törli az összes kijelölt rekordot?"_a;

} // namespace

// ---- TColumnTitle and TColumn ----

TColumnTitle::TColumnTitle(TColumn *column) : FColumn(column) {
    FFont.OnChange = [this] { FColumn->TitleChanged(); };
}

void TColumnTitle::SetCaption(const AnsiString &caption) {
    FCaption = caption;
    FColumn->TitleChanged();
}

void TColumnTitle::SetAlignment(TAlignment alignment) {
    FAlignment = alignment;
    FColumn->TitleChanged();
}

TColumn::TColumn(TDBGrid *grid, Integer id) : FGrid(grid), FID(id), FTitle(this) {}

Integer TColumn::Index() const {
    // A column's place in the created list is its logical section in the header, and visualIndex
    // turns that into the place on screen. The third created column dragged to the front has
    // logical index 2 and Index() 0.
    const auto &created = FGrid->Columns().Created();
    for (size_t i = 0; i < created.size(); ++i)
        if (created[i].get() == this)
            return FGrid->Table()->horizontalHeader()->visualIndex(static_cast<int>(i));
    return -1;
}

void TColumn::SetFieldName(const AnsiString &name) {
    FFieldName = name;
    FGrid->LayoutChanged();
}

TField *TColumn::Field() const {
    // The field is looked up by name at each call and not kept, so no pointer goes stale when the
    // dataset is closed and opened again. Without a source or an open dataset the result is null.
    TDataSet *ds = FGrid->DataSource() ? FGrid->DataSource()->DataSet() : nullptr;
    return ds && ds->Active() ? ds->FindField(FFieldName) : nullptr;
}

void TColumn::SetAlignment(TAlignment alignment) {
    FAlignment = alignment;
    FGrid->LayoutChanged();
}

void TColumn::SetWidth(Integer width) {
    FWidth = width;
    // A width from the program ends the user's own sizing; ColumnWidth then takes it as the least
    // width and may give more.
    FWidthByUser = false;
    FGrid->LayoutChanged();
}

// Called when the header section already has this size, so no new layout is asked for. From now on
// ColumnWidth returns the width unchanged and WidenToValues leaves the column alone.
void TColumn::SetWidthByUser(Integer width) {
    FWidth = width;
    FWidthByUser = true;
}

void TColumn::SetVisible(bool visible) {
    FVisible = visible;
    FGrid->LayoutChanged();
}

void TColumn::TitleChanged() {
    FGrid->LayoutChanged();
}

// ---- TDBGridColumns ----

TColumn *TDBGridColumns::Add() {
    // Must come before the push: the first column the program adds throws away the default ones,
    // and the new column would go with them.
    FGrid->PersistentColumnAdding();
    // IDs keep counting up and are not restarted by Clear or ClearDefault, so a removed column's
    // ID is not given to a later one.
    FColumns.push_back(std::make_unique<TColumn>(FGrid, FNextID++));
    FGrid->LayoutChanged();
    return FColumns.back().get();
}

// Raises no layout change, unlike Add, because BuildDefaultColumns calls it in the middle of one.
TColumn *TDBGridColumns::AddDefault() {
    FColumns.push_back(std::make_unique<TColumn>(FGrid, FNextID++));
    return FColumns.back().get();
}

void TDBGridColumns::ClearDefault() {
    FColumns.clear();
}

TColumn *TDBGridColumns::Items(Integer index) const {
    QHeaderView *header = FGrid->Table()->horizontalHeader();
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    // The index is a display position. While the header does not yet have as many sections as
    // there are columns, its mapping cannot be used, and the order of creation stands in.
    int logical = header->count() == Count() ? header->logicalIndex(index) : index;
    return FColumns.at(static_cast<size_t>(logical)).get();
}

TColumn *TDBGridColumns::FindItemID(Integer id) const {
    for (const auto &c : FColumns)
        if (c->ID() == id)
            return c.get();
    return nullptr;
}

void TDBGridColumns::Clear() {
    FColumns.clear();
    // With no columns left, LayoutChanged builds the default ones again if the dataset is open.
    FGrid->LayoutChanged();
}

// ---- TBookmarkList ----

TDataSet *TBookmarkList::DataSet() const {
    return FGrid->DataSource() ? FGrid->DataSource()->DataSet() : nullptr;
}

const TBookmark &TBookmarkList::Items(Integer index) const {
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return FList[static_cast<size_t>(index)];
}

// Returns whether the bookmark is in the list and sets index in both cases: to its place when
// found, otherwise to the place where it belongs. The search relies on FList being sorted, which
// SetCurrentRowSelected keeps up by inserting at that place.
bool TBookmarkList::Find(const TBookmark &bookmark, Integer &index) const {
    TDataSet *ds = DataSet();
    // Binary search in the dataset's order of records.
    Integer lo = 0, hi = Count() - 1;
    while (lo <= hi) {
        Integer mid = (lo + hi) / 2;
        // Without a dataset to define the order, the bookmarks' own comparison is used.
        Integer c = ds ? ds->CompareBookmarks(FList[static_cast<size_t>(mid)], bookmark)
                       : (FList[static_cast<size_t>(mid)] < bookmark    ? -1
                          : FList[static_cast<size_t>(mid)] == bookmark ? 0
                                                                        : 1);
        if (c < 0) {
            lo = mid + 1;
        } else if (c > 0) {
            hi = mid - 1;
        } else {
            index = mid;
            return true;
        }
    }
    // With entries at 1, 3 and 5 and a search for 2: the middle entry 3 is too large, so hi
    // becomes 0; entry 1 is too small, so lo becomes 1. The loop ends and 1 is the place to
    // insert.
    index = lo;
    return false;
}

Integer TBookmarkList::IndexOf(const TBookmark &bookmark) const {
    Integer index = -1;
    // Find writes an insertion place even on a miss, so its result has to be tested before index
    // is used.
    return Find(bookmark, index) ? index : -1;
}

bool TBookmarkList::CurrentRowSelected() const {
    TDataSet *ds = DataSet();
    // An empty dataset has no current record to take a bookmark from.
    if (!ds || !ds->Active() || ds->IsEmpty())
        return false;
    Integer index;
    return Find(ds->GetBookmark(), index);
}

void TBookmarkList::SetCurrentRowSelected(bool value) {
    TDataSet *ds = DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty())
        return;
    TBookmark current = ds->GetBookmark();
    Integer index;
    bool found = Find(current, index);
    // Asking for the state the row already has changes nothing, which keeps duplicates out of the
    // list and saves a redraw.
    if (found == value)
        return;
    if (value)
        FList.insert(FList.begin() + index, std::move(current));
    else
        FList.erase(FList.begin() + index);
    FGrid->Refresh();
}

void TBookmarkList::Clear() {
    // Moving by key clears the selection on each press, so an empty list returns without a redraw.
    if (FList.empty())
        return;
    FList.clear();
    FGrid->Refresh();
}

void TBookmarkList::Delete() {
    TDataSet *ds = DataSet();
    if (!ds)
        return;
    // Keeps the linked controls quiet while the dataset jumps from one selected record to the
    // next; both ways out of this method have to call EnableControls to balance it.
    ds->DisableControls();
    try {
        while (!FList.empty()) {
            ds->GotoBookmark(FList.back());
            ds->Delete();
            // A bookmark leaves the list only after its record is deleted. If a deletion throws,
            // the records not yet deleted stay selected.
            FList.pop_back();
        }
    } catch (...) {
        ds->EnableControls();
        throw;
    }
    ds->EnableControls();
}

// ---- TDBGrid ----

namespace {

// Room beside a cell's or a title's text: the item's margins and the grid line.
constexpr int CellPadding = 10;
constexpr int TitlePadding = 16;
// A long text field (a name with its address, a message) starts this many characters wide; it widens
// to the longest value the grid shows.
constexpr int LongFieldChars = 40;

// The width one character of a field is given: the widest of an average character, a digit and an
// average capital, so account numbers, codes and names in capitals fit their field's length.
int FieldCharWidth(const QFontMetrics &metrics) {
    // Adding 9 before dividing by 10 rounds the average up: ten digits 75 pixels wide give 8
    // pixels each, not 7. The capitals are rounded up the same way with 25 and 26.
    const int digit = (metrics.horizontalAdvance(QStringLiteral("0123456789")) + 9) / 10;
    const int capital = (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ")) + 25) / 26;
    return std::max({metrics.averageCharWidth(), digit, capital});
}

// The grid's wish is a few rows: a grid takes the room its window has to spare (TakesExtraRoom), so
// its wish only decides how small a window can be, and Qt's own 192 pixels would not let a window
// fit the size it was designed for.
class TGridTable : public QTableWidget {
public:
    using QTableWidget::QTableWidget;
    QSize sizeHint() const override {
        QSize size = QTableWidget::sizeHint();
        const int wishedRows = 3;
        // With a header of 20 pixels, rows of 18 and a frame of 1 the wished height is 20 + 3 * 18
        // + 2 = 76.
        size.setHeight(horizontalHeader()->sizeHint().height() +
                       wishedRows * verticalHeader()->defaultSectionSize() + 2 * frameWidth());
        return size;
    }
};

} // namespace

TDBGrid::TDBGrid(TWinControl *parent)
    : TWinControl(parent), FFrame(new QWidget), FTable(new TGridTable(FFrame)),
      FScroll(new QScrollBar(Qt::Vertical, FFrame)), FLink(std::make_unique<TGridDataLink>(this)),
      FColumns(this), FSelected(this) {
    auto *row = new QHBoxLayout(FFrame); // owned by the frame
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(FTable, 1);
    row->addWidget(FScroll);
    // The table holds just the buffered rows, so its own scroll bar could not show the place among
    // all records; FScroll beside it does that.
    FTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FTable->setSelectionMode(QAbstractItemView::NoSelection);
    FTable->verticalHeader()->setVisible(false);
    // Rows as high as the text needs, as the platform's grid draws them.
    FTable->verticalHeader()->setDefaultSectionSize(FTable->fontMetrics().height() + 4);
    FTable->horizontalHeader()->setSectionsMovable(true);
    FTable->horizontalHeader()->setHighlightSections(false);
    Attach(FFrame);
    // The frame hands the focus on to the table, and SetTabStop follows the same proxy to set the
    // focus policy there.
    FFrame->setFocusProxy(FTable);
    // Keys arrive at the table, while mouse, wheel and resize events arrive at its viewport, so
    // both need the filter that Attach put on the frame.
    Watch(FTable);
    Watch(FTable->viewport());
    FOptions = {dgTitles,   dgIndicator, dgColumnResize,  dgColLines,
                dgRowLines, dgTabs,      dgConfirmDelete, dgCancelOnExit};
    // Assigning FOptions alone changes nothing on screen; SetOptions carries the choices over to
    // the table and its header.
    SetOptions(FOptions);
    QObject::connect(FTable->horizontalHeader(), &QHeaderView::sectionClicked, Bridge(), [this](int logical) {
        if (OnTitleClick && logical >= 0 && logical < FColumns.Count())
            Application->RunUserEvent(
                [&] { OnTitleClick(FColumns.Created()[static_cast<size_t>(logical)].get()); });
    });
    QObject::connect(FTable->horizontalHeader(), &QHeaderView::sectionMoved, Bridge(),
                     [this] { ColumnMoved(); });
    QObject::connect(FTable->horizontalHeader(), &QHeaderView::sectionResized, Bridge(),
                     [this](int logical, int, int size) {
                         // Widths set by the code raise this signal too. FRefreshing is true
                         // during those, so only a size dragged by the user is recorded as the
                         // user's.
                         if (!FRefreshing && logical >= 0 && logical < FColumns.Count())
                             FColumns.Created()[static_cast<size_t>(logical)]->SetWidthByUser(size);
                     });
    QObject::connect(FScroll, &QScrollBar::actionTriggered, Bridge(), [this] {
        // The user dragged the scroll bar: move the dataset by the difference.
        TDataSet *ds = DataSet();
        if (!ds || !ds->Active() || FRefreshing)
            return;
        Application->RunUserEvent([&] {
            // When this signal comes, Qt has moved sliderPosition but not yet the value. The
            // slider counts from 0 and records from 1: slider 9 with record 4 current gives target
            // 10 and MoveBy(6).
            Integer target = FScroll->sliderPosition() + 1;
            Integer recNo = ds->RecNo();
            if (recNo > 0)
                ds->MoveBy(target - recNo);
        });
    });
}

TDBGrid::~TDBGrid() {
    // Done in the destructor body, while the members still exist, because the link's events call
    // back into this grid.
    FLink->SetDataSource(nullptr);
}

TDataSource *TDBGrid::DataSource() const {
    return FLink->DataSource();
}

TDataSet *TDBGrid::DataSet() const {
    return FLink->DataSet();
}

void TDBGrid::SetDataSource(TDataSource *source) {
    // Setting the same source again keeps the selection. For a new one the bookmarks are dropped,
    // as they belong to the records of the old dataset.
    if (source == FLink->DataSource())
        return;
    FSelected.Clear();
    FLink->SetDataSource(source);
    LayoutChanged();
}

void TDBGrid::SetOptions(TDBGridOptions options) {
    FOptions = options;
    FTable->horizontalHeader()->setVisible(options.Contains(dgTitles));
    // Qt has one switch for the lines in both directions, so either option turns both on.
    FTable->setShowGrid(options.Contains(dgColLines) || options.Contains(dgRowLines));
    FTable->horizontalHeader()->setSectionResizeMode(
        options.Contains(dgColumnResize) ? QHeaderView::Interactive : QHeaderView::Fixed);
    if (!options.Contains(dgMultiSelect))
        FSelected.Clear();
    Refresh();
}

Integer TDBGrid::VisibleRowCount() const {
    int rowHeight = FTable->verticalHeader()->defaultSectionSize();
    int height = FTable->viewport()->height();
    // Rows shown in part are not counted: 130 pixels with rows of 20 give 6. The result is at
    // least 1, and a row height of 0 cannot cause a division by zero.
    return std::max(1, height / std::max(1, rowHeight));
}

void TDBGrid::UpdateBufferCount() {
    Integer wanted = VisibleRowCount();
    // The buffer is resized only on a real change. Refresh calls this with FRefreshing set, so
    // events the link may raise meanwhile do not start a second refresh.
    if (FLink->BufferCount() != wanted)
        FLink->SetBufferCount(wanted);
}

void TDBGrid::LinkActiveChanged() {
    // A dataset closed or opened again: the old bookmarks mean nothing now.
    FSelected.Clear();
    LayoutChanged();
}

void TDBGrid::PersistentColumnAdding() {
    if (!FDefaultColumns)
        return;
    // From here on LayoutChanged leaves the columns to the program, as long as there is at least
    // one.
    FDefaultColumns = false;
    FColumns.ClearDefault();
}

void TDBGrid::BuildDefaultColumns() {
    TDataSet *ds = DataSet();
    // The setters below call LayoutChanged. Without this flag that would come back here and clear
    // the list while its columns are still being filled in.
    FBuildingColumns = true;
    FColumns.ClearDefault();
    // With a closed dataset no columns are made and the flag stays false; LayoutChanged tries
    // again later because the count is still 0.
    FDefaultColumns = ds && ds->Active();
    if (FDefaultColumns) {
        for (Integer i = 0; i < ds->FieldCount(); ++i) {
            TField *f = ds->Fields().Fields(i);
            if (!f->Visible())
                continue;
            TColumn *c = FColumns.AddDefault();
            c->SetFieldName(f->FieldName());
            c->Title().SetCaption(f->DisplayName());
            c->SetAlignment(f->Alignment());
        }
    }
    FBuildingColumns = false;
}

void TDBGrid::LayoutChanged() {
    if (FRefreshing || FBuildingColumns)
        return;
    // Default columns are made anew at each layout change, so a pointer to one does not outlast
    // it; columns the program added are kept.
    if (FColumns.Count() == 0 || FDefaultColumns)
        BuildDefaultColumns();
    ApplyColumns();
    Refresh();
}

Integer TDBGrid::ColumnWidth(TColumn *column, const QFont &titleFont) const {
    if (column->WidthByUser())
        return column->Width();
    // As wide as the title and the field's length need (a long text field as a long name needs, and
    // Refresh widens it to the values shown), but no wider than the grid shows at once, so one column
    // never hides every other; the grid scrolls sideways for the rest. A width the program set is the
    // least.
    TField *field = column->Field();
    // A column whose field cannot be found is given room for 10 characters.
    const int chars = std::min(field ? field->DisplayWidth() : 10, LongFieldChars);
    const int title =
        QFontMetrics(titleFont).horizontalAdvance(ToQString(column->Title().Caption())) + TitlePadding;
    const int content = chars * FieldCharWidth(QFontMetrics(FTable->font())) + CellPadding;
    const int shown = FTable->viewport()->width();
    // With a title of 60, a content of 330 and 250 pixels visible the column gets 250; a program
    // width of 300 would raise it to 300. The title is never cut by the cap: a title of 280 in the
    // same grid gives 280.
    return std::max<Integer>(column->Width(), std::min(std::max(title, content), std::max(shown, title)));
}

void TDBGrid::ApplyColumns() {
    // Marks the widths set below as the grid's own, so that the sectionResized handler does not
    // record them as the user's.
    FRefreshing = true;
    // Kept so that the resize handler can tell a new width, which changes the caps, from a new
    // height, which does not.
    FWidthsForViewport = FTable->viewport()->width();
    const auto &created = FColumns.Created();
    FTable->setColumnCount(static_cast<int>(created.size()));
    for (size_t i = 0; i < created.size(); ++i) {
        TColumn *c = created[i].get();
        auto *title = new QTableWidgetItem(ToQString(c->Title().Caption())); // owned by the table
        title->setTextAlignment(QtAlignmentOf(c->Title().Alignment()));
        // The title takes the header's font and only the boldness of the column's own title font.
        // The same font goes to ColumnWidth, so a bold title is measured bold.
        QFont font = FTable->horizontalHeader()->font();
        font.setBold(c->Title().Font().Style().Contains(fsBold));
        title->setFont(font);
        FTable->setHorizontalHeaderItem(static_cast<int>(i), title);
        FTable->setColumnWidth(static_cast<int>(i), ColumnWidth(c, font));
        FTable->setColumnHidden(static_cast<int>(i), !c->Visible());
    }
    FRefreshing = false;
}

void TDBGrid::Refresh(bool recount) {
    // The steps below can raise link events that lead back here; the flag turns such nested calls
    // into no-ops.
    if (FRefreshing || !FTable)
        return;
    FRefreshing = true;
    TDataSet *ds = DataSet();
    if (!FLink->Active() || !ds) {
        FTable->setRowCount(0);
        FScroll->setRange(0, 0);
        // A count of -1 forces a new count at the next refresh with an open dataset, even if that
        // one comes from scrolling.
        FRecordCount = -1;
        FRefreshing = false;
        return;
    }
    UpdateBufferCount();
    Integer rows = FLink->RecordCount();
    Integer current = FLink->ActiveRecord();
    const auto &created = FColumns.Created();
    FTable->setRowCount(rows);
    bool multi = FOptions.Contains(dgMultiSelect) && FSelected.Count() > 0;
    QPalette palette = FTable->palette();
    const QFontMetrics metrics(FTable->font());
    std::vector<int> widest(created.size(), 0);
    try {
        for (Integer r = 0; r < rows; ++r) {
            // Points the link at a buffered row, so the field texts and the bookmark read below
            // are that row's, without moving the dataset. The active record has to be put back on
            // each way out.
            FLink->SetActiveRecord(r);
            bool selected = multi && FSelected.IndexOf(ds->GetBookmark()) >= 0;
            bool isCurrent = r == current;
            for (size_t c = 0; c < created.size(); ++c) {
                TField *f = ds->FindField(created[c]->FieldName());
                const QString text = f ? ToQString(f->DisplayText()) : QString();
                widest[c] = std::max(widest[c], metrics.horizontalAdvance(text));
                auto *item = new QTableWidgetItem(text); // owned by the table
                item->setTextAlignment(QtAlignmentOf(created[c]->Alignment()));
                // Selection wins over the current row: a selected row gets the highlight colours,
                // while the current row is tinted only with dgRowSelect and when it is not
                // selected.
                if (selected || (isCurrent && FOptions.Contains(dgRowSelect))) {
                    item->setBackground(
                        palette.color(selected ? QPalette::Highlight : QPalette::AlternateBase));
                    if (selected)
                        item->setForeground(palette.color(QPalette::HighlightedText));
                }
                FTable->setItem(r, static_cast<int>(c), item);
            }
        }
    } catch (...) {
        // Otherwise the link would stay on the row that failed, and later reads would take its
        // values for the current record's.
        FLink->SetActiveRecord(current);
        FRefreshing = false;
        throw;
    }
    FLink->SetActiveRecord(current);
    WidenToValues(widest);
    if (rows > 0 && FColumns.Count() > 0) {
        // FSelectedIndex is a display position and is limited to the last column, as columns may
        // have gone since it was set; setCurrentCell wants the logical index. NoUpdate keeps Qt
        // from selecting the cell.
        int logical =
            FTable->horizontalHeader()->logicalIndex(std::min(FSelectedIndex, FColumns.Count() - 1));
        FTable->setCurrentCell(current, std::max(0, logical), QItemSelectionModel::NoUpdate);
    }
    // The scroll bar: the record number among all records, counted once per change of the dataset
    // (scrolling keeps the count).
    if (recount || FRecordCount < 0)
        FRecordCount = ds->RecordCount();
    Integer recNo = ds->RecNo();
    // The bar counts from 0: 50 records give a range of 0 to 49, and record 10 stands at 9.
    // Without a valid record number the bar stays where it is.
    FScroll->setRange(0, std::max(0, FRecordCount - 1));
    FScroll->setPageStep(std::max(1, rows));
    if (recNo > 0)
        FScroll->setValue(recNo - 1);
    FRefreshing = false;
}

// Columns only grow here: a value 300 pixels wide in a grid showing 250 asks for 250, so a column
// of 180 is widened and one of 260 stays. Refresh calls this with FRefreshing set, so the new
// widths do not count as the user's.
void TDBGrid::WidenToValues(const std::vector<int> &widest) {
    // A value shown is read whole, up to the grid's visible width; a column the user sized stays.
    const int shown = FTable->viewport()->width();
    const auto &created = FColumns.Created();
    for (size_t c = 0; c < created.size() && c < widest.size(); ++c) {
        const int column = static_cast<int>(c);
        const int wanted = std::min(widest[c] + CellPadding, shown);
        if (!created[c]->WidthByUser() && wanted > FTable->columnWidth(column))
            FTable->setColumnWidth(column, wanted);
    }
}

void TDBGrid::ColumnMoved() {
    // Columns keep their identity; only the display order changed. The selected column follows.
    Refresh();
}

void TDBGrid::SetSelectedIndex(Integer index) {
    // An index outside the columns is ignored, so the Left key in the first column and the Right
    // key in the last do nothing. The index is a display position.
    if (index < 0 || index >= FColumns.Count() || index == FSelectedIndex)
        return;
    FSelectedIndex = index;
    if (OnColEnter)
        OnColEnter(this);
    Refresh();
}

void TDBGrid::ClickRow(Integer row, bool toggle) {
    TDataSet *ds = DataSet();
    if (!ds || !ds->Active() || row < 0 || row >= FLink->RecordCount())
        return;
    // Rows are numbered within the buffer, so the distance to the active row is the move: row 5
    // with row 2 active gives MoveBy(3).
    ds->MoveBy(row - FLink->ActiveRecord());
    if (!FOptions.Contains(dgMultiSelect))
        return;
    if (toggle) {
        // The move comes first, so the clicked row is now the current one and its selection is
        // what is toggled.
        FSelected.SetCurrentRowSelected(!FSelected.CurrentRowSelected());
    } else {
        // A plain click selects the clicked row alone.
        FSelected.Clear();
        FSelected.SetCurrentRowSelected(true);
    }
}

bool TDBGrid::MousePress(QEvent *event) {
    auto *me = static_cast<QMouseEvent *>(event);
    if (me->button() != Qt::LeftButton)
        return false;
    FTable->setFocus(Qt::MouseFocusReason); // also when it is no tab stop, a click focuses it
    QPoint pos = me->position().toPoint();
    // A click below the last row gives -1, which ClickRow ignores and for which OnCellClick does
    // not run.
    int row = FTable->rowAt(pos.y());
    int logical = FTable->columnAt(pos.x());
    Application->RunUserEvent([&] {
        // The table reports the logical column, while the selected index is a display position.
        if (logical >= 0)
            SetSelectedIndex(FTable->horizontalHeader()->visualIndex(logical));
        ClickRow(row, me->modifiers() & Qt::ControlModifier);
        if (OnCellClick && row >= 0 && row < FLink->RecordCount())
            OnCellClick(logical >= 0 && logical < FColumns.Count()
                            ? FColumns.Created()[static_cast<size_t>(logical)].get()
                            : nullptr);
    });
    // Swallowing the press keeps Qt from moving its own current cell; Refresh sets that cell from
    // the dataset.
    return true;
}

bool TDBGrid::KeyPress(QEvent *event) {
    auto *ke = static_cast<QKeyEvent *>(event);
    TDataSet *ds = DataSet();
    bool ctrl = ke->modifiers() & Qt::ControlModifier;
    // Without an open dataset the keys are left to the table.
    if (!ds || !ds->Active())
        return false;
    bool handled = true;
    Application->RunUserEvent([&] {
        switch (ke->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            // Moving with the keys drops the selection and selects nothing.
            if (FOptions.Contains(dgMultiSelect))
                FSelected.Clear();
            // A page is the number of buffered rows: with 12 of them Page Up moves by -12. An
            // empty grid still uses 1.
            Integer page = std::max(1, FLink->RecordCount());
            Integer by = ke->key() == Qt::Key_Up       ? -1
                         : ke->key() == Qt::Key_Down   ? 1
                         : ke->key() == Qt::Key_PageUp ? -page
                                                       : page;
            ds->MoveBy(by);
            break;
        }
        case Qt::Key_Home:
        case Qt::Key_End:
            // Without Ctrl or dgRowSelect these keys do nothing, but they still count as handled,
            // so the table does not move its own cell.
            if (ctrl || FOptions.Contains(dgRowSelect)) {
                if (FOptions.Contains(dgMultiSelect))
                    FSelected.Clear();
                if (ke->key() == Qt::Key_Home)
                    ds->First();
                else
                    ds->Last();
            }
            break;
        case Qt::Key_Left:
            SetSelectedIndex(FSelectedIndex - 1);
            break;
        case Qt::Key_Right:
            SetSelectedIndex(FSelectedIndex + 1);
            break;
        case Qt::Key_Tab:
            // Without dgTabs the key is passed on, and Qt uses it to move the focus to another
            // control.
            if (!FOptions.Contains(dgTabs))
                handled = false;
            else
                SetSelectedIndex(FSelectedIndex + 1);
            break;
        case Qt::Key_Backtab:
            if (!FOptions.Contains(dgTabs))
                handled = false;
            else
                SetSelectedIndex(FSelectedIndex - 1);
            break;
        case Qt::Key_Delete:
            // Delete without Ctrl is consumed and deletes nothing.
            if (ctrl)
                DeleteKey();
            break;
        default:
            handled = false;
            break;
        }
    });
    return handled;
}

void TDBGrid::DeleteKey() {
    TDataSet *ds = DataSet();
    if (ReadOnly)
        return;
    if (!ds || !ds->Active() || ds->IsEmpty() || !ds->CanModify())
        return;
    if (FOptions.Contains(dgConfirmDelete)) {
        // The plural question appears from two selected rows on; with one or none the single
        // question is asked.
        const AnsiString &question = FSelected.Count() > 1 ? DeleteAllQuestion : DeleteRecordQuestion;
        if (MessageDlg(question, mtConfirmation, {mbOK, mbCancel}) != mrOk)
            return;
    }
    // Selected rows take precedence: the current record is deleted through the dataset only when
    // nothing is selected.
    if (FSelected.Count() > 0)
        FSelected.Delete();
    else
        ds->Delete();
}

bool TDBGrid::FilterEvent(QObject *watched, QEvent *event) {
    if (watched == FTable->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // A press on a disabled grid is not handled here and goes on to Qt.
            return CanReceiveInput() && MousePress(event);
        case QEvent::MouseButtonDblClick:
            if (OnDblClick && CanReceiveInput())
                UserEvent(OnDblClick);
            // The press that began the double click has already moved the dataset, so Qt's own
            // handling is not wanted.
            return true;
        case QEvent::Wheel: {
            TDataSet *ds = DataSet();
            if (ds && ds->Active() && CanReceiveInput()) {
                // One notch of a usual wheel is 120 units, positive when turned away from the
                // user. A delta of 240 gives 2 steps and MoveBy(-6), six records up.
                int steps = static_cast<QWheelEvent *>(event)->angleDelta().y() / 120;
                Application->RunUserEvent([&] { ds->MoveBy(-3 * steps); });
            }
            return true;
        }
        case QEvent::Resize:
            Application->RunUserEvent([this] {
                // A new height needs just the Refresh below, which fits the number of buffered
                // rows to it.
                if (FTable->viewport()->width() != FWidthsForViewport)
                    ApplyColumns(); // the widths' cap is the visible width
                Refresh();
            });
            return false;
        default:
            return false;
        }
    }
    if (watched == FTable && event->type() == QEvent::KeyPress) {
        // The general key handling goes first, so OnKeyDown and OnKeyPress can swallow a key
        // before it moves the dataset.
        if (TWinControl::FilterEvent(watched, event))
            return true;
        return KeyPress(event);
    }
    return TWinControl::FilterEvent(watched, event);
}
