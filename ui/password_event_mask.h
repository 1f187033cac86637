#pragma once

#include <QAccessible>

namespace tavelin {

// Keeps a masked password field's characters off the accessibility bus. Qt's line edit reports
// every edit to assistive technologies with the text inserted or removed, in clear even while
// the field shows only dots: any program on the session's accessibility bus could read the
// password as it is typed, and whole when the field is cleared. While one of these objects
// lives, the text in such events is replaced by what the field shows (one mask character per
// character typed, or nothing when it shows nothing); once the field shows its text (the eye
// toggle), events go out as Qt made them. Qt's own answers to text queries on a masked field
// already hold no password (no text, a value of asterisks).
//
// Qt takes one program-wide event handler, a plain function: the handler it had before is kept
// in a variable of this file, restored when this object goes. Only one may exist at a time, on
// the window's thread.
class PasswordEventMask {
public:
    PasswordEventMask();
    ~PasswordEventMask();
    PasswordEventMask(const PasswordEventMask&) = delete;
    PasswordEventMask& operator=(const PasswordEventMask&) = delete;
};

}  // namespace tavelin
