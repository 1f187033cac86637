#include "ui/network_list_box.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPen>

namespace tavelin {

NetworkListBox::NetworkListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
}

QItemSelectionModel::SelectionFlags NetworkListBox::selectionCommand(const QModelIndex& index,
                                                                     const QEvent* event) const {
    const QItemSelectionModel::SelectionFlags command = QListWidget::selectionCommand(index, event);
    // A chosen network is replaced by another, never taken away: Ctrl+click or Ctrl+Space on the
    // selected row, or a click beside the rows, would leave none chosen and "Connect" enabled
    // with nothing to send.
    const bool keepsOne = !selectionModel()->hasSelection() ||
                          (index.isValid() && !selectionModel()->isSelected(index));
    return keepsOne ? command : QItemSelectionModel::NoUpdate;
}

void NetworkListBox::keyPressEvent(QKeyEvent* event) {
    // Qt makes the first row current, unselected, when the list takes the focus, and the first
    // arrow key then moves past it: the row outlined is the one the first arrow chooses.
    const bool arrow = event->key() == Qt::Key_Down || event->key() == Qt::Key_Up;
    if (arrow && event->modifiers() == Qt::NoModifier && !selectionModel()->hasSelection() &&
        currentIndex().isValid()) {
        selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect);
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void NetworkListBox::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListWidget::currentChanged(current, previous);
    // Qt redraws only the two rows; the outline around the whole list comes or goes too.
    if (current.isValid() != previous.isValid()) viewport()->update();
}

void NetworkListBox::paintEvent(QPaintEvent* event) {
    QListWidget::paintEvent(event);
    // With no row to outline (none yet, or none current), the keyboard focus is shown around
    // the whole list, as the rows show it.
    if (!hasFocus() || currentIndex().isValid()) return;
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
    painter.drawRect(viewport()->rect().adjusted(0, 0, -1, -1));
}

}  // namespace tavelin
