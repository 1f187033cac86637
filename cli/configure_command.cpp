#include <QTimer>
#include <algorithm>

#include "cli/run.h"
#include "cli/texts.h"
#include "device/protocol.h"

namespace tavelin::cli {

namespace {
using Outcome = Run::Outcome;

QString result_word(Outcome outcome) {
    switch (outcome) {
        case Outcome::Accepted:
            return QStringLiteral("accepted");
        case Outcome::Refused:
            return QStringLiteral("refused");
        case Outcome::NotSent:
            return QStringLiteral("not_sent");
        case Outcome::KeptSending:
            return QStringLiteral("kept_sending");
        case Outcome::Lost:
            return QStringLiteral("lost");
        case Outcome::Timeout:
            return QStringLiteral("timeout");
    }
    return {};
}

QString result_text(Outcome outcome, int timeoutSeconds) {
    switch (outcome) {
        case Outcome::Accepted:
            return TXT_ACCEPTED;
        case Outcome::Refused:
            return TXT_REFUSED;
        case Outcome::NotSent:
            return TXT_NOT_SENT;
        case Outcome::KeptSending:
            return TXT_KEPT_SENDING;
        case Outcome::Lost:
            return TXT_LOST;
        case Outcome::Timeout:
            return TXT_TIMEOUT.arg(timeoutSeconds);
    }
    return {};
}
}  // namespace

void Run::configure() {
    findSensors(options_.all, [this](PortScanner::Pass pass) {
        std::vector<std::unique_ptr<SerialLink>> links;
        links.push_back(std::move(pass.link));
        for (auto& other : pass.others) links.push_back(std::move(other));
        targets_.resize(links.size());
        progress_.show(TXT_AWAITING_VERDICT);
        // Every session is made before any frame goes, so that an answer that comes at once
        // finds them all there.
        for (std::size_t i = 0; i < links.size(); ++i) {
            targets_[i].port = links[i]->location();
            targets_[i].session = std::make_unique<DeviceSession>(std::move(links[i]), closer_);
        }
        for (std::size_t i = 0; i < targets_.size(); ++i) {
            // A copy of its own for each sensor, not a shared one: each is wiped once written.
            QByteArray trame(trame_.constData(), trame_.size());
            QTimer::singleShot(std::chrono::seconds(options_.timeoutSeconds), this,
                               [this, i] { settle(i, Outcome::Timeout); });
            targets_[i].session->sendConfiguration(
                std::move(trame), [this, i](DeviceSession::Result result) {
                    switch (result) {
                        case DeviceSession::Result::Accepted:
                            return settle(i, Outcome::Accepted);
                        case DeviceSession::Result::Refused:
                            return settle(i, Outcome::Refused);
                        case DeviceSession::Result::NotSent:
                            return settle(i, Outcome::NotSent);
                        case DeviceSession::Result::KeptSending:
                            return settle(i, Outcome::KeptSending);
                        case DeviceSession::Result::PortLost:
                            return settle(i, Outcome::Lost);
                    }
                });
        }
        wipe(trame_);
    });
}

void Run::settle(std::size_t i, Outcome outcome) {
    Target& target = targets_[i];
    if (target.outcome || finished_) return;
    target.outcome = outcome;
    progress_.clear();
    if (options_.json) {
        print_line(
            json_object({{QStringLiteral("port"), json_string(target.port)},
                         {QStringLiteral("network_hex"), json_string(hex_of(options_.network))},
                         {QStringLiteral("period"), json_string(options_.period)},
                         {QStringLiteral("result"), json_string(result_word(outcome))}}));
    } else {
        print_line(target.port + QStringLiteral(" : ") +
                   result_text(outcome, options_.timeoutSeconds));
    }
    const bool all = std::all_of(targets_.begin(), targets_.end(),
                                 [](const Target& t) { return t.outcome.has_value(); });
    if (all)
        finish(exitCode());
    else
        progress_.show(TXT_AWAITING_VERDICT);
}

int Run::exitCode() const {
    if (targets_.size() > 1 || options_.all) {
        const bool every = std::all_of(targets_.begin(), targets_.end(), [](const Target& t) {
            return t.outcome == Outcome::Accepted;
        });
        return every ? kAccepted : kRefused;
    }
    switch (*targets_.front().outcome) {
        case Outcome::Accepted:
            return kAccepted;
        case Outcome::Refused:
            return kRefused;
        case Outcome::NotSent:
        case Outcome::KeptSending:
        case Outcome::Lost:
            return kLost;
        case Outcome::Timeout:
            return kNoVerdict;
    }
    return kLost;
}

}  // namespace tavelin::cli
