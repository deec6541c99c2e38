// The program-wide window pointers and their creation in start-up order.
#include "Forms_globals.h"

#include "Application.h"
#include "Shellwindows.h"
#include "Unit10.h"
#include "Unit3.h"

// Holds the pointers through which the windows are reached, and fills them at start-up. They are
// null until CreateProgramForms runs, and all but Form3 stay null when the configuration fails, so
// a user of a pointer or of ProgramForm has to expect null.
TForm1 *Form1 = nullptr;
TForm2 *Form2 = nullptr;
TForm3 *Form3 = nullptr;
TForm4 *Form4 = nullptr;
TForm5 *Form5 = nullptr;
TForm6 *Form6 = nullptr;
TForm7 *Form7 = nullptr;
TForm8 *Form8 = nullptr;
TForm9 *Form9 = nullptr;
TForm10 *Form10 = nullptr;
TForm11 *Form11 = nullptr;
TForm12 *Form12 = nullptr;

// Reads the pointer at the time of the call, so the answer for a number can change from null to a
// window during start-up. A number outside 1 to 12 gives null.
TForm *ProgramForm(int number) {
    switch (number) {
    case 1:
        return Form1;
    case 2:
        return Form2;
    case 3:
        return Form3;
    case 4:
        return Form4;
    case 5:
        return Form5;
    case 6:
        return Form6;
    case 7:
        return Form7;
    case 8:
        return Form8;
    case 9:
        return Form9;
    case 10:
        return Form10;
    case 11:
        return Form11;
    case 12:
        return Form12;
    default:
        return nullptr;
    }
}

void CreateProgramForms() {
    Application->CreateForm(Form3);
    // The launcher could not open its configuration: nothing else is made, start-up ends.
    if (Form3->ConfigurationFailed)
        return;
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    Application->CreateForm(Form4);
    Application->CreateForm(Form5);
    Application->CreateForm(Form6);
    Application->CreateForm(Form7);
    Application->CreateForm(Form8);
    Application->CreateForm(Form9);
    Application->CreateForm(Form10);
    Application->CreateForm(Form11);
    Application->CreateForm(Form12);
    // Comes last because the buttons depend on which of the pointers above have been set.
    Form3->UpdateButtons();
}
