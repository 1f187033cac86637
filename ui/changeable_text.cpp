#include "ui/changeable_text.h"

#include <QLabel>

namespace tavelin {

void ChangeableText::set(const QString& value) {
    value_ = value;
    emit changed(value_);
}

void ChangeableText::bind(QLabel* label) {
    label->setTextFormat(Qt::PlainText);
    const auto show = [label](const QString& text) {
        label->setText(text);
        // Named explicitly rather than left to Qt, which may strip "&" from a label's text.
        // Setting a new name raises the accessibility event for it.
        label->setAccessibleName(text);
        // Placed without a layout, a label keeps its size unless told.
        label->adjustSize();
    };
    show(value_);
    connect(this, &ChangeableText::changed, label, show);
}

}  // namespace tavelin
