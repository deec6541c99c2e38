// TDataSource and the data links: state tracking, the window of record buffers a link sees, and the
// master link that keeps a detail dataset on its master's record.
#include "Datasource.h"

#include <algorithm>

#include "Dataset.h"

// --- TDataSource --------------------------------------------------------------------------------

TDataSource::TDataSource(TComponent *owner) : TComponent(owner) {}

// Detaches from the dataset first, then turns each link inactive. Destroying comes before both so
// that SetState leaves out the source's own events.
TDataSource::~TDataSource() {
    Destroying();
    if (FDataSet != nullptr)
        FDataSet->RemoveDataSource(this);
    std::vector<TDataLink *> links;
    // The links are swapped out so that a callback run by UpdateState cannot disturb this loop.
    links.swap(FDataLinks);
    for (TDataLink *link : links) {
        link->FDataSource = nullptr;
        link->UpdateState();
    }
}

void TDataSource::SetDataSet(TDataSet *dataSet) {
    if (dataSet == FDataSet)
        return;
    // Checked before anything is detached, so a refused dataset leaves the current connection in
    // place.
    if (IsLinkedTo(dataSet))
        DatabaseError(DbTexts::SCircularDataLink, this);
    if (FDataSet != nullptr)
        FDataSet->RemoveDataSource(this);
    if (dataSet != nullptr)
        dataSet->AddDataSource(this);
}

void TDataSource::SetEnabled(bool value) {
    FEnabled = value;
    UpdateState();
}

void TDataSource::Edit() {
    if (AutoEdit && FState == dsBrowse && FDataSet != nullptr)
        FDataSet->Edit();
}

// Climbs from a dataset to its master source and on to that source's dataset. If detail D follows
// this source, IsLinkedTo(D) is true and D cannot become its dataset. The guard ends the walk when
// the chain loops without passing through this source.
bool TDataSource::IsLinkedTo(TDataSet *dataSet) const {
    for (int guard = 0; dataSet != nullptr && guard < 10000; ++guard) {
        TDataSource *source = dataSet->GetDataSource();
        if (source == nullptr)
            return false;
        if (source == this)
            return true;
        dataSet = source->DataSet();
    }
    return false;
}

void TDataSource::UpdateState() {
    if (FEnabled && FDataSet != nullptr)
        SetState(FDataSet->State());
    else
        SetState(dsInactive);
}

void TDataSource::SetState(TDataSetState value) {
    if (FState == value)
        return;
    TDataSetState prior = FState;
    // Assigned before notifying, because the links read State() to work out their own flags.
    FState = value;
    NotifyDataLinks(deUpdateState, 0);
    if (ComponentState().Contains(csDestroying))
        return;
    if (OnStateChange)
        OnStateChange(this);
    // Coming out of dsInactive, a null field announces that a whole record is now there to show.
    if (prior == dsInactive && OnDataChange)
        OnDataChange(this, nullptr);
}

void TDataSource::NotifyDataLinks(TDataEvent event, std::intptr_t info) {
    std::vector<TDataLink *> links = FDataLinks; // a link may detach itself while notified
    // The search in the live list skips links removed by an earlier callback; links added
    // meanwhile wait for the next event.
    for (TDataLink *link : links)
        if (std::find(FDataLinks.begin(), FDataLinks.end(), link) != FDataLinks.end())
            link->DataEvent(event, info);
}

void TDataSource::DataEvent(TDataEvent event, std::intptr_t info) {
    // Handled before the inactive test below, or an inactive source could never wake up.
    if (event == deUpdateState) {
        UpdateState();
        return;
    }
    if (FState == dsInactive)
        return;
    // Links hear the event before the source's own handlers do.
    NotifyDataLinks(event, info);
    switch (event) {
    case deFieldChange:
        if (OnDataChange)
            OnDataChange(this, reinterpret_cast<TField *>(info));
        break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
        if (OnDataChange)
            OnDataChange(this, nullptr);
        break;
    case deUpdateRecord:
        if (OnUpdateData)
            OnUpdateData(this);
        break;
    default:
        break;
    }
}

void TDataSource::AddDataLink(TDataLink *link) {
    FDataLinks.push_back(link);
    link->FDataSource = this;
    // The dataset sizes its buffers before the link turns active, since activation computes the
    // link's window from that size.
    if (FDataSet != nullptr)
        FDataSet->UpdateBufferCount();
    link->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink *link) {
    link->FDataSource = nullptr;
    FDataLinks.erase(std::remove(FDataLinks.begin(), FDataLinks.end(), link), FDataLinks.end());
    // With FDataSource already null this turns the link inactive, before the dataset recounts its
    // buffers without it.
    link->UpdateState();
    if (FDataSet != nullptr)
        FDataSet->UpdateBufferCount();
}

// --- TDataLink ----------------------------------------------------------------------------------

TDataLink::~TDataLink() {
    // No virtual calls from here: just leave the source.
    if (FDataSource != nullptr) {
        auto &links = FDataSource->FDataLinks;
        links.erase(std::remove(links.begin(), links.end(), this), links.end());
        if (FDataSource->FDataSet != nullptr &&
            !FDataSource->FDataSet->ComponentState().Contains(csDestroying))
            FDataSource->FDataSet->UpdateBufferCount();
        FDataSource = nullptr;
    }
}

TDataSet *TDataLink::DataSet() const {
    return FDataSource != nullptr ? FDataSource->DataSet() : nullptr;
}

void TDataLink::SetDataSource(TDataSource *dataSource) {
    if (dataSource == FDataSource)
        return;
    // Leaving the old source first makes an active link report inactive before it reports active
    // on the new one.
    if (FDataSource != nullptr)
        FDataSource->RemoveDataLink(this);
    if (dataSource != nullptr)
        dataSource->AddDataLink(this);
}

void TDataLink::SetReadOnly(bool value) {
    if (FReadOnly == value)
        return;
    FReadOnly = value;
    UpdateState();
}

void TDataLink::SetBufferCount(Integer value) {
    if (value < 1)
        value = 1;
    if (FBufferCount == value)
        return;
    FBufferCount = value;
    if (TDataSet *dataSet = DataSet()) {
        // Must precede UpdateRange, which fits the link's window inside the dataset's buffer
        // count.
        dataSet->UpdateBufferCount();
        if (FActive)
            UpdateRange();
    }
}

Integer TDataLink::ActiveRecord() const {
    TDataSet *dataSet = DataSet();
    if (dataSet == nullptr || !FActive || FDataSource->State() == dsSetKey)
        return 0;
    // Converts a dataset row to a link row: active row 7 in a window starting at 5 gives 2.
    // SetActiveRecord does the reverse.
    return dataSet->FActiveRecord - FFirstRecord;
}

void TDataLink::SetActiveRecord(Integer value) {
    TDataSet *dataSet = DataSet();
    if (dataSet == nullptr || !FActive || FDataSource->State() == dsSetKey)
        return;
    dataSet->SetActiveRecord(value + FFirstRecord);
}

Integer TDataLink::RecordCount() const {
    TDataSet *dataSet = DataSet();
    if (dataSet == nullptr || !FActive)
        return 0;
    Integer count = dataSet->FRecordCount - FFirstRecord;
    // With 8 records loaded and a window of 10 rows starting at 5, only 3 are available.
    return std::clamp(count, 0, FBufferCount);
}

bool TDataLink::Edit() {
    if (!FReadOnly && FDataSource != nullptr)
        FDataSource->Edit();
    // FEditing is refreshed during the call above, when the dataset's state change comes back
    // through UpdateState.
    return FEditing;
}

void TDataLink::UpdateRecord() {
    // While set, DataEvent holds back RecordChanged, so the link does not reload the value it is
    // writing. It must be cleared on an exception too, or the link would stay deaf to field
    // changes.
    FUpdating = true;
    try {
        UpdateData();
    } catch (...) {
        FUpdating = false;
        throw;
    }
    FUpdating = false;
}

void TDataLink::UpdateState() {
    SetActive(FDataSource != nullptr && FDataSource->State() != dsInactive);
    SetEditing(FDataSource != nullptr && IsEditState(FDataSource->State()) && !FReadOnly);
}

void TDataLink::SetActive(bool value) {
    if (FActive == value)
        return;
    FActive = value;
    // The window is set before ActiveChanged, so an override can already read ActiveRecord and
    // RecordCount.
    if (value)
        UpdateRange();
    else
        FFirstRecord = 0;
    ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
    if (FEditing == value)
        return;
    FEditing = value;
    EditingChanged();
}

// Moves the window as little as possible to contain the active row. With 10 dataset buffers, 4
// link rows and row 6 active, FFirstRecord may be 3 to 6, so 0 becomes 3. The inner max keeps the
// upper bound from falling below the lower one, which std::clamp does not allow.
void TDataLink::UpdateRange() {
    TDataSet *dataSet = DataSet();
    if (dataSet == nullptr)
        return;
    Integer active = dataSet->FActiveRecord;
    Integer lowest = std::max(0, active - FBufferCount + 1);
    Integer highest = std::min(std::max(0, dataSet->FBufferCount - FBufferCount), active);
    FFirstRecord = std::clamp(FFirstRecord, lowest, std::max(lowest, highest));
}

void TDataLink::DataEvent(TDataEvent event, std::intptr_t info) {
    if (event == deUpdateState) {
        UpdateState();
        return;
    }
    if (!FActive)
        return;
    switch (event) {
    case deFieldChange:
    case deRecordChange:
        // A null field means the whole record changed, as with deRecordChange sent with info 0.
        if (!FUpdating)
            RecordChanged(reinterpret_cast<TField *>(info));
        break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
        Integer count = 0;
        if (FDataSource->State() != dsSetKey) {
            TDataSet *dataSet = DataSet();
            Integer active = dataSet->FActiveRecord;
            // Follows the rows by info, then corrects just enough to keep the active row visible.
            // With 4 rows from 6, row 9 active and info -1, the window would become 5 to 8; count
            // is then 1, so FFirstRecord returns to 6 and DataSetScrolled gets 1.
            Integer first = FFirstRecord + static_cast<Integer>(info);
            Integer last = first + FBufferCount - 1;
            if (active > last)
                count = active - last;
            else if (active < first)
                count = active - first;
            FFirstRecord = std::max(0, first + count);
        }
        if (event == deDataSetChange)
            DataSetChanged();
        else if (event == deDataSetScroll)
            DataSetScrolled(count);
        else
            LayoutChanged();
        break;
    }
    case deUpdateRecord:
        UpdateRecord();
        break;
    case deCheckBrowseMode:
        CheckBrowseMode();
        break;
    case deFocusControl:
        FocusControl(reinterpret_cast<TField *>(info));
        break;
    default:
        break;
    }
}

// --- TMasterDataLink ----------------------------------------------------------------------------

void TMasterDataLink::SetFieldNames(const AnsiString &value) {
    if (FFieldNames == value)
        return;
    FFieldNames = value;
    ActiveChanged();
}

// Rebuilds the master field list, emptied first so that no pointers from a closed master remain.
// An open detail then gets OnMasterChange, or OnMasterDisable if the link is inactive or no fields
// are named.
void TMasterDataLink::ActiveChanged() {
    FFields.clear();
    if (Active()) {
        try {
            FFields = DataSet()->GetFieldList(FFieldNames);
        } catch (...) {
            FFields.clear();
            throw;
        }
    }
    // FDataSet is the detail; DataSet() is the master reached through the source.
    if (FDataSet->Active() && !FDataSet->ComponentState().Contains(csDestroying)) {
        if (Active() && !FFields.empty()) {
            if (OnMasterChange)
                OnMasterChange(this);
        } else if (OnMasterDisable) {
            OnMasterDisable(this);
        }
    }
}

// Runs when the master is about to leave or store its record, so the detail's pending edit is
// settled while its master record is still current.
void TMasterDataLink::CheckBrowseMode() {
    if (FDataSet->Active())
        FDataSet->CheckBrowseMode();
}

// A layout change can replace field objects, so the cached pointers are looked up again.
void TMasterDataLink::LayoutChanged() {
    ActiveChanged();
}

void TMasterDataLink::RecordChanged(TField *field) {
    if (DataSource()->State() == dsSetKey || !FDataSet->Active() || FFields.empty())
        return;
    // Changes to fields outside the master list do not disturb the detail. A null field passes,
    // which is how scrolling arrives here through DataSetChanged.
    if (field != nullptr && std::find(FFields.begin(), FFields.end(), field) == FFields.end())
        return;
    if (OnMasterChange)
        OnMasterChange(this);
}
