// The program-wide printer: orientation, the print job (BeginDoc, NewPage, EndDoc, Abort) and its
// canvas. The canvas keeps font, pen and brush from job to job; every job begins in device units.
// Pages are recorded and, at EndDoc, replayed onto the output: a PDF file ("printer" of 600 pixels
// per inch with no unprintable margin) or a real printer chosen in the print dialog.
#pragma once

#include <memory>
#include <vector>

#include "Canvas.h"
#include "Rtlexcept.h"

class QPrinter;

RTL_DECLARE_EXCEPTION(EPrinter, Exception);

enum TPrinterOrientation : Byte { poPortrait, poLandscape };
enum TPrinterCapability : Byte { pcCopies, pcOrientation, pcCollation };
using TPrinterCapabilities = TEnumSet<TPrinterCapability>;

class TPrinter : public TObject {
public:
    TPrinter();
    ~TPrinter() override;

    TPrinterOrientation Orientation() const { return FOrientation; }
    // Refused while a job is being printed.
    void SetOrientation(TPrinterOrientation orientation);
    TPrinterCapabilities Capabilities() const { return {pcCopies, pcOrientation}; }

    // Raises EPrinter when a job is already running.
    void BeginDoc();
    void NewPage();
    // Replays the job onto the output; an output that cannot be written raises EPrinter (the job
    // has ended either way).
    void EndDoc();
    void Abort();
    bool Printing() const { return FPrinting; }
    bool Aborted() const { return FAborted; }
    Integer PageNumber() const { return static_cast<Integer>(FPages.size()) + (FPrinting ? 1 : 0); }

    TCanvas *Canvas() { return &FCanvas; }
    TCanvas *Handle() { return &FCanvas; }
    Integer PageWidth() const { return DeviceCaps().HorzRes; }
    Integer PageHeight() const { return DeviceCaps().VertRes; }
    TDeviceCaps DeviceCaps() const;

    AnsiString Title;
    Integer Copies = 1;

    // ---- output ----
    enum TOutput : Byte { outNone, outPdf, outDevice };
    // Records only: pages are kept for inspection and go nowhere.
    void SetOutputNone();
    void SetOutputPdf(const AnsiString &fileName);
    // The Qt printer the print dialog configured (a real printer, or a PDF file it chose).
    void SetOutputDevice();
    TOutput Output() const { return FOutput; }
    AnsiString OutputFileName() const { return FFileName; }
    // The Qt printer behind real printing and the print dialog (paper size, printer name).
    QPrinter &QtPrinter();

    // The recorded pages of the current job, or of the last one after EndDoc.
    const std::vector<std::vector<TCanvasOp>> &Pages() const { return FPages; }

private:
    void Replay();
    TPrinterOrientation FOrientation = poPortrait;
    bool FPrinting = false;
    bool FAborted = false;
    TOutput FOutput = outNone;
    AnsiString FFileName;
    std::unique_ptr<QPrinter> FQt;
    TCanvas FCanvas;
    std::vector<std::vector<TCanvasOp>> FPages;
};

// The one printer of the program.
TPrinter *Printer();

// Pixels per inch of the PDF "printer".
inline constexpr Integer PdfPrinterDpi = 600;
