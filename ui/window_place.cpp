#include "ui/window_place.h"

#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace tavelin {

namespace {
// The frame the window system draws around `window`; until it has drawn one (the window not
// shown yet), the one around `main`, which a pop-up of it will get much the same.
QMargins frame_of(const QWidget* window, const QWidget* main) {
    const QWidget* framed = window->isVisible() ? window : main;
    const QRect outer = framed->frameGeometry();
    const QRect inner = framed->geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}
}  // namespace

QPoint on_screen(const QWidget* window, QPoint at) {
    const QWidget* main = window->parentWidget() ? window->parentWidget()->window() : window;
    const QScreen* screen = main->screen();
    if (!screen) return at;
    const QRect area = screen->availableGeometry();
    const QSize outer = window->size().grownBy(frame_of(window, main));
    // Too large for the screen, the window shows its top-left part.
    const int x = std::max(area.left(), std::min(at.x(), area.right() + 1 - outer.width()));
    const int y = std::max(area.top(), std::min(at.y(), area.bottom() + 1 - outer.height()));
    return {x, y};
}

void keep_on_screen(QWidget* window) {
    const QPoint at = on_screen(window, window->pos());
    if (at != window->pos()) window->move(at);
}

}  // namespace tavelin
