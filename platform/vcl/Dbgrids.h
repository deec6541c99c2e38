// The data-aware grid: columns over a data source's dataset, whole-row and multi-row selection by
// bookmarks, title clicks, and Ctrl+Delete. The grid shows only the rows its data link buffers (the
// rows that fit), moving the dataset to scroll, so no table is ever read whole to draw it. Columns are
// as wide as their titles, their fields and the values shown need, up to the grid's visible width, and
// the grid scrolls sideways for the columns that do not fit.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Controls.h"
#include "Datasource.h"

class QScrollBar;
class QTableWidget;
class TDataSet;
class TDBGrid;
class TField;
class TGridDataLink;

enum TDBGridOption : Byte {
    dgEditing,
    dgAlwaysShowEditor,
    dgTitles,
    dgIndicator,
    dgColumnResize,
    dgColLines,
    dgRowLines,
    dgTabs,
    dgRowSelect,
    dgAlwaysShowSelection,
    dgConfirmDelete,
    dgCancelOnExit,
    dgMultiSelect,
};
using TDBGridOptions = TEnumSet<TDBGridOption>;

class TColumn;

// A column's title; every change shows in the header at once.
class TColumnTitle {
public:
    explicit TColumnTitle(TColumn *column);
    AnsiString Caption() const { return FCaption; }
    void SetCaption(const AnsiString &caption);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment alignment);
    TFont &Font() { return FFont; }
    const TFont &Font() const { return FFont; }

private:
    TColumn *FColumn;
    AnsiString FCaption;
    TAlignment FAlignment = taLeftJustify;
    TFont FFont;
};

class TColumn : public TObject {
public:
    TColumn(TDBGrid *grid, Integer id);
    // Stable identity: the creation number, kept when the user drags the column elsewhere.
    Integer ID() const { return FID; }
    // The display position.
    Integer Index() const;
    AnsiString FieldName() const { return FFieldName; }
    void SetFieldName(const AnsiString &name);
    // The dataset's field of that name while the dataset is open, else nullptr.
    TField *Field() const;
    TColumnTitle &Title() { return FTitle; }
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment alignment);
    // Pixels; 0 means the field's display width. A width set by the program is the least the column
    // shows: it still widens to its title and its field's length while the grid's width allows.
    Integer Width() const { return FWidth; }
    void SetWidth(Integer width);
    // The user dragged the title's edge: the column keeps exactly that width.
    void SetWidthByUser(Integer width);
    bool WidthByUser() const { return FWidthByUser; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool visible);
    // Shows a title change (caption, alignment, font) in the header.
    void TitleChanged();

private:
    TDBGrid *FGrid;
    Integer FID;
    AnsiString FFieldName;
    TColumnTitle FTitle;
    TAlignment FAlignment = taLeftJustify;
    Integer FWidth = 0;
    bool FWidthByUser = false;
    bool FVisible = true;
};

class TDBGridColumns {
public:
    explicit TDBGridColumns(TDBGrid *grid) : FGrid(grid) {}
    TColumn *Add();
    Integer Count() const { return static_cast<Integer>(FColumns.size()); }
    // The column at display position index.
    TColumn *Items(Integer index) const;
    TColumn *operator[](Integer index) const { return Items(index); }
    // The column with that identity, or nullptr.
    TColumn *FindItemID(Integer id) const;
    void Clear();
    // In creation order (the header's logical order).
    const std::vector<std::unique_ptr<TColumn>> &Created() const { return FColumns; }

private:
    friend class TDBGrid;
    // The grid's own columns for a dataset shown without persistent ones.
    TColumn *AddDefault();
    void ClearDefault();
    TDBGrid *FGrid;
    std::vector<std::unique_ptr<TColumn>> FColumns;
    Integer FNextID = 0;
};

// The selected rows' bookmarks, kept sorted by the dataset's CompareBookmarks (display order). The
// list is emptied when the dataset closes or opens and when the grid's data source changes; deleting
// records leaves the other entries as they are.
class TBookmarkList {
public:
    explicit TBookmarkList(TDBGrid *grid) : FGrid(grid) {}
    Integer Count() const { return static_cast<Integer>(FList.size()); }
    const TBookmark &Items(Integer index) const;
    const TBookmark &operator[](Integer index) const { return Items(index); }
    bool CurrentRowSelected() const;
    void SetCurrentRowSelected(bool value);
    bool Find(const TBookmark &bookmark, Integer &index) const;
    Integer IndexOf(const TBookmark &bookmark) const;
    void Clear();
    // Deletes the selected records from the dataset (from the last to the first) and empties the list.
    void Delete();

private:
    TDataSet *DataSet() const;
    TDBGrid *FGrid;
    std::vector<TBookmark> FList;
};

using TDBGridClickEvent = std::function<void(TColumn *column)>;

class TDBGrid : public TWinControl {
public:
    explicit TDBGrid(TWinControl *parent);
    ~TDBGrid() override;

    TDataSource *DataSource() const;
    // Rebinding empties the selection.
    void SetDataSource(TDataSource *source);
    TDBGridOptions Options() const { return FOptions; }
    void SetOptions(TDBGridOptions options);
    // Refuses Ctrl+Delete. Editing in the cells is never offered.
    bool ReadOnly = false;

    TDBGridColumns &Columns() { return FColumns; }
    TBookmarkList &SelectedRows() { return FSelected; }
    // The column that has the focus (display position).
    Integer SelectedIndex() const { return FSelectedIndex; }
    void SetSelectedIndex(Integer index);

    TDBGridClickEvent OnTitleClick;
    TNotifyEvent OnColEnter;
    // After a click on a data row has made it current and set the selection; the column is the one
    // clicked (null outside the columns).
    TDBGridClickEvent OnCellClick;

    // The rows the grid shows (and its data link buffers).
    Integer VisibleRowCount() const;

    bool FilterEvent(QObject *watched, QEvent *event) override;
    bool TakesExtraRoom() const override { return Align() == alClient || Align() == alNone; }

    // ---- called by the data link and the columns ----
    void LinkActiveChanged();
    // Redraws the buffered rows; recount also refreshes the record count behind the scroll bar.
    void Refresh(bool recount = true);
    void LayoutChanged();
    QTableWidget *Table() const { return FTable; }
    // A column added by the program replaces the columns made from the fields.
    void PersistentColumnAdding();

private:
    void BuildDefaultColumns();
    void ApplyColumns();
    Integer ColumnWidth(TColumn *column, const QFont &titleFont) const;
    // Widens the columns to the widest value of each among the rows shown (pixels, in creation order).
    void WidenToValues(const std::vector<int> &widest);
    void UpdateBufferCount();
    bool MousePress(QEvent *event);
    bool KeyPress(QEvent *event);
    void DeleteKey();
    void ClickRow(Integer row, bool toggle);
    void ColumnMoved();
    TDataSet *DataSet() const;

    QWidget *FFrame;
    QTableWidget *FTable;
    QScrollBar *FScroll;
    std::unique_ptr<TGridDataLink> FLink;
    TDBGridOptions FOptions;
    TDBGridColumns FColumns;
    TBookmarkList FSelected;
    Integer FSelectedIndex = 0;
    Integer FRecordCount = -1;   // cached at each dataset change, never counted per repaint
    int FWidthsForViewport = -1; // the visible width the column widths were worked out for
    bool FDefaultColumns = false;
    bool FBuildingColumns = false;
    bool FRefreshing = false;
};
