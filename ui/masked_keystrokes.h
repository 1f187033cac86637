#pragma once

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

    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace tavelin
