#pragma once

// Widgets whose only difference from a plain QWidget is what screen readers are told they are.
// Qt asks factories for the accessible side of a widget by class name; these classes have their
// own (Q_OBJECT), and their factory, a stateless function, is registered with Qt when the first
// of them is made.

#include <QString>
#include <QWidget>

namespace tavelin {

// The main window: a window to screen readers (Qt calls a plain top-level widget a "client",
// which screen readers take for a filler and whose title they do not read out). Tells when the
// palette it shows changes (the desktop's theme switched), for the colours drawn over it.
class RootWindow : public QWidget {
    Q_OBJECT
public:
    RootWindow();

signals:
    void paletteChanged();

protected:
    void changeEvent(QEvent* event) override;
};

// Says a text once to screen readers, as a notification, whatever has the keyboard focus: they
// read a notification out when it appears, where a label that changes its text away from the
// focus goes unheard. A 1 x 1 transparent child that draws nothing and takes no input; shown
// only while a text is to be heard.
class Notice : public QWidget {
    Q_OBJECT
public:
    explicit Notice(QWidget* parent);

    // Hidden, renamed, shown again: screen readers get one notification with `text`.
    void announce(const QString& text);
};

}  // namespace tavelin
