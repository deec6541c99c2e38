// The program-wide window pointers and their creation in start-up order.
#include "Forms_globals.h"

#include "Application.h"
#include "Shellwindows.h"
#include "Unit10.h"
#include "Unit3.h"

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

TForm *ProgramForm(int number) {
    switch (number) {
#if IVELDA_WINDOW1
    case 1:
        return Form1;
#endif
#if IVELDA_WINDOW2
    case 2:
        return Form2;
#endif
    case 3:
        return Form3;
#if IVELDA_WINDOW4
    case 4:
        return Form4;
#endif
#if IVELDA_WINDOW5
    case 5:
        return Form5;
#endif
#if IVELDA_WINDOW6
    case 6:
        return Form6;
#endif
#if IVELDA_WINDOW7
    case 7:
        return Form7;
#endif
#if IVELDA_WINDOW8
    case 8:
        return Form8;
#endif
#if IVELDA_WINDOW9
    case 9:
        return Form9;
#endif
    case 10:
        return Form10;
#if IVELDA_WINDOW11
    case 11:
        return Form11;
#endif
#if IVELDA_WINDOW12
    case 12:
        return Form12;
#endif
    default:
        return nullptr;
    }
}

void CreateProgramForms() {
    Application->CreateForm(Form3);
    // The launcher could not open its configuration: nothing else is made, start-up ends.
    if (Form3->ConfigurationFailed)
        return;
#if IVELDA_WINDOW1
    Application->CreateForm(Form1);
#endif
#if IVELDA_WINDOW2
    Application->CreateForm(Form2);
#endif
#if IVELDA_WINDOW4
    Application->CreateForm(Form4);
#endif
#if IVELDA_WINDOW5
    Application->CreateForm(Form5);
#endif
#if IVELDA_WINDOW6
    Application->CreateForm(Form6);
#endif
#if IVELDA_WINDOW7
    Application->CreateForm(Form7);
#endif
#if IVELDA_WINDOW8
    Application->CreateForm(Form8);
#endif
#if IVELDA_WINDOW9
    Application->CreateForm(Form9);
#endif
    Application->CreateForm(Form10);
#if IVELDA_WINDOW11
    Application->CreateForm(Form11);
#endif
#if IVELDA_WINDOW12
    Application->CreateForm(Form12);
#endif
    Form3->UpdateButtons();
}
