// The foreign-currency order window's database components and field lists.
#include "Foreigndata.h"

#include "Fielddefs.h"
#include "Mrvmain.h"
#include "Pf1data.h"

namespace {

// Builds a database and table component pair for each TForeignList value and opens or closes a
// pair on request. The list value is the key throughout: it indexes the file table, the component
// names and both vectors, so these must keep the order of the enum. Construction names the
// components, sets their options and fills in the field definitions, but calls no Open. Open later
// hands the same field list over as a callback, so a table created then has the structure the
// component was given.
const TForeignFile Files[flCount] = {
    {"deviza.mrv", "DBDMegbizas", "megbizas"},
    {"dmegbizo.mrv", "DBDMegbizo", "megbizo"},
    {"dkedvezmenyezett.mrv", "DBDKedvezmenyezett", "kedvezmenyezett"},
    {"dugyintezo.mrv", "DBDugyintezo", "DBDugyintezo"},
    {"dbanklist.mrv", "DBDbanklist", "DBDbanklist"},
};

// The first name of a row goes to the database component, the second to its table. A new list
// needs a row here and in Files at the same position.
const char *const ComponentNames[flCount][2] = {{"DBMegbizas", "Table1"},
                                                {"DBMegbizo", "Table2"},
                                                {"DBKedvezmenyezett", "Table3"},
                                                {"Database4", "Table4"},
                                                {"Database5", "Table5"}};

void AddTextFields(TFieldDefs &defs, std::initializer_list<std::pair<const char *, Integer>> fields) {
    for (const auto &[name, size] : fields)
        defs.Add(name, ftString, size);
}

} // namespace

const TForeignFile &ForeignFile(TForeignList list) {
    return Files[list];
}

// Appends to defs without clearing it first. Both the constructor and the callback in Open come
// here, which keeps the two definitions the same.
void AddForeignFieldDefs(TForeignList list, TFieldDefs &defs) {
    switch (list) {
    case flOrders:
        // The order form's grid columns find these fields by name, so a field renamed here must be
        // renamed there too. The 19 places of osszegsz equal ForeignAmountWidth; a wider amount
        // box needs a wider field.
        AddTextFields(defs, {{"sorszam", 16},       {"ugyintezo", 100},     {"megbizoszamlaszam", 31},
                             {"megbizonev", 148},   {"kedvszamlaszam", 35}, {"kedvnev", 148},
                             {"kedvbanknev", 148},  {"swiftkod", 11},       {"kozlendo", 185},
                             {"ktgszamlaszam", 26}, {"szdevizanem", 3},     {"igazolas", 1},
                             {"faxszam", 10},       {"mdevizanem", 3},      {"osszegsz", 19},
                             {"osszegb", 300},      {"udevizanem", 3},      {"mjogcimkod", 3},
                             {"korszagkod", 2},     {"fizetesmod", 15},     {"ktgmod", 15},
                             {"valutanap", 15},     {"hely", 23},           {"datum", 15},
                             {"nyomtatva", 1}});
        break;
    case flPayers:
        AddTextFields(defs, {{"nev", 148},
                             {"szamlaszam", 31},
                             {"devizanem", 3},
                             {"jogcimkod", 3},
                             {"igazolas", 1},
                             {"faxszam", 10},
                             {"osszegsz", 19}});
        break;
    case flBeneficiaries:
        AddTextFields(defs, {{"nev", 148},
                             {"szamlaszam", 31},
                             {"devizanem", 3},
                             {"kedvbanknev", 148},
                             {"swiftkod", 11},
                             {"kozlendo", 148},
                             {"korszagkod", 2}});
        break;
    case flClerks:
        AddTextFields(defs, {{"nev", 76}});
        break;
    // The bank list shares the default branch, so a value outside the five lists would get the
    // bank fields as well.
    case flBanks:
    default:
        AddTextFields(defs, {{"nev", 148}, {"swift", 11}});
        break;
    }
}

TForeignComponents::TForeignComponents() {
    for (int list = 0; list < flCount; ++list) {
        auto database = std::make_unique<TMRVDatabase>();
        database->SetName(ComponentNames[list][0]);
        database->Exclusive = false;
        database->MultiUser = false;
        database->SetMaxConnections(500);
        database->SetSessionName("Default");
        auto table = std::make_unique<TMRVTable>();
        table->SetName(ComponentNames[list][1]);
        table->SetExclusive(false);
        table->StoreDefs = true;
        AddForeignFieldDefs(static_cast<TForeignList>(list), table->FieldDefs());
        // Pushing in loop order is what makes position `list` in both vectors the pair of that
        // list; the accessors index without a check.
        FDatabases.push_back(std::move(database));
        FTables.push_back(std::move(table));
    }
}

// Defined here because deleting through unique_ptr needs the full component types, which the
// header only forward-declares.
TForeignComponents::~TForeignComponents() {
    FTables.clear();
    FDatabases.clear();
}

// The conversion from table to TDataSet needs the full class too, so unlike Table this accessor
// cannot stand inline in the header.
TDataSet *TForeignComponents::DataSet(TForeignList list) const {
    return FTables[list].get();
}

// The names for the file, the logical database and the table come from one row of Files, and the
// callback captures the list by value, so fields and names belong to the same list.
void TForeignComponents::Open(TForeignList list) {
    const TForeignFile &file = Files[list];
    OpenOrCreateTable(*FDatabases[list], *FTables[list], file.DatabaseName, file.FileName, file.TableName,
                      [list](TFieldDefs &defs) { AddForeignFieldDefs(list, defs); });
}

void TForeignComponents::Close(TForeignList list) {
    CloseTable(*FTables[list], *FDatabases[list]);
}
