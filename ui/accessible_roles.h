#pragma once

// Widgets whose only difference from a plain QWidget is what screen readers are told they are.
// Qt asks factories for the accessible side of a widget by class name; these classes have their
// own (Q_OBJECT), and their factory, a stateless function, is registered with Qt when the first
// of them is made.

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimer>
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

// Says texts to screen readers, as notifications, whatever has the keyboard focus: they read a
// notification out when it appears, where a label that changes its text away from the focus
// goes unheard. A 1 x 1 transparent child that draws nothing and takes no input; shown only
// while a text is to be heard.
//
// A screen reader asks for a notification's text when it gets to it, a while after it
// appeared, and takes a notification that appears again before then for a repeat of the
// latest: a text given while the last one may still be unread waits for it to have been read,
// and goes out with whatever else is given meanwhile.
class Notice : public QWidget {
    Q_OBJECT
public:
    // How long a notification keeps its text, at least.
    static constexpr int kReadMs = 500;

    explicit Notice(QWidget* parent);

    // Screen readers get `text` in one notification (hidden, renamed, shown again): at the next
    // turn of the event loop, or kReadMs after the last one, in order and one line each with the
    // other texts given until then.
    void announce(const QString& text);

private:
    void showPending();

    QStringList pending_;
    QTimer timer_;
    QElapsedTimer lastShown_;
};

}  // namespace tavelin
