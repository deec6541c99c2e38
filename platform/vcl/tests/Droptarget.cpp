// A test's second program on an X display that other programs drag text onto: two small windows in
// the screen's upper right corner, one that takes a drop as a move (it answers every hovering drag
// with a move and writes "took TEXT" when the text is dropped on it) and one that refuses every drag.
// Once both are shown it writes "ready X1 Y1 X2 Y2", a point on each in screen coordinates; it
// writes "answered TAKES" or "answered REFUSES" once a window's answer to a hovering drag is on its
// way. It runs until it is ended.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cstdio>

namespace {

void Say(const QByteArray &line) {
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Said on the next turn of the loop: by then the answer has been sent.
void SayAnswered(QObject *context, const char *line) {
    QMetaObject::invokeMethod(
        context, [line] { Say(line); }, Qt::QueuedConnection);
}

class TDropWindow : public QWidget {
public:
    explicit TDropWindow(bool takes) : FTakes(takes) { setAcceptDrops(true); }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override { Answer(event); }
    void dragMoveEvent(QDragMoveEvent *event) override { Answer(event); }
    void dropEvent(QDropEvent *event) override {
        if (!FTakes) {
            event->ignore();
            return;
        }
        Say("took " + event->mimeData()->text().toUtf8());
        event->setDropAction(Qt::MoveAction);
        event->accept();
    }

private:
    void Answer(QDropEvent *event) {
        if (FTakes && event->mimeData()->hasText() && (event->possibleActions() & Qt::MoveAction)) {
            event->setDropAction(Qt::MoveAction);
            event->accept();
        } else {
            event->ignore();
        }
        SayAnswered(this, FTakes ? "answered TAKES" : "answered REFUSES");
    }

    bool FTakes;
};

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    TDropWindow takes(true), refuses(false);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    takes.setGeometry(screen.right() - 330, screen.top() + 10, 150, 60);
    refuses.setGeometry(screen.right() - 160, screen.top() + 10, 150, 60);
    for (QWidget *window : {&takes, &refuses}) {
        window->show();
        if (!QTest::qWaitForWindowExposed(window))
            return 3;
    }
    const QPoint a = takes.mapToGlobal(takes.rect().center());
    const QPoint b = refuses.mapToGlobal(refuses.rect().center());
    Say(QByteArray("ready ") + QByteArray::number(a.x()) + ' ' + QByteArray::number(a.y()) + ' ' +
        QByteArray::number(b.x()) + ' ' + QByteArray::number(b.y()));
    return app.exec();
}
