// Fuzzes how the session routes what the sensor sends: any interleaving of requests, frames,
// time passing and received bytes, in chunks of any size, with requests made only while the
// line is clear, as the session makes them. What must never happen:
//   - a verdict when no frame awaits one, or one that is not 06 or 15;
//   - a verdict that is not a 06 or 15 the sensor sent outside a list (a list is what lies
//     from an STX to the next ETX), as long as no list pauses twice for as long as the rest of
//     a list is waited for: after one such pause, time goes on only while the list goes on;
//   - a network name that is not exactly bytes the sensor sent after an STX;
//   - a list request that ends twice, or ends when none was made;
//   - more kept than the list cap;
//   - a deadline that is already past once the time has been told (the session's timer would
//     fire again and again).
//
// Built with libFuzzer where clang is used (scripts/fuzz); elsewhere fuzz_driver.cpp replays
// a fixed set of pseudo-random inputs as a test.

#include <QByteArray>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>

#include "device/exchange_router.h"

using tavelin::ExchangeRouter;
using tavelin::Verdict;

namespace {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    std::uint8_t take() { return empty() ? 0 : data_[pos_++]; }
    QByteArray take(std::size_t n) {
        n = std::min(n, size_ - pos_);
        QByteArray bytes(reinterpret_cast<const char*>(data_ + pos_), qsizetype(n));
        pos_ += n;
        return bytes;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

void check(bool ok) {
    if (!ok) std::abort();
}

struct Checker {
    ExchangeRouter router;
    ExchangeRouter::Ms now = 0;
    QByteArray sent;         // every byte the sensor has sent since the last list request
    int awaited = 0;         // frames that went out and have no verdict yet
    bool listUnder = false;  // a list request that has not ended yet

    // The sensor's side: whether what it sends now is part of a list, and whether that list
    // has paused for as long as a list's rest is waited for.
    bool inList = false;
    bool listPaused = false;
    ExchangeRouter::Ms lastListByte = 0;
    // The 06 and 15 sent outside a list while frames awaited a verdict, oldest first: every
    // verdict is one of them (some may be dropped: the router may not tell them from a list).
    std::deque<Verdict> verdictsSent;
    const ExchangeRouter::Ms quietMs = ExchangeRouter::Timing{}.listTailQuietMs;

    void names(const std::vector<QByteArray>& list) {
        QByteArray joined = "\x02";
        for (std::size_t i = 0; i < list.size(); ++i) {
            check(!list[i].contains('\n'));
            if (i > 0) joined += '\n';
            joined += list[i];
        }
        check(sent.contains(joined));
    }

    void take(const std::vector<ExchangeRouter::Event>& events) {
        using Kind = ExchangeRouter::Event::Kind;
        for (const ExchangeRouter::Event& event : events) {
            switch (event.kind) {
                case Kind::ListEnded:
                    check(listUnder);
                    listUnder = false;
                    names(event.names);
                    break;
                case Kind::ListMissing:
                    check(listUnder);
                    listUnder = false;
                    break;
                case Kind::Verdict:
                    check(awaited > 0);
                    check(event.verdict == Verdict::Accepted || event.verdict == Verdict::Refused);
                    --awaited;
                    while (!verdictsSent.empty() && verdictsSent.front() != event.verdict)
                        verdictsSent.pop_front();
                    check(!verdictsSent.empty());
                    verdictsSent.pop_front();
                    break;
                case Kind::KeptSending:
                    check(router.line() == ExchangeRouter::Line::Dropping);
                    break;
            }
        }
        check(router.keptBytes() <= ExchangeRouter::kMaxListBody);
    }

    void route(const QByteArray& bytes) {
        sent += bytes;
        for (const char byte : bytes) {
            if (inList) {
                if (now - lastListByte >= quietMs) listPaused = true;
                lastListByte = now;
                if (byte == tavelin::kEtx) inList = listPaused = false;
            } else if (byte == tavelin::kStx) {
                inList = true;
                lastListByte = now;
            } else if (tavelin::verdict_of(byte) != Verdict::None && awaited > 0) {
                verdictsSent.push_back(tavelin::verdict_of(byte));
            }
        }
        take(router.route(bytes, now, awaited));
    }

    void pass(int ms) {
        // A list that has paused that long once, and gone on, does not again.
        if (listPaused)
            ms = int(std::min<ExchangeRouter::Ms>(ms, lastListByte + quietMs - 1 - now));
        now += std::max(ms, 0);
        take(router.expire(now));
        if (const auto next = router.nextDeadline()) check(*next > now);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    Checker c;
    while (!in.empty()) {
        const bool lineClear = c.router.line() == ExchangeRouter::Line::Clear;
        switch (in.take() % 16) {
            case 0:
                if (!lineClear) break;
                c.router.listRequested(c.now);
                c.listUnder = true;
                c.sent.clear();  // an answer comes after its request
                break;
            case 1:
                if (lineClear) ++c.awaited;
                break;
            case 2:
            case 3:
                c.pass(in.take() * 64);  // up to some 16 s
                break;
            case 4:
                c.pass(in.take() % 8);
                break;
            case 13:
                c.router.reset();
                c.awaited = 0;
                c.listUnder = false;
                // Another sensor, or the same plugged in again.
                c.inList = c.listPaused = false;
                c.verdictsSent.clear();
                break;
            case 15: {
                // A long run of one byte: how the list cap is reached with small inputs.
                const std::uint8_t byte = in.take();
                c.route(QByteArray(qsizetype(in.take() % 96) * 1024, char(byte)));
                break;
            }
            default:
                c.route(in.take(in.take()));
                break;
        }
    }
    return 0;
}
