// Panel (a container; disabling it disables everything on it) and timer.
#pragma once

#include <memory>

#include "Controls.h"

class QFrame;
class QTimer;

class TPanel : public TWinControl {
public:
    explicit TPanel(TWinControl *parent, const AnsiString &caption = "");
    AnsiString Caption() const { return FCaption; }
    void SetCaption(const AnsiString &caption) { FCaption = caption; }

protected:
    int LayoutPadding() const override { return 0; } // a panel only groups: its children use its edges

private:
    QFrame *FFrame;
    AnsiString FCaption; // kept; a panel holding controls shows none
};

class TTimer : public TObject {
public:
    TTimer();
    ~TTimer() override;
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    Cardinal Interval() const { return FInterval; }
    void SetInterval(Cardinal milliseconds);
    TNotifyEvent OnTimer;

private:
    void Update();
    std::unique_ptr<QTimer> FTimer;
    bool FEnabled = true;
    Cardinal FInterval = 1000;
};
