#pragma once

#include <QColor>
#include <QStyledItemDelegate>

namespace tavelin {

// Draws the rows of the network list: the selected row in `text` on `background`, whatever
// the platform's own selection colours; the row with the keyboard focus outlined with a 1-px
// dotted line in the list's text colour, while the list has the focus. Done here rather than by a
// style sheet, which would cost the window several milliseconds and megabytes to set up.
class NetworkRowDelegate : public QStyledItemDelegate {
public:
    NetworkRowDelegate(QColor text, QColor background, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    QColor text_;
    QColor background_;
};

}  // namespace tavelin
