#include "ui/popup_window.h"

#include <QPushButton>
#include <algorithm>

#include "ui/texts.h"
#include "ui/window_place.h"

namespace tavelin {

PopupWindow::PopupWindow(const QString& title, QWidget* mainWindow) : QDialog(mainWindow) {
    setModal(false);
    // Closing the main window ends the program, whatever pop-up is still open.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(title);
    setAccessibleName(title);
    resize(380, 150);
    place();
}

void PopupWindow::place() {
    // A window manager may shift a window by a pixel or two: a pop-up within 10 px of where
    // this one is to stand is taken to stand there.
    QWidget* root = parentWidget();
    QPoint at = root->mapToGlobal(QPoint(0, 0)) + QPoint(300, 100);
    QPoint placed = on_screen(this, at);
    const QList<QDialog*> open = root->findChildren<QDialog*>(Qt::FindDirectChildrenOnly);
    const auto taken = [this, &open](QPoint p) {
        return std::any_of(open.begin(), open.end(), [this, p](const QDialog* d) {
            return d != this && d->isVisible() && (d->pos() - p).manhattanLength() < 10;
        });
    };
    // Against the edge of a small screen the steps may lead nowhere new: then on top it is.
    for (int step = 0; step < 20 && taken(placed); ++step) {
        at += QPoint(30, 30);
        placed = on_screen(this, at);
    }
    move(placed);
}

QPushButton* PopupWindow::make_ok_button() {
    auto* ok = new QPushButton(TXT_OK, this);
    ok->setAccessibleName(TXT_OK);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    ok->adjustSize();
    ok->move(10, 90);
    return ok;
}

}  // namespace tavelin
