#pragma once

// Which exchange each byte the sensor sends belongs to, and when the line is free for the next
// request. The port has one reader, the device session, and it hands every received byte here
// with the time it was taken; this decides, by what the host has asked for, whether the byte is
// part of a network list, the verdict on a configuration frame, or nothing at all, and says when
// the waits on the line run out. Pure: no port and no timers. The session reads the clock, asks
// nextDeadline() when to call expire(), and sends a request only while the line is Clear.
//
//   - A list, from STX to ETX, is the list's: no byte of it is ever a verdict. That holds for
//     the list asked for, for the rest of a list cut short (by silence or by the cap) and for a
//     list nobody asked for (one that starts after its request was given up, say): such bytes
//     are dropped up to their ETX, or until the line has been quiet for a while.
//   - Outside a list, the first 06 or 15 is the verdict on the oldest frame that awaits one;
//     with no frame awaiting one, it is noise.
//   - Every other byte is dropped: bytes before STX, noise.
//
// A list that stops without its ETX may still go on after the line has been quiet for a while
// and a frame has gone out. Until an ETX has ended it, a 06 or 15 is therefore only a verdict
// once the line has been quiet for that while again after it: an LF, ETX or STX first shows
// it was the list's (a list goes on with names, each ended by LF, up to its ETX), and it is
// dropped. Requests wait meanwhile. What the protocol cannot tell from a verdict is a list that
// pauses that long a second time right after a 06 or 15 of its own, before the LF that ends
// that name.
//
// A request waits until no list is on the line: sent while the rest of a list may still come,
// a frame's verdict could not be told from that list's bytes. A sensor that never stops sending
// a list keeps the line for ever; the requests waiting behind it are told so (KeptSending) once
// they have waited tailMaxMs, and are not sent.
//
// Memory is bounded by the list cap, and by the frames awaiting a verdict (one verdict held for
// each at most): nothing else is kept.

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

    // Milliseconds of a monotonic clock, as the session reads it.
    using Ms = qint64;

    struct Timing {
        // The sensor scans its radio for a few seconds before it answers a list request; the
        // request is given up after this long without STX.
        int stxWaitMs = 10000;
        // After STX, this much silence ends the list: what arrived is the list.
        int listGapMs = kReadTimeoutMs;
        // The rest of a list cut short, or a list nobody asked for, is over once the line has
        // been quiet this long (and a verdict that may be a byte of it is one once the line has
        // been quiet this long after it)...
        int listTailQuietMs = 1000;
        // ... and requests wait behind it at most this long (what the rest of a list of the
        // largest size kept takes on the line) before they are given up.
        int listTailMaxMs = 6000;
    };

    enum class Line {
        Clear,        // no list on the line: a request may go out
        AwaitingStx,  // a list asked for; bytes before STX carry no meaning
        InList,       // STX seen: the list is kept up to ETX, the cap or a silence
        Dropping,     // a list's rest, or a list nobody asked for: dropped up to ETX or quiet;
                      // or verdicts held until the line is quiet, in case they are a list's
    };

    struct Event {
        enum class Kind {
            ListEnded,    // the list asked for: `names`, in the sensor's order
            ListMissing,  // the list asked for did not start in time
            Verdict,      // `verdict` (Accepted or Refused) on the oldest frame awaiting one
            KeptSending,  // requests waiting for the line have waited too long
        } kind;
        std::vector<QByteArray> names;
        Verdict verdict = Verdict::None;
    };

    ExchangeRouter();
    explicit ExchangeRouter(Timing timing) : timing_(timing) {}

    // A list request went out at `now` (only ever while the line is Clear).
    void listRequested(Ms now);

    // Routes bytes taken at `now`, in the order received, while `verdictsAwaited` frames await
    // their verdict; what they decided, in order.
    std::vector<Event> route(QByteArrayView bytes, Ms now, int verdictsAwaited);

    // The waits that have run out by `now`; what that decided.
    std::vector<Event> expire(Ms now);
    // When the next wait runs out, if one runs.
    std::optional<Ms> nextDeadline() const;

    // The port is gone: nothing is awaited any more.
    void reset();

    Line line() const { return line_; }
    qsizetype keptBytes() const { return body_.size(); }

private:
    std::vector<QByteArray> endList();
    void startDropping(Ms now);
    void expireOnce(Ms now, std::vector<Event>& events);
    void releaseHeld(std::vector<Event>& events);

    Timing timing_;
    Line line_ = Line::Clear;
    QByteArray body_;
    Ms stxDeadline_ = 0;    // AwaitingStx
    Ms lastByte_ = 0;       // InList, Dropping: when the line was last heard
    Ms droppingSince_ = 0;  // Dropping: since when requests may have waited behind it
    // A list stopped without its ETX and was given up: its rest may still come.
    bool restMayCome_ = false;
    // Verdicts that may be bytes of that rest, oldest first (at most as many as frames await).
    std::vector<Verdict> held_;
};

}  // namespace tavelin
