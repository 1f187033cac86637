#pragma once

#include <QElapsedTimer>
#include <QObject>

namespace tavelin {

// Keeps the keys typed into a masked password field off the accessibility bus. Qt's bridge to
// it (AT-SPI) hands every key the window system delivers to the session's keystroke listeners,
// with its text, before the widget gets it: any program on that bus could read a password as it
// is typed. The bridge takes only keys that came from the window system (spontaneous events),
// so a key carrying text that is bound for a masked field is taken first, here, and handed to
// the field as the program's own. Keys without text (Tab, Return, the arrows) go on as they
// came: screen readers echo them, and they tell nothing of the password.
//
// The bridge is one of the application's event filters, and Qt asks the last one installed
// first: this one installs itself again whenever a masked field takes the focus, so that it
// stands before a bridge that started after it (a screen reader started later).
class MaskedKeystrokes : public QObject {
public:
    MaskedKeystrokes();
    ~MaskedKeystrokes() override;
    MaskedKeystrokes(const MaskedKeystrokes&) = delete;
    MaskedKeystrokes& operator=(const MaskedKeystrokes&) = delete;

    // The masked field that had the keyboard was taken away, not by the user's doing (the
    // sensor went, and its password window with it): the keys still coming are the rest of a
    // password. Until the typing pauses for kTypingPauseMs, or a key without text comes (Tab,
    // Escape, an arrow: the user has noticed), keys carrying text are dropped, wherever they are
    // bound: no widget shows them and no listener hears them.
    void holdTyping();
    static constexpr int kTypingPauseMs = 1000;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool holding_ = false;
    QElapsedTimer lastTyped_;
};

}  // namespace tavelin
