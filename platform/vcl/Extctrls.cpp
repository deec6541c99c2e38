// TPanel over QFrame; TTimer over QTimer (its handler runs under the catch-all).
#include "Extctrls.h"

#include <QFrame>
#include <QTimer>

#include "Application.h"

// Wraps a Qt frame as a container and a Qt timer whose constructor and setters all end in Update,
// which applies the stored state.
TPanel::TPanel(TWinControl *parent, const AnsiString &caption)
    : TWinControl(parent), FFrame(new QFrame), FCaption(caption) {
    FFrame->setFrameShape(QFrame::StyledPanel);
    Attach(FFrame);
}

TTimer::TTimer() {
    Application->Initialize();
    FTimer = std::make_unique<QTimer>();
    QObject::connect(FTimer.get(), &QTimer::timeout, [this] {
        if (OnTimer)
            Application->RunUserEvent([this] { OnTimer(this); });
    });
    Update();
}

// Defined here because unique_ptr needs the complete QTimer type to delete it.
TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool value) {
    FEnabled = value;
    Update();
}

void TTimer::SetInterval(Cardinal milliseconds) {
    FInterval = milliseconds;
    Update();
}

// Setting even an unchanged value restarts the countdown; interval 0 means stopped, whereas Qt
// would fire it continuously.
void TTimer::Update() {
    FTimer->stop();
    if (FEnabled && FInterval > 0)
        FTimer->start(static_cast<int>(FInterval));
}
