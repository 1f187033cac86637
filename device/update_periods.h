#pragma once

// How often a sensor may be told to update its data: the text of the period is what the sensor
// receives, "N min" for N from 1 to 1440.

#include <QString>
#include <QStringList>

namespace tavelin {

// The periods offered to choose from, in this order.
inline const QStringList UPDATE_PERIODS = {
    QStringLiteral("1 min"),   QStringLiteral("5 min"),   QStringLiteral("10 min"),
    QStringLiteral("15 min"),  QStringLiteral("30 min"),  QStringLiteral("60 min"),
    QStringLiteral("120 min"), QStringLiteral("180 min"), QStringLiteral("240 min"),
    QStringLiteral("360 min"), QStringLiteral("720 min"), QStringLiteral("1440 min")};

constexpr int kShortestPeriodMinutes = 1;
constexpr int kLongestPeriodMinutes = 1440;

// Whether `text` is a period a sensor takes: "N min", N written in decimal without a leading
// zero, from 1 to 1440 (the periods offered are among them).
bool is_update_period(const QString& text);

}  // namespace tavelin
