#pragma once

#include <QDialog>

class QPushButton;

namespace tavelin {

// A pop-up window of the main window: 380 x 150, not modal, kept above the main window by the
// window manager, opened at the main window's content origin + (300, 100) (a little lower and
// to the right while another pop-up stands there) and kept on the main window's screen.
// Escape closes it, as its window's own close control does.
class PopupWindow : public QDialog {
    Q_OBJECT
public:
    PopupWindow(const QString& title, QWidget* mainWindow);

protected:
    // The "OK" button every pop-up window has at (10, 90); Enter presses it wherever the focus
    // is in the window.
    QPushButton* make_ok_button();
    // Moves the window to where a pop-up opening now stands.
    void place();
};

}  // namespace tavelin
