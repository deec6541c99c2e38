// A test's second program on an X display: a small window in the screen's lower right corner that,
// when the mouse is pressed on it, drags the text given as its argument as a text editor drags its
// selection (copy or move offered, move proposed), then writes what the drop told it ("told MOVE",
// "told COPY", "told IGNORE"). Once shown it writes "ready X Y", a point on it in screen
// coordinates, "dragging" when the drag starts and "answered MOVE" (COPY, IGNORE) when the answer
// of the program the drag hovers over changes. It runs until it is ended: the program the text was
// dropped on reads it after the drop.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cstdio>

namespace {

const char *ActionName(Qt::DropAction action) {
    switch (action) {
    case Qt::MoveAction:
        return "MOVE";
    case Qt::CopyAction:
        return "COPY";
    case Qt::LinkAction:
        return "LINK";
    default:
        return "IGNORE";
    }
}

void Say(const char *line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
}

class TDragSource : public QWidget {
public:
    explicit TDragSource(QString text) : FText(std::move(text)) {}

protected:
    void mousePressEvent(QMouseEvent *) override {
        Say("dragging\n");
        auto *drag = new QDrag(this); // Qt disposes of it when the drag has ended
        auto *data = new QMimeData;   // owned by the drag
        data->setText(FText);
        drag->setMimeData(data);
        QObject::connect(drag, &QDrag::actionChanged, this, [](Qt::DropAction answer) {
            std::printf("answered %s\n", ActionName(answer));
            std::fflush(stdout);
        });
        const Qt::DropAction told = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        std::printf("told %s\n", ActionName(told));
        std::fflush(stdout);
    }

private:
    QString FText;
};

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    TDragSource source(QString::fromUtf8(argv[1]));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    source.setGeometry(screen.right() - 110, screen.bottom() - 50, 100, 40);
    source.show();
    if (!QTest::qWaitForWindowExposed(&source))
        return 3;
    const QPoint at = source.mapToGlobal(source.rect().center());
    std::printf("ready %d %d\n", at.x(), at.y());
    std::fflush(stdout);
    return app.exec();
}
