// Fuzzes how the session routes what the sensor sends: any interleaving of requests, frames,
// time running out and received bytes, in chunks of any size. What must never happen:
//   - a verdict when no frame awaits one, or one that is not 06 or 15;
//   - a network name that is not exactly bytes the sensor sent after an STX;
//   - more kept than the list cap.
//
// Built with libFuzzer where clang is used (scripts/fuzz); elsewhere fuzz_driver.cpp replays
// a fixed set of pseudo-random inputs as a test.

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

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
    QByteArray sent;  // every byte the sensor has sent since the last list request
    int awaited = 0;  // frames that went out and have no verdict yet

    void names(const std::vector<QByteArray>& list) {
        QByteArray joined = "\x02";
        for (std::size_t i = 0; i < list.size(); ++i) {
            check(!list[i].contains('\n'));
            if (i > 0) joined += '\n';
            joined += list[i];
        }
        check(sent.contains(joined));
    }

    void route(const QByteArray& bytes) {
        sent += bytes;
        for (const ExchangeRouter::Event& event : router.route(bytes)) {
            if (event.kind == ExchangeRouter::Event::Kind::ListEnded) {
                names(event.names);
                continue;
            }
            check(awaited > 0);
            check(event.verdict == Verdict::Accepted || event.verdict == Verdict::Refused);
            --awaited;
        }
        check(router.keptBytes() <= ExchangeRouter::kMaxListBody);
        check(router.verdictsAwaited() == awaited);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    Checker c;
    while (!in.empty()) {
        switch (in.take() % 16) {
            case 0:
                c.router.listRequested();
                c.sent.clear();  // an answer comes after its request
                break;
            case 1:
                c.router.frameSent();
                ++c.awaited;
                break;
            case 3:
                if (auto list = c.router.listSilent()) c.names(*list);
                break;
            case 4:
                c.router.listAbandoned();
                break;
            case 13:
                c.router.reset();
                c.awaited = 0;
                break;
            case 14:
                c.router.tailOver();
                break;
            case 12:
                c.router.lateListOver();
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
        check(c.router.verdictsAwaited() == c.awaited);
    }
    return 0;
}
