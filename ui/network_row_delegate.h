#pragma once

#include <QColor>
#include <QFont>
#include <QStyledItemDelegate>

namespace tavelin {

// Draws the rows of the network list: the selected row in `text` on `background`, whatever
// the platform's own selection colours; the row with the keyboard focus outlined with a 1-px
// dotted line in the list's text colour, while the list has the focus. Rows are tall enough for
// the accents of capital letters, which rise above the font's ascent in some fonts. Done here
// rather than by a style sheet, which would cost the window several milliseconds and megabytes to
// set up.
class NetworkRowDelegate : public QStyledItemDelegate {
public:
    NetworkRowDelegate(QColor text, QColor background, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // How far the tallest letters of `font` reach beyond its ascent or descent, in pixels.
    int overshoot(const QFont& font) const;

    QColor text_;
    QColor background_;
    // The last font measured, and its overshoot: every row has the list's font.
    mutable QFont measured_;
    mutable int overshoot_ = -1;
};

}  // namespace tavelin
