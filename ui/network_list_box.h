#pragma once

#include <QListWidget>

namespace tavelin {

// The network list (`listbox`): a single-selection list that, once a network is chosen, keeps
// one chosen, and that shows where the keyboard is in it.
class NetworkListBox : public QListWidget {
public:
    explicit NetworkListBox(QWidget* parent);

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
};

}  // namespace tavelin
