// Order templates of the transfer-order window: saving the editor as a named template, loading one
// back, deleting, clearing, and the default template kept in the configuration record.
#include "Ansistrings.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Pf1form.h"
#include "Unit3.h"
#include "Vcl.h"

namespace {

// Moves order templates between the editor boxes and the Templates table, and keeps the name of
// the default one in the configuration. Loading and deleting first Locate the name in sablon,
// because the work that follows acts on the table's current row. Both smentesClick and
// DBGrid2DblClick spell out the field list, so a new template field has to be added to both. The
// data policy decides whether the ZUB codes or the ERA code are stored; deleting ends in the same
// clearing as a new template.
AnsiString Text(TDataSet *table, const char *field) {
    return table->FieldByName(field)->AsString();
}

void SetText(TDataSet *table, const char *field, const AnsiString &value) {
    table->FieldByName(field)->SetAsString(value);
}

} // namespace

// Saves under the name in sablon, changing the template of that name after a question or appending
// a new one. An empty name or a "no" leaves the table untouched.
void TPf1Form::smentesClick(TObject *) {
    LeaveFocusedBox(*this);
    const AnsiString name = sablon->Text();
    if (name.empty()) {
        MessageBox("Kérem adjon nevet a sablonnak!"_a, "Figyelmeztetés"_a, MB_OK | MB_TASKMODAL);
        return;
    }
    // Locate runs only if the list knows the name, and its success leaves Templates on the very
    // row that Edit changes below.
    const bool exists = sablon->Items().IndexOf(name) >= 0 && Templates->Locate("sablon", Variant(name), {});
    if (exists) {
        if (MessageBox("Ilyen nevű sablon már létezik. Módosítja?"_a, "Kérdés"_a, MB_YESNO | MB_TASKMODAL) !=
            IDYES)
            return;
    }
    if (!Form3->SaveOrReportUnwritableFolder([&] {
            try {
                if (exists)
                    Templates->Edit();
                else
                    Templates->Append();
                SetText(Templates, "sablon", name);
                SetText(Templates, "megjegyzes", megjegyzes->Text());
                SetText(Templates, "megbizonev", megbizonev->Text());
                SetText(Templates, "megbizoszamlaszam", megbizoszamlaszam->Text());
                SetText(Templates, "jogosultnev", jogosultnev->Text());
                SetText(Templates, "jogosultszamlaszam", jogosultszamlaszam->Text());
                SetText(Templates, "osszeg", osszeg->Text());
                SetText(Templates, "viber", viber->Checked() ? "X" : "");
                SetText(Templates, "bizonylat", bizonylat->Text());
                SetText(Templates, "megbizoorszagkod", megbizoorszagkod->Text());
                SetText(Templates, "jogcimkod", jogcimkod->Text());
                SetText(Templates, "jogosultorszagkod", jogosultorszagkod->Text());
                SetText(Templates, "jel", jel->Checked() ? "X" : "");
                SetText(Templates, "kozlemeny1", kozlemeny1->Text());
                SetText(Templates, "kozlemeny2", kozlemeny2->Text());
                // The two lines are also stored joined, with no blank put between them: "AB" and
                // "CD" give "ABCD".
                SetText(Templates, "kozlemeny", kozlemeny1->Text() + kozlemeny2->Text());
                if (FPolicy.OldData) {
                    SetText(Templates, "ZUB1", ZUB1->Text());
                    SetText(Templates, "ZUB2", ZUB2->Text());
                } else {
                    // On current data the ZUB codes are blanked, so saving a template that still
                    // carried them leaves only its ERA code; that is why the ZUB boxes are hidden
                    // after the save.
                    SetText(Templates, "ZUB1", "");
                    SetText(Templates, "ZUB2", "");
                    SetText(Templates, "ERA", ERA->Text());
                }
                SetText(Templates, "AHT1", AHT1->Text());
                SetText(Templates, "AHT2", AHT2->Text());
                Templates->Post();
            } catch (...) {
                // Edit or Append may have failed before the table entered an edit state, so Cancel
                // runs only in one. The exception goes on to the surrounding save call, whose
                // false result ends the method.
                if (Templates->State() == dsEdit || Templates->State() == dsInsert)
                    Templates->Cancel();
                throw;
            }
        }))
        return; // the editor keeps what was typed
    if (!FPolicy.OldData)
        ShowZubBoxes(false);
    // A new name has to reach the drop-down list as well; a changed template is listed already.
    if (!exists) {
        Templates->Close();
        Templates->Open();
        Templates->Last();
        sablon->Items().Add(name);
    }
    // The configuration holds one default name. An unticked box clears it only if it names this
    // template, so saving another one leaves the default alone.
    if (defaultsablon->Checked())
        Form3->SetConfigText("pf1defaultsablon", name);
    else if (Form3->ConfigText("pf1defaultsablon") == name)
        Form3->SetConfigText("pf1defaultsablon", "");
}

// Fills the editor from the current row of Templates; sablonClick uses it too once it has located
// a name. An empty table changes nothing.
void TPf1Form::DBGrid2DblClick(TObject *) {
    if (Templates->IsEmpty())
        return;
    sablon->SetText(Text(Templates, "sablon"));
    megjegyzes->SetText(Text(Templates, "megjegyzes"));
    megbizonev->SetText(Text(Templates, "megbizonev"));
    megbizoszamlaszam->SetText(Text(Templates, "megbizoszamlaszam"));
    jogosultnev->SetText(Text(Templates, "jogosultnev"));
    jogosultszamlaszam->SetText(Text(Templates, "jogosultszamlaszam"));
    osszeg->SetText(Text(Templates, "osszeg"));
    viber->SetChecked(Text(Templates, "viber") == "X");
    bizonylat->SetText(Text(Templates, "bizonylat"));
    megbizoorszagkod->SetText(Text(Templates, "megbizoorszagkod"));
    jogcimkod->SetText(Text(Templates, "jogcimkod"));
    jogosultorszagkod->SetText(Text(Templates, "jogosultorszagkod"));
    jel->SetChecked(Text(Templates, "jel") == "X");
    kozlemeny1->SetText(Text(Templates, "kozlemeny1"));
    kozlemeny2->SetText(Text(Templates, "kozlemeny2"));
    if (FPolicy.OldData) {
        ZUB1->SetText(Text(Templates, "ZUB1"));
        ZUB2->SetText(Text(Templates, "ZUB2"));
    } else {
        AnsiString era = Text(Templates, "ERA");
        ERA->SetText(era);
        // An ERA code takes precedence: with one present, ZUB codes in the same row are not looked
        // at. A field of blanks counts as missing.
        if (!Trim(era).empty()) {
            ShowZubBoxes(false);
        } else if (!Trim(Text(Templates, "ZUB1")).empty() || !Trim(Text(Templates, "ZUB2")).empty()) {
            // A template copied from version 1.0: its codes are shown, never stored with an order.
            ShowZubBoxes(true);
            ZUB1->SetText(Text(Templates, "ZUB1"));
            ZUB2->SetText(Text(Templates, "ZUB2"));
        }
    }
    AHT1->SetText(Text(Templates, "AHT1"));
    AHT2->SetText(Text(Templates, "AHT2"));
    // Compares with the name put into sablon above, so it has to come after that assignment.
    defaultsablon->SetChecked(Form3->ConfigText("pf1defaultsablon") == sablon->Text());
    MarkEditorUnchanged(); // a stored template is no typed work
}

// A name without a stored template leaves the editor as it is.
void TPf1Form::sablonClick(TObject *sender) {
    if (Templates->Locate("sablon", Variant(sablon->Text()), {}))
        DBGrid2DblClick(sender);
}

void TPf1Form::storlesClick(TObject *sender) {
    // Delete removes the current row, so it runs only when Locate has found the name; otherwise
    // neither the table nor the editor changes.
    if (Templates->Locate("sablon", Variant(sablon->Text()), {})) {
        Templates->Delete();
        sujClick(sender);
    }
}

// Clears the template boxes and reopens the table before ujClick runs. Unticking defaultsablon
// here does not itself write to the configuration record.
void TPf1Form::sujClick(TObject *sender) {
    sablon->SetText("");
    megjegyzes->SetText("");
    defaultsablon->SetChecked(false);
    Templates->Close();
    Templates->Open();
    ujClick(sender);
}
