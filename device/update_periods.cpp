/*
 * Accepts a period's text by its form first, then by its value.
 */
#include "device/update_periods.h"

namespace tavelin {

bool is_update_period(const QString& text) {
    if (!text.endsWith(QLatin1String(" min"))) return false;
    const QString digits = text.chopped(4);
    // Four digits at most, so toInt() below cannot overflow; "9999 min" passes here and fails the
    // range.
    if (digits.isEmpty() || digits.size() > 4 || digits.front() == QLatin1Char('0')) return false;
    // ASCII digits only: QChar::isDigit() would also take other scripts' digits.
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    const int minutes = digits.toInt();
    return minutes >= kShortestPeriodMinutes && minutes <= kLongestPeriodMinutes;
}

}  // namespace tavelin
