// Drags on the virtual X screen (Xdragging.h). A second thread moves the pointer through its own X
// connection while this one runs the toolkit's loop; it goes on from one step to the next when this
// program has answered the drag hovering where it was moved (the answer is then on its way to the
// program the text is dragged from, before the button is released).
#include "Xdragging.h"

#include <QDragMoveEvent>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

// Last: X11's headers define macros that other headers use as names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using TClock = std::chrono::steady_clock;
constexpr auto StepTimeout = std::chrono::seconds(10);
constexpr int ProcessTimeoutMs = 20000;

// Where this program last answered a drag hovering over one of its widgets, in screen coordinates
// (packed into one word so the pointer's thread reads both at once), and whether a drop came.
class THoverWatch : public QObject {
public:
    THoverWatch() { qApp->installEventFilter(this); }
    ~THoverWatch() override { qApp->removeEventFilter(this); }

    static long Packed(const QPoint &p) { return static_cast<long>(p.x()) << 16 | p.y(); }
    bool AnsweredAt(const QPoint &global) const { return FAnswered.load() == Packed(global); }
    bool AnsweredAnywhere() const { return FAnswered.load() != -1; }
    bool Dropped() const { return FDropped.load(); }

    // Every drag event comes to a window first, before the widget under the pointer.
    bool eventFilter(QObject *watched, QEvent *event) override {
        auto *window = qobject_cast<QWindow *>(watched);
        if (!window)
            return false;
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            const QPoint local = static_cast<QDropEvent *>(event)->position().toPoint();
            const long at = Packed(window->mapToGlobal(local));
            // Set on the next turn of the loop: by then the answer has been sent.
            QMetaObject::invokeMethod(
                this, [this, at] { FAnswered = at; }, Qt::QueuedConnection);
        }
        if (event->type() == QEvent::Drop) // handled by the next turn of the loop
            QMetaObject::invokeMethod(
                this, [this] { FDropped = true; }, Qt::QueuedConnection);
        return false;
    }

private:
    std::atomic<long> FAnswered{-1};
    std::atomic<bool> FDropped{false};
};

// The pointer, moved and pressed through the XTest extension on a connection of its own.
class THand {
public:
    THand() : FDisplay(XOpenDisplay(nullptr)) {}
    ~THand() {
        if (FDisplay)
            XCloseDisplay(FDisplay);
    }
    bool Ready() const {
        int event, error, major, minor;
        return FDisplay && XTestQueryExtension(FDisplay, &event, &error, &major, &minor);
    }
    void MoveTo(const QPoint &p) {
        XTestFakeMotionEvent(FDisplay, -1, p.x(), p.y(), CurrentTime);
        XFlush(FDisplay);
    }
    void Button(bool down) {
        XTestFakeButtonEvent(FDisplay, 1, down ? True : False, CurrentTime);
        XFlush(FDisplay);
    }
    // Moved and released in one request to the server: no pause between them.
    void LetGoAt(const QPoint &p) {
        XTestFakeMotionEvent(FDisplay, -1, p.x(), p.y(), CurrentTime);
        XTestFakeButtonEvent(FDisplay, 1, False, CurrentTime);
        XFlush(FDisplay);
    }

private:
    Display *FDisplay;
};

// Waits until `done` holds, at most StepTimeout; `nudge` runs every 200 ms meanwhile.
template <class Done, class Nudge> bool WaitFor(Done done, Nudge nudge) {
    const auto deadline = TClock::now() + StepTimeout;
    auto nextNudge = TClock::now() + std::chrono::milliseconds(200);
    while (!done()) {
        if (TClock::now() > deadline)
            return false;
        if (TClock::now() > nextNudge) {
            nudge();
            nextNudge = TClock::now() + std::chrono::milliseconds(200);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Presses the button at `from`, where a drag starts; false when `started` does not come in time.
bool PressForDrag(THand &hand, const QPoint &from, const std::atomic<bool> &started) {
    hand.MoveTo(from);
    hand.Button(true);
    return WaitFor([&] { return started.load(); }, [] {});
}

// The pointer's part of a drag: pressed at `from` once `start` holds, moved to `to` in steps, and
// released once this program has answered the drag hovering at `to` (a moved pointer is moved again
// while the answer does not come: a drag source sends one position at a time). False when a wait
// ran out; the button is released all the same.
bool Drag(const QPoint &from, const QPoint &to, const THoverWatch &watch, const std::atomic<bool> &started) {
    THand hand;
    if (!hand.Ready())
        return false;
    bool ok = PressForDrag(hand, from, started);
    const int steps = 8;
    for (int i = 1; ok && i <= steps; ++i)
        hand.MoveTo(from + (to - from) * i / steps);
    // A source that waits for the answer to one position skips the next: moving off and back on by
    // turns sends the target point again.
    bool off = false;
    ok = ok && WaitFor([&] { return !off && watch.AnsweredAt(to); },
                       [&] {
                           off = !off;
                           hand.MoveTo(off ? to + QPoint(1, 0) : to);
                       });
    hand.Button(false);
    return ok;
}

// The pointer's part of a quick drop: pressed at `from` once `started` holds, moved straight onto
// `over` and held there until the program dragged from has been answered there (`answers` grows),
// then moved onto `to` and let go at once, before any answer to that place can reach that program.
bool DragLettingGoAtOnce(const QPoint &from, const QPoint &over, const QPoint &to,
                         const std::atomic<bool> &started, const std::atomic<int> &answers) {
    THand hand;
    if (!hand.Ready())
        return false;
    bool ok = PressForDrag(hand, from, started);
    const int before = answers.load();
    hand.MoveTo(over);
    ok = ok && WaitFor([&] { return answers.load() > before; }, [] {});
    hand.LetGoAt(to);
    return ok;
}

Qt::DropAction ActionNamed(const QByteArray &name) {
    return name == "MOVE" ? Qt::MoveAction : name == "COPY" ? Qt::CopyAction : Qt::IgnoreAction;
}

// What the pointer's thread is given: where the second program's window is, whether its drag has
// started, how many answers other than a refusal it has been given, and where this program last
// answered the drag. True when the pointer did its part in time.
using THandPart = std::function<bool(const QPoint &sourceAt, const std::atomic<bool> &dragging,
                                     const std::atomic<int> &answers, const THoverWatch &watch)>;

// Starts the second program with `text`, lets `part` move the pointer and returns what that program
// was told when the button was released.
Qt::DropAction DragFromSecondProgram(const QString &text, const THandPart &part) {
    THoverWatch watch;
    QProcess source;
    std::atomic<bool> dragging{false};
    std::atomic<int> answers{0};
    QPoint sourceAt;
    QByteArray told;
    QObject::connect(&source, &QProcess::readyReadStandardOutput, &source, [&] {
        while (source.canReadLine()) {
            const QList<QByteArray> words = source.readLine().trimmed().split(' ');
            if (words.value(0) == "ready" && words.size() == 3)
                sourceAt = QPoint(words[1].toInt(), words[2].toInt());
            else if (words.value(0) == "dragging")
                dragging = true;
            else if (words.value(0) == "answered" && words.value(1) != "IGNORE")
                ++answers;
            else if (words.value(0) == "told")
                told = words.value(1);
        }
    });
    source.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    source.start(QStringLiteral(VCL_DRAG_SOURCE), {text});
    if (!QTest::qWaitFor([&] { return !sourceAt.isNull(); }, ProcessTimeoutMs)) {
        ADD_FAILURE() << "the program to drag from did not show";
        source.kill();
        source.waitForFinished();
        return Qt::IgnoreAction;
    }
    std::atomic<bool> handDone{false};
    bool handOk = false;
    std::thread hand([&] {
        handOk = part(sourceAt, dragging, answers, watch);
        handDone = true;
    });
    // The source is told when the button is released; a drop it sent is taken after that, while the
    // source still serves the text.
    const bool ended = QTest::qWaitFor(
        [&] { return handDone.load() && (told == "IGNORE" || (!told.isEmpty() && watch.Dropped())); },
        ProcessTimeoutMs);
    hand.join();
    source.kill();
    source.waitForFinished();
    EXPECT_TRUE(handOk) << "the drag did not reach the box in time";
    EXPECT_TRUE(ended && !told.isEmpty()) << "the program dragged from was told nothing";
    return ActionNamed(told);
}

// The pointer's part of a drag out: pressed at `from`, moved off far enough to start the drag there,
// held until this program has answered the drag hovering over its own window, then moved onto each
// point of `stops` in turn, going on from one once `answered(i)` holds there (a moved pointer is moved
// again while the answer does not come). The last stop is let go at once when `atOnce`, else once it
// has answered.
bool DragOut(const QPoint &from, const std::vector<QPoint> &stops, bool atOnce, const THoverWatch &watch,
             const std::function<bool(std::size_t)> &answered) {
    THand hand;
    if (!hand.Ready())
        return false;
    hand.MoveTo(from);
    hand.Button(true);
    bool ok = true;
    for (int i = 1; i <= 4; ++i)
        hand.MoveTo(from + QPoint(0, -6 * i));
    ok = WaitFor([&] { return watch.AnsweredAnywhere(); }, [&] { hand.MoveTo(from + QPoint(0, -25)); });
    for (std::size_t i = 0; ok && i < stops.size(); ++i) {
        const QPoint to = stops[i];
        if (atOnce && i + 1 == stops.size()) {
            hand.LetGoAt(to);
            return true;
        }
        hand.MoveTo(to);
        bool off = false;
        ok = WaitFor([&] { return answered(i); },
                     [&] {
                         off = !off;
                         hand.MoveTo(off ? to + QPoint(1, 0) : to);
                     });
    }
    hand.Button(false);
    return ok;
}

// Starts the program dropped on and drags the text at `from` of `source` onto its windows (the
// stops: 0 the window that takes, 1 the one that refuses).
TDragOut DragOutOf(QWidget *source, const QPoint &from, const std::vector<int> &stops, bool atOnce) {
    THoverWatch watch;
    QProcess target;
    QPoint windows[2];
    std::atomic<int> answers[2] = {0, 0};
    TDragOut out;
    QObject::connect(&target, &QProcess::readyReadStandardOutput, &target, [&] {
        while (target.canReadLine()) {
            const QByteArray line = target.readLine().chopped(1);
            const QList<QByteArray> words = line.split(' ');
            if (words.value(0) == "ready" && words.size() == 5) {
                windows[0] = QPoint(words[1].toInt(), words[2].toInt());
                windows[1] = QPoint(words[3].toInt(), words[4].toInt());
            } else if (line == "answered TAKES") {
                ++answers[0];
            } else if (line == "answered REFUSES") {
                ++answers[1];
            } else if (words.value(0) == "took") {
                out.Taken = QString::fromUtf8(line.mid(5));
            }
        }
    });
    target.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    target.start(QStringLiteral(VCL_DROP_TARGET), {});
    if (!QTest::qWaitFor([&] { return !windows[1].isNull(); }, ProcessTimeoutMs)) {
        ADD_FAILURE() << "the program to drop on did not show";
        target.kill();
        target.waitForFinished();
        return out;
    }
    std::vector<QPoint> points;
    for (int stop : stops)
        points.push_back(windows[stop]);
    std::atomic<bool> handDone{false};
    bool handOk = false;
    const QPoint start = source->mapToGlobal(from);
    std::thread hand([&] {
        int before[2] = {answers[0].load(), answers[1].load()};
        handOk = DragOut(start, points, atOnce, watch, [&](std::size_t i) {
            const int window = stops[i];
            return answers[window].load() > before[window];
        });
        handDone = true;
    });
    // The drag runs in this thread's loop from its start to the drop, so the wait sees the hand done
    // only once the drag has ended here; a text taken comes after the drop.
    const bool lastTakes = stops.back() == 0;
    out.Done = QTest::qWaitFor([&] { return handDone.load() && (!lastTakes || !out.Taken.isEmpty()); },
                               ProcessTimeoutMs);
    hand.join();
    target.kill();
    target.waitForFinished();
    out.Done = out.Done && handOk;
    EXPECT_TRUE(out.Done) << "the drag out did not come about in time";
    return out;
}

} // namespace

TDragOut DragOutOverATakerOntoARefuser(QWidget *source, const QPoint &from, bool atOnce) {
    return DragOutOf(source, from, {0, 1}, atOnce);
}

TDragOut DragOutOntoATaker(QWidget *source, const QPoint &from) {
    return DragOutOf(source, from, {0}, false);
}

Qt::DropAction DragFromOtherProgram(const QString &text, QWidget *target, const QPoint &at) {
    const QPoint to = target->mapToGlobal(at);
    return DragFromSecondProgram(
        text, [to](const QPoint &sourceAt, const std::atomic<bool> &dragging, const std::atomic<int> &,
                   const THoverWatch &watch) { return Drag(sourceAt, to, watch, dragging); });
}

Qt::DropAction DragFromOtherProgramLettingGoAtOnce(const QString &text, QWidget *hovered, QWidget *target,
                                                   const QPoint &at) {
    const QPoint over = hovered->mapToGlobal(hovered->rect().center());
    const QPoint to = target->mapToGlobal(at);
    return DragFromSecondProgram(text, [over, to](const QPoint &sourceAt, const std::atomic<bool> &dragging,
                                                  const std::atomic<int> &answers, const THoverWatch &) {
        return DragLettingGoAtOnce(sourceAt, over, to, dragging, answers);
    });
}

bool DragWithin(QWidget *widget, const QPoint &from, const QPoint &to) {
    THoverWatch watch;
    std::atomic<bool> pressed{true};
    std::atomic<bool> handDone{false};
    bool handOk = false;
    std::thread hand([&] {
        handOk = Drag(widget->mapToGlobal(from), widget->mapToGlobal(to), watch, pressed);
        handDone = true;
    });
    const bool ended = QTest::qWaitFor([&] { return handDone.load() && watch.Dropped(); }, ProcessTimeoutMs);
    hand.join();
    EXPECT_TRUE(handOk && ended) << "the drag within the box did not come about in time";
    return handOk && ended;
}
