#pragma once

#include <QPoint>

class QWidget;

namespace tavelin {

// Where `window`, a pop-up of the main window, is to be moved (QWidget::move: its frame's
// top-left) to stand at `at`, or as near to it as keeps the whole window, frame included, on the
// part of the main window's screen that windows may take: a small screen, or a large scale
// factor, would leave part of it off the screen, or on another.
QPoint on_screen(const QWidget* window, QPoint at);

// Moves `window` as little as keeps it on that screen (once it has grown, say).
void keep_on_screen(QWidget* window);

}  // namespace tavelin
