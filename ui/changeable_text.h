#pragma once

#include <QObject>
#include <QString>

class QLabel;

namespace tavelin {

// A text that the labels showing it follow whenever it changes.
class ChangeableText : public QObject {
    Q_OBJECT
public:
    const QString& get() const { return value_; }
    void set(const QString& value);

    // `label` shows this text from now on, as plain text, resized to fit it, until either goes.
    // The text is also the label's accessible name: a change of it is announced to screen
    // readers as a change of name.
    void bind(QLabel* label);

signals:
    void changed(const QString& value);

private:
    QString value_;
};

}  // namespace tavelin
