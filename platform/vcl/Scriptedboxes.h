// For tests (header only; needs GoogleTest): answers message boxes and print dialogs from a script
// and records what was asked. A box or dialog the script did not expect fails the test, and so does
// an expected answer left unused when the answerer goes out of scope.
#pragma once

#include <deque>
#include <gtest/gtest.h>
#include <vector>

#include "Dialogs.h"
#include "Printdialog.h"
#include "Vcltext.h"

class TScriptedBoxes {
public:
    struct TShownBox {
        AnsiString Text;
        AnsiString Caption;
        unsigned Flags;
    };

    TScriptedBoxes() {
        FPrevious = SetMessageBoxFunction([this](const AnsiString &text, const AnsiString &caption,
                                                 unsigned flags) { return Answer(text, caption, flags); });
    }
    ~TScriptedBoxes() {
        SetMessageBoxFunction(std::move(FPrevious));
        EXPECT_TRUE(FAnswers.empty()) << FAnswers.size() << " expected message box(es) never shown";
    }
    TScriptedBoxes(const TScriptedBoxes &) = delete;
    TScriptedBoxes &operator=(const TScriptedBoxes &) = delete;

    // The answer to the next box (IDOK, IDYES, IDNO, IDCANCEL, ...).
    void Expect(int answer) { FAnswers.push_back(answer); }
    const std::vector<TShownBox> &Shown() const { return FShown; }

private:
    int Answer(const AnsiString &text, const AnsiString &caption, unsigned flags) {
        FShown.push_back({text, caption, flags});
        if (FAnswers.empty()) {
            ADD_FAILURE() << "unexpected message box \"" << ToQString(text).toStdString() << "\" (caption \""
                          << ToQString(caption).toStdString() << "\")";
            return IDCANCEL;
        }
        int answer = FAnswers.front();
        FAnswers.pop_front();
        return answer;
    }

    TMessageBoxFunction FPrevious;
    std::deque<int> FAnswers;
    std::vector<TShownBox> FShown;
};

// Answers print dialogs: each expected answer either cancels or prints to the given PDF file (an
// empty name keeps the printer's output as it is, for recording only).
class TScriptedPrintDialog {
public:
    TScriptedPrintDialog() {
        FPrevious = SetPrintDialogFunction(
            [this](TPrintDialog &dialog, TPrinter &printer) { return Answer(dialog, printer); });
    }
    ~TScriptedPrintDialog() {
        SetPrintDialogFunction(std::move(FPrevious));
        EXPECT_TRUE(FAnswers.empty()) << FAnswers.size() << " expected print dialog(s) never shown";
    }
    TScriptedPrintDialog(const TScriptedPrintDialog &) = delete;
    TScriptedPrintDialog &operator=(const TScriptedPrintDialog &) = delete;

    void ExpectCancel() { FAnswers.push_back({false, ""}); }
    void ExpectPrint(const AnsiString &pdfFileName = "") { FAnswers.push_back({true, pdfFileName}); }
    int Shown() const { return FShown; }

private:
    struct TAnswer {
        bool Print;
        AnsiString PdfFileName;
    };
    bool Answer(TPrintDialog &, TPrinter &printer) {
        ++FShown;
        if (FAnswers.empty()) {
            ADD_FAILURE() << "unexpected print dialog";
            return false;
        }
        TAnswer answer = FAnswers.front();
        FAnswers.pop_front();
        if (answer.Print && !answer.PdfFileName.empty())
            printer.SetOutputPdf(answer.PdfFileName);
        return answer.Print;
    }

    TPrintDialogFunction FPrevious;
    std::deque<TAnswer> FAnswers;
    int FShown = 0;
};
