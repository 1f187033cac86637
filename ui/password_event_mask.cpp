#include "ui/password_event_mask.h"

#include <QLineEdit>
#include <QStyle>
#include <memory>

namespace tavelin {

namespace {
// The handler that was installed before ours (none, usually: then events go to the platform's
// accessibility bridge). Qt's handler type carries no context, so this has to be file-wide.
QAccessible::UpdateHandler previous = nullptr;

void handle(QAccessibleEvent* event);

// Passes `event` on as if this handler were not there.
void forward(QAccessibleEvent* event) {
    if (previous) {
        previous(event);
        return;
    }
    // Qt hands events to its platform bridge only while no handler is installed; its public
    // interface has no other way there. A table's model change that Qt applied to its own
    // records before calling this handler is applied once more on the way: that step only
    // re-reads the rows from the model, so it comes out the same.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(handle);
}

// The field whose text `event` is about, if that field masks its text.
QLineEdit* masked_field(QAccessibleEvent* event) {
    QObject* object = event->object();
    if (!object)
        if (QAccessibleInterface* iface = event->accessibleInterface()) object = iface->object();
    auto* field = qobject_cast<QLineEdit*>(object);
    return field && field->echoMode() != QLineEdit::Normal ? field : nullptr;
}

// What `field` shows for `length` characters.
QString mask(const QLineEdit* field, qsizetype length) {
    if (field->echoMode() == QLineEdit::NoEcho) return {};
    const QChar dot(
        char16_t(field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field)));
    return QString(length, dot);
}

void handle(QAccessibleEvent* event) {
    QLineEdit* field = masked_field(event);
    if (!field) {
        forward(event);
        return;
    }
    std::unique_ptr<QAccessibleEvent> masked;
    if (auto* e = dynamic_cast<QAccessibleTextInsertEvent*>(event)) {
        masked = std::make_unique<QAccessibleTextInsertEvent>(
            field, e->changePosition(), mask(field, e->textInserted().size()));
    } else if (auto* e = dynamic_cast<QAccessibleTextRemoveEvent*>(event)) {
        masked = std::make_unique<QAccessibleTextRemoveEvent>(field, e->changePosition(),
                                                              mask(field, e->textRemoved().size()));
    } else if (auto* e = dynamic_cast<QAccessibleTextUpdateEvent*>(event)) {
        masked = std::make_unique<QAccessibleTextUpdateEvent>(
            field, e->changePosition(), mask(field, e->textRemoved().size()),
            mask(field, e->textInserted().size()));
    } else if (auto* e = dynamic_cast<QAccessibleValueChangeEvent*>(event)) {
        masked = std::make_unique<QAccessibleValueChangeEvent>(
            field, mask(field, e->value().toString().size()));
    }
    // Other events of the field carry no text: focus, caret, selection, states.
    forward(masked ? masked.get() : event);
}
}  // namespace

PasswordEventMask::PasswordEventMask() {
    previous = QAccessible::installUpdateHandler(handle);
    Q_ASSERT(previous != handle);  // one at a time
}

PasswordEventMask::~PasswordEventMask() {
    QAccessible::installUpdateHandler(previous);
    previous = nullptr;
}

}  // namespace tavelin
