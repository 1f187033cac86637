#include "device/exchange_router.h"

#include <algorithm>

namespace tavelin {

ExchangeRouter::ExchangeRouter() : ExchangeRouter(Timing{}) {}

void ExchangeRouter::listRequested(Ms now) {
    body_.clear();
    line_ = Line::AwaitingStx;
    stxDeadline_ = now + timing_.stxWaitMs;
}

void ExchangeRouter::reset() {
    line_ = Line::Clear;
    body_.clear();
    restMayCome_ = false;
    held_.clear();
}

std::vector<QByteArray> ExchangeRouter::endList() {
    std::vector<QByteArray> names = split_network_list(body_);
    body_.clear();
    return names;
}

void ExchangeRouter::startDropping(Ms now) {
    line_ = Line::Dropping;
    lastByte_ = now;
    droppingSince_ = now;
}

std::vector<ExchangeRouter::Event> ExchangeRouter::route(QByteArrayView bytes, Ms now,
                                                         int verdictsAwaited) {
    std::vector<Event> events;
    // Frames still without a verdict, given or held: the held ones are the oldest.
    int given = 0;
    const auto room = [&] { return verdictsAwaited - given - int(held_.size()); };
    for (const char byte : bytes) {
        switch (line_) {
            case Line::InList:
                lastByte_ = now;
                body_.append(byte);
                if (byte == kEtx) {
                    events.push_back({Event::Kind::ListEnded, endList()});
                    line_ = Line::Clear;
                    restMayCome_ = false;
                } else if (body_.size() >= kMaxListBody) {
                    // The rest of an endless list is dropped, up to its ETX.
                    events.push_back({Event::Kind::ListEnded, endList()});
                    startDropping(now);
                }
                continue;
            case Line::Dropping:
                lastByte_ = now;
                if (byte == kEtx) {
                    line_ = Line::Clear;
                    restMayCome_ = false;
                    held_.clear();
                } else if (byte == '\n' || byte == kStx) {
                    held_.clear();
                } else if (!held_.empty() && verdict_of(byte) != Verdict::None && room() > 0) {
                    held_.push_back(verdict_of(byte));
                }
                continue;
            case Line::AwaitingStx:
                if (byte == kStx) {
                    // What was held came before the list's start: it may be a byte of the
                    // rest of an older list as well as a verdict, and is dropped.
                    held_.clear();
                    line_ = Line::InList;
                    lastByte_ = now;
                    continue;
                }
                break;
            case Line::Clear:
                // A list nobody asked for (its request given up long ago, say): none of its
                // bytes is a verdict.
                if (byte == kStx) {
                    startDropping(now);
                    continue;
                }
                break;
        }
        if (restMayCome_) {
            lastByte_ = now;
            if (byte == kEtx || byte == '\n') {
                // The rest of the list stopped without its ETX: what was held was its.
                held_.clear();
                if (byte == kEtx) restMayCome_ = false;
                continue;
            }
        }
        const Verdict verdict = verdict_of(byte);
        if (verdict == Verdict::None || room() <= 0) continue;
        if (!restMayCome_) {
            events.push_back({Event::Kind::Verdict, {}, verdict});
            ++given;
            continue;
        }
        // It may be a byte of that rest: held until the line is quiet, and requests wait.
        held_.push_back(verdict);
        if (line_ == Line::Clear) startDropping(now);
    }
    return events;
}

void ExchangeRouter::releaseHeld(std::vector<Event>& events) {
    // Quiet for long enough after them: they were verdicts, and the list is over.
    for (const Verdict verdict : held_) events.push_back({Event::Kind::Verdict, {}, verdict});
    held_.clear();
    restMayCome_ = false;
}

std::vector<ExchangeRouter::Event> ExchangeRouter::expire(Ms now) {
    std::vector<Event> events;
    // A list ended by silence may have been quiet long enough for its rest too.
    for (Line before = line_;; before = line_) {
        expireOnce(now, events);
        if (line_ == before) return events;
    }
}

void ExchangeRouter::expireOnce(Ms now, std::vector<Event>& events) {
    switch (line_) {
        case Line::Clear:
            break;
        case Line::AwaitingStx:
            if (!held_.empty() && now >= lastByte_ + timing_.listTailQuietMs) releaseHeld(events);
            if (now >= stxDeadline_) {
                line_ = Line::Clear;
                events.push_back({Event::Kind::ListMissing, {}});
            }
            break;
        case Line::InList:
            // Silence after STX ends the list: what arrived is the list, and the rest of it may
            // still come.
            if (now >= lastByte_ + timing_.listGapMs) {
                events.push_back({Event::Kind::ListEnded, endList()});
                line_ = Line::Dropping;
                droppingSince_ = now;
            }
            break;
        case Line::Dropping:
            if (now >= lastByte_ + timing_.listTailQuietMs) {
                line_ = Line::Clear;
                // Without its ETX, the list may still go on.
                if (held_.empty())
                    restMayCome_ = true;
                else
                    releaseHeld(events);
            } else if (now >= droppingSince_ + timing_.listTailMaxMs) {
                // Still sending: whatever waits for the line has waited long enough. The bytes
                // go on being dropped, and the next requests get a wait of their own.
                droppingSince_ = now;
                events.push_back({Event::Kind::KeptSending, {}});
            }
            break;
    }
}

std::optional<ExchangeRouter::Ms> ExchangeRouter::nextDeadline() const {
    switch (line_) {
        case Line::Clear:
            return std::nullopt;
        case Line::AwaitingStx:
            if (!held_.empty()) return std::min(stxDeadline_, lastByte_ + timing_.listTailQuietMs);
            return stxDeadline_;
        case Line::InList:
            return lastByte_ + timing_.listGapMs;
        case Line::Dropping:
            return std::min(lastByte_ + timing_.listTailQuietMs,
                            droppingSince_ + timing_.listTailMaxMs);
    }
    return std::nullopt;
}

}  // namespace tavelin
