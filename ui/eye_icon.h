#pragma once

#include <QIcon>

namespace tavelin {

// The show/hide toggle of the password field: an open eye ("show the password") or a crossed
// one ("hide it again"), framed while the toggle has the keyboard focus. Drawn here, so the
// program ships no image files.
QIcon eye_icon(bool crossed, bool focused = false);

}  // namespace tavelin
