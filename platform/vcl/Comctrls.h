// Date picker (date only, shown in the short date format; OnChange only on the user's change; it may
// show no date at all) and progress bar.
#pragma once

#include "Controls.h"

class QDateEdit;
class QProgressBar;

class TDateTimePicker : public TWinControl {
public:
    // Starts with today's date.
    explicit TDateTimePicker(TWinControl *parent);
    // The date part only (whole days since 1899-12-30); 0 while the picker shows no date.
    TDateTime Date() const;
    // Runs no handler; the picker shows a date again.
    void SetDate(TDateTime date);
    // Shows an empty box, as for a stored document without this date; runs no handler. A date set
    // by the program or chosen by the user (calendar, arrow keys) fills it again.
    void Clear();
    bool Empty() const;
    TNotifyEvent OnChange;

private:
    void ApplyFormat();
    QDateEdit *FEdit;
    bool FSetting = false;
};

// The Qt display format of the platform's short date format ("yyyy.MM.dd." stays as it is; 'm'
// means month in a date format).
QString QtDateFormatOf(const AnsiString &format);

class TProgressBar : public TWinControl {
public:
    explicit TProgressBar(TWinControl *parent);
    Integer Min() const { return FMin; }
    Integer Max() const { return FMax; }
    Integer Position() const { return FPosition; }
    void SetRange(Integer min, Integer max);
    void SetPosition(Integer position);
    void SetStep(Integer step) { FStep = step; }
    void StepIt() { SetPosition(FPosition + FStep); }

private:
    QProgressBar *FBar;
    Integer FMin = 0, FMax = 100, FPosition = 0, FStep = 10;
};
