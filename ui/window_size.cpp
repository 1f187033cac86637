/*
 * Unites the geometries of a window's direct children into one rectangle and makes its far corner
 * the minimum size.
 */
#include "ui/window_size.h"

#include <QRect>
#include <QWidget>

namespace tavelin {

QSize content_size(const QWidget* window, int margin, const QWidget* except) {
    QRect content;
    for (const QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child != except && !child->isHidden() && !child->isWindow())
            content |= child->geometry();
    // QRect::right() is left + width - 1: x 10, width 100 gives 109, so 120 with margin 10. With
    // no child counted, only the margin remains.
    return {content.right() + 1 + margin, content.bottom() + 1 + margin};
}

void keep_at_least(QWidget* window, QSize size) {
    if (window->minimumSize() != size) window->setMinimumSize(size);
}

void keep_content_shown(QWidget* window) { keep_at_least(window, content_size(window)); }

}  // namespace tavelin
