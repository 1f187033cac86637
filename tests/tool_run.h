#pragma once

// What a run of tavelin-wifi gave: its exit code (-1 if it did not exit normally), its standard
// output and its standard error.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

struct Ran {
    int code = -1;
    QByteArray out;
    QByteArray err;
    // The JSON lines of standard output.
    QList<QJsonObject> lines() const {
        QList<QJsonObject> objects;
        for (const QByteArray& line : out.split('\n'))
            if (!line.trimmed().isEmpty()) objects << QJsonDocument::fromJson(line).object();
        return objects;
    }
};
