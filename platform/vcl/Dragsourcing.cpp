// A box's own text dragged out of it (Dragsourcing.h).
#include "Dragsourcing.h"

#include <QCoreApplication>
#include <QDrag>
#include <QEvent>
#include <QMimeData>
#include <QPointer>
#include <QWidget>

namespace {

// The widget of this program a drop was delivered to while it is installed (every drop comes to
// the program's window first and then to the widget under the pointer, so the last one counts).
class TDropLanding : public QObject {
public:
    TDropLanding() { QCoreApplication::instance()->installEventFilter(this); }
    ~TDropLanding() override { QCoreApplication::instance()->removeEventFilter(this); }
    TDropLanding(const TDropLanding &) = delete;
    TDropLanding &operator=(const TDropLanding &) = delete;

    const QObject *Landed() const { return FLanded.data(); }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Drop && watched->isWidgetType())
            FLanded = watched;
        return false;
    }

private:
    QPointer<QObject> FLanded;
};

} // namespace

bool DragOwnText(QWidget *source, const QString &text, bool offerMove,
                 const std::function<bool(const QObject *)> &ownDrop) {
    auto *drag = new QDrag(source); // Qt disposes of it once the drag has ended
    auto *data = new QMimeData;     // owned by the drag
    data->setText(text);
    drag->setMimeData(data);
    TDropLanding landing;
    const Qt::DropAction told = offerMove ? drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction)
                                          : drag->exec(Qt::CopyAction, Qt::CopyAction);
    const QObject *landed = landing.Landed();
    return told == Qt::MoveAction && landed && !ownDrop(landed);
}
