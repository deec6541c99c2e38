// TDataSource connects a dataset to the objects that show or follow it; TDataLink is one such
// follower (a grid, a detail dataset), told about state changes, scrolling, record and layout
// changes in the order the dataset makes them. TMasterDataLink keeps a detail dataset on its master.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Components.h"
#include "Dbcommon.h"

class TDataSet;
class TDataLink;
class TField;

using TDataChangeEvent = std::function<void(TObject *sender, TField *field)>;

class TDataSource : public TComponent {
public:
    explicit TDataSource(TComponent *owner = nullptr);
    ~TDataSource() override;

    TDataSet *DataSet() const { return FDataSet; }
    // May be changed at any time; a dataset whose master chain leads back to this source raises
    // "Circular datalinks are not allowed".
    void SetDataSet(TDataSet *dataSet);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    bool AutoEdit = true;
    // The dataset's state while enabled and attached, else inactive.
    TDataSetState State() const { return FState; }
    // Starts editing the dataset when AutoEdit allows and it is browsing.
    void Edit();
    // True when DataSet's master chain leads to this source.
    bool IsLinkedTo(TDataSet *dataSet) const;

    TNotifyEvent OnStateChange;
    TDataChangeEvent OnDataChange;
    TNotifyEvent OnUpdateData;

    Integer DataLinkCount() const { return static_cast<Integer>(FDataLinks.size()); }
    TDataLink *DataLinks(Integer index) const { return FDataLinks.at(static_cast<std::size_t>(index)); }

private:
    friend class TDataSet;
    friend class TDataLink;

    void DataEvent(TDataEvent event, std::intptr_t info);
    void NotifyDataLinks(TDataEvent event, std::intptr_t info);
    void UpdateState();
    void SetState(TDataSetState value);
    void AddDataLink(TDataLink *link);
    void RemoveDataLink(TDataLink *link);

    TDataSet *FDataSet = nullptr;
    bool FEnabled = true;
    TDataSetState FState = dsInactive;
    std::vector<TDataLink *> FDataLinks; // borrowed; each link detaches itself
};

class TDataLink : public TPersistent {
public:
    TDataLink() = default;
    ~TDataLink() override;
    TDataLink(const TDataLink &) = delete;
    TDataLink &operator=(const TDataLink &) = delete;

    TDataSource *DataSource() const { return FDataSource; }
    void SetDataSource(TDataSource *dataSource);
    TDataSet *DataSet() const;
    // The source is attached to an open dataset.
    bool Active() const { return FActive; }
    // The dataset is editing or inserting and the link is not read-only.
    bool Editing() const { return FEditing; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    // How many record buffers the link wants to see (a grid: its visible rows).
    Integer BufferCount() const { return FBufferCount; }
    void SetBufferCount(Integer value);
    // The link's row of the dataset's active record, 0 .. BufferCount-1. Setting it makes the
    // dataset's active buffer that row (for reading several rows), without moving the cursor.
    Integer ActiveRecord() const;
    void SetActiveRecord(Integer value);
    // Records available in the link's window.
    Integer RecordCount() const;
    // Starts editing through the source; answers Editing.
    bool Edit();
    // Asks the link to write its pending value (UpdateData), without hearing its own change.
    void UpdateRecord();

protected:
    virtual void ActiveChanged() {}
    virtual void CheckBrowseMode() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(Integer /*distance*/) { DataSetChanged(); }
    virtual void EditingChanged() {}
    virtual void FocusControl(TField * /*field*/) {}
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void RecordChanged(TField * /*field*/) {}
    virtual void UpdateData() {}

private:
    friend class TDataSource;

    void DataEvent(TDataEvent event, std::intptr_t info);
    void UpdateState();
    void SetActive(bool value);
    void SetEditing(bool value);
    void UpdateRange();

    TDataSource *FDataSource = nullptr;
    Integer FFirstRecord = 0;
    Integer FBufferCount = 1;
    bool FActive = false;
    bool FEditing = false;
    bool FReadOnly = false;
    bool FUpdating = false;
};

// A link held by a dataset that depends on another one's current record.
class TDetailDataLink : public TDataLink {
public:
    virtual TDataSet *GetDetailDataSet() { return nullptr; }
};

// Follows the master fields named in FieldNames: OnMasterChange when the master's record (or one of
// those fields) changes while both are open, OnMasterDisable when the master closes.
class TMasterDataLink : public TDetailDataLink {
public:
    explicit TMasterDataLink(TDataSet *dataSet) : FDataSet(dataSet) {}

    const AnsiString &FieldNames() const { return FFieldNames; }
    void SetFieldNames(const AnsiString &value);
    // The master's field objects of FieldNames while the link is active.
    const std::vector<TField *> &Fields() const { return FFields; }
    TDataSet *GetDetailDataSet() override { return FDataSet; }

    TNotifyEvent OnMasterChange;
    TNotifyEvent OnMasterDisable;

protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void LayoutChanged() override;
    void RecordChanged(TField *field) override;

private:
    TDataSet *FDataSet;
    AnsiString FFieldNames;
    std::vector<TField *> FFields;
};
