// The twelve program-wide window objects. Start-up creates them in a fixed order (Form3 first, then
// Form1, Form2, Form4 .. Form12); a window whose unit is not part of the build stays null, and the
// launcher's button for it is disabled. The windows reach one another only through these pointers.
#pragma once

class TForm;
class TForm1;
class TForm2;
class TForm3;
class TForm4;
class TForm5;
class TForm6;
class TForm7;
class TForm8;
class TForm9;
class TForm10;
class TForm11;
class TForm12;

extern TForm1 *Form1;   // HUF transfer order
extern TForm2 *Form2;   // payer and beneficiary list editor of the HUF order
extern TForm3 *Form3;   // the launcher, main window and owner of the shared services
extern TForm4 *Form4;   // foreign-currency transfer order
extern TForm5 *Form5;   // payer and beneficiary editor of the foreign-currency order
extern TForm6 *Form6;   // supplementary sheet
extern TForm7 *Form7;   // KT-01 notification
extern TForm8 *Form8;   // KT-02 modification
extern TForm9 *Form9;   // KT-03 reference modification
extern TForm10 *Form10; // the missing-data warning box
extern TForm11 *Form11; // version-1.0 transfer order
extern TForm12 *Form12; // version-1.0 supplementary sheet

// The window object of number n (1 .. 12) as a plain form, or null while that window is not built.
TForm *ProgramForm(int number);
// Creates the window objects in start-up order (Form3 first, so it becomes the main form); the
// windows that are not part of the build stay null.
void CreateProgramForms();
