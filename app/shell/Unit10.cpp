// The warning box's layout and its OK button.
#include "Unit10.h"

#include "Cp1250.h"
#include "Stdctrls.h"

TForm10::TForm10() {
    SetCaption("Figyelmeztetés"_a);
    SetBorderStyle(bsSingle);
    SetBorderIcons({biSystemMenu});
    SetFormStyle(fsStayOnTop);
    SetClientSize(342, 236);
    SetLayout(lkAbsolute);

    Label1 = Add<TLabel>("A következô adatok megadása kötelezô:"_a);
    Label1->Name = "Label1";
    Label1->SetBounds(5, 5, 330, 13);
    Label1->Font().SetStyle({fsBold});

    errorlist = Add<TMemo>();
    errorlist->Name = "errorlist";
    errorlist->SetBounds(5, 20, 330, 180);
    errorlist->SetReadOnly(true);

    Button1 = Add<TButton>("OK");
    Button1->Name = "Button1";
    Button1->SetBounds(130, 205, 75, 25);
    Button1->OnClick = [this](TObject *sender) { Button1Click(sender); };
    // Closed from the keyboard like every message box: Return or Esc wherever the focus is in it.
    Button1->Default = true;
    Button1->Cancel = true;
    SetActiveControl(Button1);
}

void TForm10::Button1Click(TObject *) {
    Close();
}

void TForm10::SetProblems(const std::vector<AnsiString> &lines) {
    errorlist->Lines().Assign(lines);
}
