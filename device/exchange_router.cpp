#include "device/exchange_router.h"

namespace tavelin {

namespace {
constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
}  // namespace

void ExchangeRouter::listRequested() {
    body_.clear();
    list_ =
        list_ == List::Tail || list_ == List::TailThenStx ? List::TailThenStx : List::AwaitingStx;
}

std::optional<std::vector<QByteArray>> ExchangeRouter::listSilent() {
    if (list_ != List::InBody) return std::nullopt;
    return endList(List::Tail);
}

void ExchangeRouter::tailOver() {
    if (list_ == List::Tail) list_ = List::None;
    if (list_ == List::TailThenStx) list_ = List::AwaitingStx;
}

void ExchangeRouter::lateListOver() {
    if (list_ == List::GivenUp) list_ = List::None;
}

void ExchangeRouter::listAbandoned() {
    if (list_ == List::AwaitingStx) list_ = List::GivenUp;
    if (list_ == List::TailThenStx) list_ = List::Tail;
}

void ExchangeRouter::frameSent() { ++verdictsAwaited_; }

void ExchangeRouter::reset() {
    list_ = List::None;
    body_.clear();
    verdictsAwaited_ = 0;
}

std::vector<QByteArray> ExchangeRouter::endList(List next) {
    list_ = next;
    std::vector<QByteArray> names = split_network_list(body_);
    body_.clear();
    return names;
}

std::vector<ExchangeRouter::Event> ExchangeRouter::route(QByteArrayView bytes) {
    std::vector<Event> events;
    for (const char byte : bytes) {
        switch (list_) {
            case List::InBody:
                body_.append(byte);
                if (byte == kEtx)
                    events.push_back({Event::Kind::ListEnded, endList(List::None)});
                else if (body_.size() >= kMaxListBody)
                    events.push_back({Event::Kind::ListEnded, endList(List::Tail)});
                continue;
            case List::Tail:
                if (byte == kEtx) list_ = List::None;
                continue;
            case List::TailThenStx:
                if (byte == kEtx) list_ = List::AwaitingStx;
                if (byte == kStx) list_ = List::InBody;  // the new list, its old one unfinished
                continue;
            case List::AwaitingStx:
                if (byte == kStx) {
                    list_ = List::InBody;
                    continue;
                }
                break;
            case List::GivenUp:
                // The list asked for earlier, arriving too late to be shown.
                if (byte == kStx) {
                    list_ = List::Tail;
                    continue;
                }
                break;
            case List::None:
                break;
        }
        const Verdict verdict = verdict_of(byte);
        if (verdict != Verdict::None && verdictsAwaited_ > 0) {
            --verdictsAwaited_;
            events.push_back({Event::Kind::Verdict, {}, verdict});
        }
    }
    return events;
}

}  // namespace tavelin
