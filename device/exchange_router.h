#pragma once

// Which exchange each byte the sensor sends belongs to. The port has one reader, the device
// session, and it hands every received byte here; this decides, by what the host has asked
// for, whether the byte is part of a network list, the verdict on a configuration frame, or
// nothing at all. Pure: no port and no timers (the session tells it when time has run out).
//
//   - A list's body, from STX to ETX, is the list's: a 06 or 15 inside it is a name's byte.
//     So is the rest of a list that was cut short (by silence or by the cap), up to its ETX,
//     and a whole list that starts after its request was given up: such late list bytes are
//     dropped, never taken for a verdict.
//   - Outside a list's body, while a frame awaits its verdict, the first 06 or 15 is that
//     verdict, whatever else is under way (a Scan pressed during the wait, say).
//   - Every other byte is dropped: bytes before STX, noise, a stray 06 when no frame waits.
//
// Memory is bounded by the list cap alone: nothing else is kept.

#include <QByteArray>
#include <QByteArrayView>
#include <optional>
#include <vector>

#include "device/protocol.h"

namespace tavelin {

class ExchangeRouter {
public:
    // The most of a list's body that is kept; the rest of an endless list is dropped.
    static constexpr qsizetype kMaxListBody = 64 * 1024;

    enum class List {
        None,         // no list asked for
        AwaitingStx,  // asked for; bytes before STX carry no meaning
        InBody,       // STX seen; kept up to ETX or the cap
        Tail,         // the list was cut short (silence, the cap): its rest is dropped up to ETX
        TailThenStx,  // the same, and a new list is asked for: its STX may end the tail too
        GivenUp,      // the wait for STX was given up: an STX that still comes starts a Tail
    };

    struct Event {
        enum class Kind { ListEnded, Verdict } kind;
        std::vector<QByteArray> names;    // ListEnded: the names, in the sensor's order
        Verdict verdict = Verdict::None;  // Verdict: Accepted or Refused
    };

    // A list request went out: the next STX starts its answer. The rest of a list cut short
    // is still dropped first, up to its ETX.
    void listRequested();
    // The line has gone quiet after STX: the list is what arrived, and what may still come of
    // it is its tail. Nothing when no list body was under way.
    std::optional<std::vector<QByteArray>> listSilent();
    // Long enough after a list was cut short: no more of it is expected.
    void tailOver();
    // Long enough after the wait for STX was given up: its list is no longer expected.
    void lateListOver();
    // The wait for STX was given up: the list exchange ends without a list.
    void listAbandoned();

    // A configuration frame has gone out: one more verdict is awaited.
    void frameSent();

    // The port is gone: nothing is awaited any more.
    void reset();

    // Routes bytes in the order received; what they decided, in order.
    std::vector<Event> route(QByteArrayView bytes);

    List list() const { return list_; }
    int verdictsAwaited() const { return verdictsAwaited_; }
    qsizetype keptBytes() const { return body_.size(); }

private:
    std::vector<QByteArray> endList(List next);

    List list_ = List::None;
    QByteArray body_;
    int verdictsAwaited_ = 0;
};

}  // namespace tavelin
