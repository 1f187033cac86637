#pragma once

#include <QIcon>

namespace tavelin {

// The show/hide toggle of the password field: an open eye ("show the password") or a crossed
// one ("hide it again"), drawn in `ink` (the field's text colour, so that it shows on a dark
// theme's field as on a light one), framed while the toggle has the keyboard focus. Drawn here,
// so the program ships no image files.
QIcon eye_icon(bool crossed, bool focused, const QColor& ink);

}  // namespace tavelin
