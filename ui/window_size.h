#pragma once

#include <QSize>

class QWidget;

namespace tavelin {

// The size `window` needs to show every child it shows (or will show, once itself shown), but
// `except`, with a margin of `margin` pixels right and below them; placed without a layout, the
// window knows no such size by itself.
QSize content_size(const QWidget* window, int margin = 10, const QWidget* except = nullptr);

// `window` can be made no smaller than `size` (and is made as large if it is smaller). The
// window system is told only when that changes.
void keep_at_least(QWidget* window, QSize size);

// The same with the size its content needs.
void keep_content_shown(QWidget* window);

}  // namespace tavelin
