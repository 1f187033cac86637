#pragma once

#include <QEvent>
#include <QObject>
#include <functional>
#include <initializer_list>
#include <vector>

namespace tavelin {

// Calls `seen` whenever `watched` gets an event of one of `types`, just before `watched` handles
// it (the event goes on unchanged); with `once`, only the first time. Owned by `watched`.
class EventWatch : public QObject {
public:
    EventWatch(QObject* watched, std::initializer_list<QEvent::Type> types,
               std::function<void()> seen, bool once = false)
        : QObject(watched), types_(types), seen_(std::move(seen)), once_(once) {
        watched->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        for (const QEvent::Type type : types_) {
            if (event->type() != type) continue;
            if (once_) {
                watched->removeEventFilter(this);
                deleteLater();
            }
            seen_();
            break;
        }
        return false;
    }

private:
    std::vector<QEvent::Type> types_;
    std::function<void()> seen_;
    bool once_;
};

}  // namespace tavelin
