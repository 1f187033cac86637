/*
 * Sizes and paints list rows. sizeHint() adds the room that overshoot() measures and caches for
 * the row's font. paint() fills a selected row's background first, has the style draw the text
 * over it, then lays the focus outline on top.
 */
#include "ui/network_row_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QPen>
#include <algorithm>

namespace tavelin {

NetworkRowDelegate::NetworkRowDelegate(QColor text, QColor background, QObject* parent)
    : QStyledItemDelegate(parent), text_(text), background_(background) {}

QSize NetworkRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The style centres the text's line in the row: room on both sides.
    size.rheight() += 2 * overshoot(option.font);
    return size;
}

int NetworkRowDelegate::overshoot(const QFont& font) const {
    // -1 means nothing measured yet; results are never negative, so after that only a different
    // font is measured.
    if (overshoot_ < 0 || font != measured_) {
        const QFontMetrics metrics(font);
        const QRect above = metrics.tightBoundingRect(QStringLiteral("ÂÅÉÊÎÔÛÜ"));
        const QRect below = metrics.tightBoundingRect(QStringLiteral("gjpqyÇ"));
        // Rectangles are relative to the baseline, up being negative: a top of -17 with an ascent
        // of 15 gives 2, and sizeHint() adds 4.
        overshoot_ =
            std::max({0, -above.top() - metrics.ascent(), below.bottom() + 1 - metrics.descent()});
        measured_ = font;
    }
    return overshoot_;
}

void NetworkRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    QStyleOptionViewItem row(option);
    initStyleOption(&row, index);
    const bool selected = row.state & QStyle::State_Selected;
    const bool focused = row.state & QStyle::State_HasFocus;
    // Read before a selection replaces this palette entry, so the outline keeps the unselected
    // text colour.
    const QColor focus = row.palette.color(QPalette::Text);
    // The style draws the row's text only: selection, focus and hover are drawn here, the same
    // on every platform.
    row.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
    if (selected) {
        painter->fillRect(row.rect, background_);
        row.palette.setColor(QPalette::Text, text_);
    }
    const QStyle* style = row.widget ? row.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &row, painter, row.widget);
    if (focused) {
        painter->save();
        painter->setPen(QPen(focus, 1, Qt::DotLine));
        painter->setBrush(Qt::NoBrush);
        // A 1-px pen draws one pixel past the rectangle's size; the -1 keeps the outline inside
        // the row.
        painter->drawRect(row.rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
}

}  // namespace tavelin
