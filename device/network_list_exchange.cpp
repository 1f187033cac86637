#include "device/network_list_exchange.h"

#include "device/serial_link.h"

namespace tavelin {

NetworkListExchange::NetworkListExchange(QObject* parent) : QObject(parent) {
    for (QTimer* t : {&stxTimer_, &gapTimer_}) {
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
    }
    stxTimer_.setInterval(kStxWaitMs);
    gapTimer_.setInterval(kReadTimeoutMs);
    connect(&stxTimer_, &QTimer::timeout, this, [this] { finish(std::nullopt); });
    // Silence after STX ends the list: what arrived is the list.
    connect(&gapTimer_, &QTimer::timeout, this,
            [this] { finish(split_network_list(reader_.body())); });
}

void NetworkListExchange::start(SerialLink& link, Done done) {
    if (running()) return;
    link_ = &link;
    done_ = std::move(done);
    reader_ = {};
    arrived_ = connect(link_, &SerialLink::bytesArrived, this, &NetworkListExchange::drain);
    broken_ = connect(link_, &SerialLink::broken, this, [this] { finish(std::nullopt); });
    // Whatever came before the request is no part of its answer: not even the STX of a list
    // that arrived after an earlier exchange gave up.
    link_->discardReceived();
    if (!link_->write("\x06")) {
        finish(std::nullopt);
        return;
    }
    stxTimer_.start();
}

void NetworkListExchange::drain() {
    while (running()) {
        const ReadResult r = link_->takeReceivedByte();
        if (r.status == ReadResult::Status::Nothing) return;
        if (r.status == ReadResult::Status::Failed) return finish(std::nullopt);
        const bool more = reader_.take(r.byte);
        if (!reader_.started()) continue;
        stxTimer_.stop();
        if (!more) return finish(split_network_list(reader_.body()));
        gapTimer_.start();
    }
}

void NetworkListExchange::finish(std::optional<std::vector<QByteArray>> names) {
    if (!running()) return;
    stxTimer_.stop();
    gapTimer_.stop();
    disconnect(arrived_);
    disconnect(broken_);
    link_ = nullptr;
    // The callback may start the next exchange.
    Done done = std::move(done_);
    done_ = nullptr;
    done(std::move(names));
}

}  // namespace tavelin
