// The content of editor controls, compared to find unsaved work.
#include "Documenteditor.h"

#include <string>

#include "Comctrls.h"
#include "Forms.h"
#include "Maskedit.h"
#include "Stdctrls.h"

// Joins the state of editor controls into one text that can be compared with an earlier one, and
// runs the focused box's exit handler on request. That handler may rewrite the box, so it has to
// run before the text is taken or the values are stored. A null pointer or a control of another
// kind adds only the separator.
AnsiString ControlsContent(std::initializer_list<const TControl *> controls) {
    AnsiString content;
    for (const TControl *control : controls) {
        if (auto *edit = dynamic_cast<const TEdit *>(control))
            content += edit->Text();
        else if (auto *masked = dynamic_cast<const TMaskEdit *>(control))
            content += masked->Text();
        else if (auto *memo = dynamic_cast<const TMemo *>(control))
            content += memo->Text();
        else if (auto *combo = dynamic_cast<const TComboBox *>(control))
            content += combo->Text();
        else if (auto *box = dynamic_cast<const TCheckBox *>(control))
            content += box->Checked() ? "1" : "0";
        else if (auto *picker = dynamic_cast<const TDateTimePicker *>(control))
            content += std::to_string(picker->Date());
        content += '\x1F'; // between controls, so moved text is never the same content
    }
    return content;
}

// Only the handler runs: the focus is not moved here, and without a focused box or a handler
// nothing happens.
void LeaveFocusedBox(TForm &form) {
    TWinControl *box = form.ActiveControl();
    if (box && box->OnExit)
        box->OnExit(box);
}
