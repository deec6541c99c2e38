// The expression engine reads index definitions through its own small interface (TMRVExprIndexDef);
// these views show the storage layer's TMRVIndexDef through it. The views live per thread and
// stay valid until the next call that lists all definitions, which is longer than any offer.
#include <memory>
#include <mutex>
#include <vector>

#include "Mrvbase.h"
#include "Mrvexprcursor.h"
#include "Mrvplanner.h"

namespace {

class TIndexDefView : public TMRVExprIndexDef {
public:
    explicit TIndexDefView(const TMRVIndexDef *def) : Def(def) {}
    Integer GetColumnCount() const override { return Def->GetColumnCount(); }
    AnsiString GetColumnFieldName(Integer column) const override {
        return Def->GetIndexColumn(column)->FieldName;
    }
    bool GetColumnCaseInsensitive(Integer column) const override {
        return Def->GetIndexColumn(column)->CaseInsensitive;
    }
    bool GetColumnDescending(Integer column) const override {
        return Def->GetIndexColumn(column)->Descending;
    }
    Integer GetObjectID() const override { return Def->ObjectID; }
    bool IsTemporary() const override { return Def->Temporary; }
    Integer GetSessionID() const override { return Def->SessionID; }

    const TMRVIndexDef *Def; // borrowed
};

thread_local std::vector<std::unique_ptr<TIndexDefView>> Views;

const TMRVExprIndexDef *ViewOf(const TMRVIndexDef *def) {
    if (!def)
        return nullptr;
    for (const auto &view : Views)
        if (view->Def == def)
            return view.get();
    Views.push_back(std::make_unique<TIndexDefView>(def));
    return Views.back().get();
}

} // namespace

void InstallMRVIndexDefViews() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        SetMRVIndexDefViews(
            [](TMRVIndexDefs *defs) {
                Views.clear();
                std::vector<const TMRVExprIndexDef *> all;
                if (defs)
                    for (Integer i = 0; i < defs->GetCount(); ++i)
                        all.push_back(ViewOf(defs->GetIndexDef(i)));
                return all;
            },
            [](TMRVIndexDef *def) { return ViewOf(def); });
    });
}
