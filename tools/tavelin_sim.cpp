// tavelin-sim: pretends to be a Tavelin air-quality sensor on a pseudo-terminal, so the
// configurator can be tried and tested without the hardware.
//
// The sensor only ever answers; the host (the configurator) sends:
//   08                      presence probe        -> 09
//   06                      network list request  -> [stray] 02 name 0a name 0a ... 03
//   01 ssid 04 pass 04 period 03   configuration  -> 06 (accepted) or 15 (refused)
//
// Frames are not escaped, so a network name may itself contain 03, 06 or 08. Frame parsing
// therefore works like this: after 01 every byte belongs to the frame; the first 04 ends the
// network name, the second 04 ends the password, and the frame ends at the first 03 after the
// second 04. A network name containing 04 cannot be told apart from the separator; the device
// has the same limitation.
//
// Because of that, the printout never trusts the split when it masks the password: everything
// from the first 04 of a frame to its last 04 is masked, whatever lies between; bytes that follow
// a frame's end in the same burst (a name holding 04 and a password holding 03 make the frame
// seem to end early) are taken as part of it; and an unfinished frame shows nothing after its
// first 04. The mask has a fixed width, so the password's length does not show either.

#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <util.h>
#elif defined(__FreeBSD__)
#include <libutil.h>
#else
#include <pty.h>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint8_t kSoh = 0x01;
constexpr std::uint8_t kStx = 0x02;
constexpr std::uint8_t kEtx = 0x03;
constexpr std::uint8_t kEot = 0x04;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kListRequest = 0x06;
constexpr std::uint8_t kProbe = 0x08;
constexpr std::uint8_t kProbeReply = 0x09;
constexpr std::uint8_t kLf = 0x0a;
constexpr std::uint8_t kNak = 0x15;

// What a sensor might emit while its radio starts up: none of these is STX or ETX.
constexpr std::uint8_t kStrayBytes[] = {0x00, 0x0d, 0x0a, 0x7f, 0xff, 0x3e, 0x20};

// A host that opens a frame but never finishes it must not keep the sensor deaf forever.
constexpr std::size_t kMaxFrameBytes = 4096;
// The host writes a frame in one go. Bytes that follow a frame's end with less silence than this
// between them are taken as the rest of the same frame (or of a frame dropped as too long).
constexpr milliseconds kFrameSettle{100};
constexpr const char* kMask = "********";
constexpr milliseconds kFloodTick{50};

enum class Verdict { kAccept, kRefuse, kSilent };
enum class ListMode { kNormal, kNoStx, kNoEtx, kFlood };

const char* verdictName(Verdict v) {
    switch (v) {
        case Verdict::kAccept:
            return "accept";
        case Verdict::kRefuse:
            return "refuse";
        case Verdict::kSilent:
            return "silent";
    }
    return "?";
}

struct Options {
    std::string dir = "/dev";
    std::string name = "tavelin-sim";
    std::vector<std::string> replug_names;
    std::vector<Bytes> networks;
    int scan_delay_ms = 800;
    int verdict_delay_ms = 1000;
    int frame_timeout_ms = 2000;
    int flood_rate = 16384;  // bytes per second
    Verdict verdict = Verdict::kAccept;
    bool answer_probe = true;
    std::uint8_t probe_reply = kProbeReply;
    bool stray = false;
    ListMode list_mode = ListMode::kNormal;
    bool show_password = false;
};

constexpr const char* kUsage =
    "Usage: tavelin-sim [options]\n"
    "Simulates a Tavelin sensor on a pseudo-terminal linked as DIR/tty.NAME.\n"
    "\n"
    "  --dir DIR               folder for the link (default /dev; needs root there)\n"
    "  --name NAME             link name is tty.NAME (default tavelin-sim)\n"
    "  --network NAME          a network to report, taken as raw bytes (repeatable)\n"
    "  --network-hex HEX       a network given as hex bytes, e.g. 4361ff65 (repeatable)\n"
    "  --scan-delay-ms N       delay before the network list (default 800)\n"
    "  --verdict V             accept | refuse | silent (default accept)\n"
    "  --verdict-delay-ms N    delay before the verdict (default 1000, at least 100)\n"
    "  --no-probe-answer       ignore the presence probe\n"
    "  --probe-answer HEX      answer the probe with this byte instead of 09\n"
    "  --stray                 send stray bytes before STX\n"
    "  --no-stx                answer the list request without STX (and without ETX)\n"
    "  --no-etx                answer the list request without ETX\n"
    "  --flood                 after STX, stream names until the next request\n"
    "  --flood-rate N          flood speed in bytes per second (default 16384)\n"
    "  --frame-timeout-ms N    drop an unfinished frame after N ms of silence (default 2000)\n"
    "  --show-password         print passwords instead of masking them\n"
    "  --replug-name NAME      come back as tty.NAME when plugged in again (repeatable: each\n"
    "                          re-plug takes the next one, then --name again, and so on)\n"
    "  -h, --help              show this help\n"
    "\n"
    "Networks are listed in command-line order. Stops on Ctrl-C, SIGTERM or SIGHUP and\n"
    "removes the link.\n"
    "\n"
    "SIGUSR1 unplugs the sensor: the pseudo-terminal is closed (the host's port hangs up) and\n"
    "the link removed. The next SIGUSR1 plugs it in again on a new pseudo-terminal, linked at\n"
    "the same place (or at the next --replug-name). For example: kill -USR1 $(pidof tavelin-sim)\n";

// ---------------------------------------------------------------------------------------------
// Output helpers

void say(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void complain(const std::string& line) {
    std::fprintf(stderr, "tavelin-sim: %s\n", line.c_str());
    std::fflush(stderr);
}

std::string hexByte(std::uint8_t b) {
    static constexpr char kDigits[] = "0123456789abcdef";
    return {kDigits[b >> 4], kDigits[b & 0x0f]};
}

// "01 48 6f"
std::string hexLine(const Bytes& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ' ';
        out += hexByte(bytes[i]);
    }
    return out;
}

// Printable ASCII as is, everything else as \xHH, in double quotes.
std::string quoted(const Bytes& bytes) {
    std::string out = "\"";
    for (std::uint8_t b : bytes) {
        if (b == '"' || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
        } else if (b >= 0x20 && b < 0x7f) {
            out += static_cast<char>(b);
        } else {
            out += "\\x" + hexByte(b);
        }
    }
    return out + "\"";
}

// ---------------------------------------------------------------------------------------------
// Command line

std::optional<Bytes> parseHex(std::string_view text) {
    Bytes out;
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == ':') continue;
        int v;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) return std::nullopt;
    return out;
}

std::optional<int> parseMs(std::string_view text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > 3600000) {
        return std::nullopt;
    }
    return value;
}

struct ParseResult {
    std::optional<Options> options;
    int exit_code = 0;  // used when options is empty
};

ParseResult usageError(const std::string& why) {
    complain(why);
    std::fputs(kUsage, stderr);
    return {std::nullopt, 2};
}

ParseResult parseArgs(int argc, char** argv) {
    Options opt;
    int list_modes = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<std::string> inline_value;
        if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            inline_value = arg.substr(eq + 1);
            arg.resize(eq);
        }
        auto value = [&]() -> std::optional<std::string> {
            if (inline_value) return inline_value;
            if (i + 1 < argc) return std::string(argv[++i]);
            return std::nullopt;
        };
        auto flag = [&](bool& target) {
            target = true;
            return !inline_value;
        };
        auto msValue = [&](int& target) {
            auto v = value();
            auto ms = v ? parseMs(*v) : std::nullopt;
            if (ms) target = *ms;
            return ms.has_value();
        };
        bool ok = true;
        bool set = false;
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return {std::nullopt, 0};
        } else if (arg == "--dir" || arg == "--name" || arg == "--replug-name") {
            auto v = value();
            ok = v && !v->empty();
            if (ok && arg == "--dir") opt.dir = *v;
            if (ok && arg != "--dir") {
                ok = v->find('/') == std::string::npos;
                if (arg == "--name") opt.name = *v;
                if (arg == "--replug-name") opt.replug_names.push_back(*v);
            }
        } else if (arg == "--network") {
            auto v = value();
            ok = v.has_value();
            if (ok) opt.networks.emplace_back(v->begin(), v->end());
        } else if (arg == "--network-hex") {
            auto v = value();
            auto bytes = v ? parseHex(*v) : std::nullopt;
            ok = bytes.has_value();
            if (ok) opt.networks.push_back(*bytes);
        } else if (arg == "--scan-delay-ms") {
            ok = msValue(opt.scan_delay_ms);
        } else if (arg == "--verdict-delay-ms") {
            ok = msValue(opt.verdict_delay_ms);
        } else if (arg == "--frame-timeout-ms") {
            ok = msValue(opt.frame_timeout_ms);
        } else if (arg == "--flood-rate") {
            ok = msValue(opt.flood_rate) && opt.flood_rate > 0;
        } else if (arg == "--verdict") {
            auto v = value();
            ok = v && (*v == "accept" || *v == "refuse" || *v == "silent");
            if (ok) {
                opt.verdict = *v == "accept"   ? Verdict::kAccept
                              : *v == "refuse" ? Verdict::kRefuse
                                               : Verdict::kSilent;
            }
        } else if (arg == "--probe-answer") {
            auto v = value();
            auto bytes = v ? parseHex(*v) : std::nullopt;
            ok = bytes && bytes->size() == 1;
            if (ok) opt.probe_reply = bytes->front();
        } else if (arg == "--no-probe-answer") {
            ok = !inline_value;
            opt.answer_probe = false;
        } else if (arg == "--stray") {
            ok = flag(opt.stray);
        } else if (arg == "--show-password") {
            ok = flag(opt.show_password);
        } else if (arg == "--no-stx" || arg == "--no-etx" || arg == "--flood") {
            ok = flag(set);
            opt.list_mode = arg == "--no-stx"   ? ListMode::kNoStx
                            : arg == "--no-etx" ? ListMode::kNoEtx
                                                : ListMode::kFlood;
            ++list_modes;
        } else {
            return usageError("unknown option: " + std::string(argv[i]));
        }
        if (!ok) return usageError("bad or missing value for " + arg);
    }
    if (list_modes > 1) return usageError("--no-stx, --no-etx and --flood exclude each other");
    for (std::size_t n = 0; n < opt.networks.size(); ++n) {
        const Bytes& net = opt.networks[n];
        if (std::any_of(net.begin(), net.end(),
                        [](std::uint8_t b) { return b == kLf || b == kStx || b == kEtx; })) {
            complain("warning: network " + std::to_string(n + 1) + " " + quoted(net) +
                     " contains 02, 03 or 0a and will break the list framing");
        }
    }
    return {opt, 0};
}

// ---------------------------------------------------------------------------------------------
// Signals: the handler only writes the signal number into a pipe that the main loop watches.

int g_signal_pipe[2] = {-1, -1};

extern "C" void onSignal(int sig) {
    const int saved = errno;
    const auto b = static_cast<std::uint8_t>(sig);
    [[maybe_unused]] auto n = write(g_signal_pipe[1], &b, 1);
    errno = saved;
}

bool setNonBlockingCloexec(int fd) {
    const int fl = fcntl(fd, F_GETFL);
    return fl >= 0 && fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0 &&
           fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

bool installSignalHandlers() {
    if (pipe(g_signal_pipe) != 0) return false;
    if (!setNonBlockingCloexec(g_signal_pipe[0]) || !setNonBlockingCloexec(g_signal_pipe[1])) {
        return false;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) {
        if (sigaction(sig, &sa, nullptr) != 0) return false;
    }
    signal(SIGPIPE, SIG_IGN);
    return true;
}

const char* signalName(int sig) {
    switch (sig) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
    }
    return "signal";
}

// Waits for the signal pipe, the pty or the timeout (-1: none). select() rather than poll():
// macOS poll() does not handle character devices such as ptys. Returns false on failure.
bool waitFor(int signal_fd, bool& sig_ready, int pty, bool& can_read, bool want_write,
             bool& can_write, int timeout_ms) {
    fd_set rd;
    fd_set wr;
    FD_ZERO(&rd);
    FD_ZERO(&wr);
    FD_SET(signal_fd, &rd);
    if (pty >= 0) FD_SET(pty, &rd);
    if (pty >= 0 && want_write) FD_SET(pty, &wr);
    timeval tv{timeout_ms / 1000, static_cast<suseconds_t>(timeout_ms % 1000) * 1000};
    const int rc =
        select(std::max(signal_fd, pty) + 1, &rd, &wr, nullptr, timeout_ms < 0 ? nullptr : &tv);
    if (rc < 0) return errno == EINTR;
    sig_ready = FD_ISSET(signal_fd, &rd);
    can_read = pty >= 0 && FD_ISSET(pty, &rd);
    can_write = pty >= 0 && FD_ISSET(pty, &wr);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The link DIR/tty.NAME -> pty slave. Removed on destruction if it still points at our pty.

class DeviceLink {
public:
    DeviceLink(std::string path, std::string target)
        : path_(std::move(path)), target_(std::move(target)) {}
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;
    ~DeviceLink() { remove(); }

    bool create() {
        struct stat st {};
        if (lstat(path_.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                complain(path_ + " exists and is not a symbolic link; leaving it alone");
                return false;
            }
            if (unlink(path_.c_str()) != 0) {
                complain("cannot replace old link " + path_ + ": " + std::strerror(errno));
                return false;
            }
            complain("replaced an old link at " + path_);
        }
        if (symlink(target_.c_str(), path_.c_str()) != 0) {
            const int err = errno;
            std::string why = "cannot create link " + path_ + ": " + std::strerror(err);
            if (err == EACCES || err == EPERM || err == EROFS) {
                why +=
                    "\n  Creating entries there needs root: run with sudo, or pass --dir with a "
                    "folder"
                    " you own (for example --dir /tmp).";
            } else if (err == ENOENT || err == ENOTDIR) {
                why += "\n  The folder given with --dir does not exist.";
            }
            complain(why);
            return false;
        }
        created_ = true;
        return true;
    }

    // Says "removed: PATH" when announce is set.
    void remove(bool announce = true) {
        if (!created_) return;
        created_ = false;
        char buf[4096];
        const ssize_t n = readlink(path_.c_str(), buf, sizeof buf);
        if (n < 0 || std::string_view(buf, static_cast<std::size_t>(n)) != target_) {
            complain(path_ + " no longer points at our pty; leaving it alone");
            return;
        }
        if (unlink(path_.c_str()) != 0) {
            complain("cannot remove " + path_ + ": " + std::strerror(errno));
            return;
        }
        if (announce) say("removed: " + path_);
    }

    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string target_;
    bool created_ = false;
};

// ---------------------------------------------------------------------------------------------
// The sensor itself.

class Sensor {
public:
    explicit Sensor(const Options& opt) : opt_(opt) {}
    Sensor(const Sensor&) = delete;
    Sensor& operator=(const Sensor&) = delete;

    // Starts talking on a freshly plugged-in line (the master side of its pseudo-terminal).
    void plug(int master) { master_ = master; }

    // The line is about to go: takes what the host had already sent, then ends whatever was
    // under way. Nothing scheduled is sent any more.
    void unplug() {
        if (master_ < 0) return;
        Bytes input(4096);
        for (int i = 0; i < 16; ++i) {
            const ssize_t n = read(master_, input.data(), input.size());
            if (n <= 0) break;
            onHostBytes(input.data(), static_cast<std::size_t>(n));
        }
        endFrame("when unplugged");
        stopFlood();
        if (!pending_.empty()) {
            say("unplugged with " + std::to_string(pending_.size()) +
                (pending_.size() == 1 ? " answer" : " answers") + " not sent");
        }
        pending_.clear();
        out_.clear();
        master_ = -1;
    }

    // The program is stopping.
    void stop() { endFrame("when stopped"); }

    // Runs until a signal arrives (returns it) or waiting fails (returns -1). Unplugged, it only
    // waits for signals.
    int run(int signal_fd) {
        Bytes input(4096);
        for (;;) {
            const auto now = Clock::now();
            sendDue(now);
            frameTimers(now);

            bool sig_ready = false;
            bool can_read = false;
            bool can_write = false;
            if (!waitFor(signal_fd, sig_ready, master_, can_read, !out_.empty(), can_write,
                         timeoutMs(Clock::now()))) {
                complain(std::string("select failed: ") + std::strerror(errno));
                return -1;
            }
            if (can_write) flushOut();
            // What the host sent before a signal (an unplug, say) is taken first.
            if (can_read) {
                const ssize_t n = read(master_, input.data(), input.size());
                if (n > 0) {
                    onHostBytes(input.data(), static_cast<std::size_t>(n));
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    // Nobody has the other side open (we normally keep it open ourselves, so this
                    // is unusual). Wait a little instead of spinning on the hangup.
                    endFrame("at a hang-up");
                    bool unused = false;
                    bool sig_during_wait = false;
                    waitFor(signal_fd, sig_during_wait, -1, unused, false, unused, 200);
                    sig_ready = sig_ready || sig_during_wait;
                }
            }
            if (sig_ready) {
                std::uint8_t sig = 0;
                if (read(signal_fd, &sig, 1) == 1) return sig;
            }
        }
    }

private:
    struct Pending {
        Bytes bytes;
        std::string log;
        bool starts_flood = false;
    };

    // kOpen: from 01 until the first 03 after two 04. kSettling: the frame has ended; bytes
    // that follow at once still belong to it. kDiscarding: a frame over the size cap was
    // dropped; the rest of it is swallowed until the host pauses.
    enum class FrameState { kNone, kOpen, kSettling, kDiscarding };

    std::optional<Clock::time_point> frameDeadline() const {
        switch (frame_state_) {
            case FrameState::kNone:
                return std::nullopt;
            case FrameState::kOpen:
                return frame_last_byte_ + milliseconds(opt_.frame_timeout_ms);
            case FrameState::kSettling:
            case FrameState::kDiscarding:
                return frame_last_byte_ + kFrameSettle;
        }
        return std::nullopt;
    }

    int timeoutMs(Clock::time_point now) const {
        std::optional<Clock::time_point> next;
        auto consider = [&](Clock::time_point t) {
            if (!next || t < *next) next = t;
        };
        if (!pending_.empty()) consider(pending_.begin()->first);
        if (flooding_) consider(next_flood_);
        if (auto t = frameDeadline()) consider(*t);
        if (!next) return -1;
        if (*next <= now) return 0;
        // Round up so we do not wake a hair early and go round the loop for nothing.
        const auto ms = std::chrono::ceil<milliseconds>(*next - now).count();
        return static_cast<int>(std::min<long long>(ms, 60000));
    }

    void schedule(milliseconds delay, Pending p) {
        pending_.emplace(Clock::now() + delay, std::move(p));
    }

    void sendDue(Clock::time_point now) {
        while (!pending_.empty() && pending_.begin()->first <= now) {
            Pending p = std::move(pending_.begin()->second);
            pending_.erase(pending_.begin());
            out_.insert(out_.end(), p.bytes.begin(), p.bytes.end());
            flushOut();
            say(p.log);
            if (p.starts_flood) {
                flooding_ = true;
                flood_sent_ = 0;
                next_flood_ = now;
            }
        }
        if (flooding_ && now >= next_flood_) {
            floodTick();
            next_flood_ += kFloodTick;
            if (next_flood_ < now) next_flood_ = now + kFloodTick;
        }
    }

    void flushOut() {
        while (master_ >= 0 && !out_.empty()) {
            const ssize_t n = write(master_, out_.data(), out_.size());
            if (n <= 0) return;  // line full (nobody reading) or transient: POLLOUT will resume it
            out_.erase(out_.begin(), out_.begin() + n);
        }
    }

    // One tick's worth of made-up network names. Skipped while the line is full, so the rate
    // stays bounded however slowly the host reads.
    void floodTick() {
        if (!out_.empty()) return;
        const std::size_t budget =
            std::max<std::size_t>(1, static_cast<std::size_t>(opt_.flood_rate) *
                                         static_cast<std::size_t>(kFloodTick.count()) / 1000);
        Bytes chunk;
        while (chunk.size() < budget) {
            if (flood_pos_ >= flood_name_.size()) {
                char name[32];
                std::snprintf(name, sizeof name, "flood-%06u\n", flood_counter_++ % 1000000);
                flood_name_ = name;
                flood_pos_ = 0;
            }
            chunk.push_back(static_cast<std::uint8_t>(flood_name_[flood_pos_++]));
        }
        const ssize_t n = write(master_, chunk.data(), chunk.size());
        const std::size_t written = n > 0 ? static_cast<std::size_t>(n) : 0;
        flood_sent_ += chunk.size();
        // Whatever did not fit waits in out_, which also holds off further ticks until it drains.
        out_.insert(out_.end(), chunk.begin() + static_cast<long>(written), chunk.end());
    }

    void stopFlood() {
        if (!flooding_) return;
        flooding_ = false;
        say("flood: stopped after " + std::to_string(flood_sent_) + " bytes");
    }

    void onHostBytes(const std::uint8_t* data, std::size_t size) {
        Bytes ignored;
        auto reportIgnored = [&] {
            if (!ignored.empty()) say("host: ignored " + hexLine(ignored));
            ignored.clear();
        };
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint8_t b = data[i];
            if (frame_state_ != FrameState::kNone) {
                addFrameByte(b);
                continue;
            }
            switch (b) {
                case kProbe:
                    reportIgnored();
                    stopFlood();
                    onProbe();
                    break;
                case kListRequest:
                    reportIgnored();
                    stopFlood();
                    onListRequest();
                    break;
                case kSoh:
                    reportIgnored();
                    stopFlood();
                    frame_state_ = FrameState::kOpen;
                    frame_.assign(1, b);
                    frame_eots_ = 0;
                    frame_truncated_ = false;
                    frame_last_byte_ = Clock::now();
                    break;
                default:
                    ignored.push_back(b);
            }
        }
        reportIgnored();
    }

    void onProbe() {
        if (!opt_.answer_probe) {
            say("probe: not answered");
            return;
        }
        schedule(milliseconds(0),
                 {{opt_.probe_reply}, "probe: answered " + hexByte(opt_.probe_reply)});
    }

    void onListRequest() {
        Pending p;
        if (opt_.stray) p.bytes.assign(std::begin(kStrayBytes), std::end(kStrayBytes));
        if (opt_.list_mode != ListMode::kNoStx) p.bytes.push_back(kStx);
        for (const Bytes& net : opt_.networks) {
            p.bytes.insert(p.bytes.end(), net.begin(), net.end());
            p.bytes.push_back(kLf);
        }
        if (opt_.list_mode == ListMode::kNormal) p.bytes.push_back(kEtx);

        p.log = "list request: sent " + std::to_string(opt_.networks.size()) +
                (opt_.networks.size() == 1 ? " network" : " networks");
        if (opt_.stray) p.log += ", stray bytes first";
        switch (opt_.list_mode) {
            case ListMode::kNormal:
                break;
            case ListMode::kNoStx:
                p.log += ", without STX or ETX";
                break;
            case ListMode::kNoEtx:
                p.log += ", without ETX";
                break;
            case ListMode::kFlood:
                p.log += ", then flooding at " + std::to_string(opt_.flood_rate) + " bytes/s";
                p.starts_flood = true;
                break;
        }
        schedule(milliseconds(opt_.scan_delay_ms), std::move(p));
    }

    void addFrameByte(std::uint8_t b) {
        frame_last_byte_ = Clock::now();
        switch (frame_state_) {
            case FrameState::kNone:
                return;
            case FrameState::kOpen:
                frame_.push_back(b);
                if (b == kEot && frame_eots_ < 2) {
                    ++frame_eots_;
                } else if (b == kEtx && frame_eots_ == 2) {
                    frame_state_ = FrameState::kSettling;
                } else if (frame_.size() >= kMaxFrameBytes) {
                    say("frame: longer than " + std::to_string(kMaxFrameBytes) +
                        " bytes without an end, dropped");
                    frame_.clear();
                    frame_state_ = FrameState::kDiscarding;
                    discarded_.clear();
                    discarded_any_ = false;
                    discarded_more_ = false;
                }
                return;
            case FrameState::kSettling:
                if (frame_.size() < kMaxFrameBytes) {
                    frame_.push_back(b);
                } else {
                    frame_truncated_ = true;
                }
                return;
            case FrameState::kDiscarding:
                discarded_any_ = true;
                if (!opt_.show_password) return;
                if (discarded_.size() < kMaxFrameBytes) {
                    discarded_.push_back(b);
                } else {
                    discarded_more_ = true;
                }
                return;
        }
    }

    void frameTimers(Clock::time_point now) {
        const auto deadline = frameDeadline();
        if (!deadline || now < *deadline) return;
        if (frame_state_ == FrameState::kOpen) {
            endFrame("after " + std::to_string(opt_.frame_timeout_ms) + " ms of silence");
        } else if (frame_state_ == FrameState::kSettling) {
            finishFrame(std::nullopt);
        } else {
            endFrame({});
        }
    }

    // Ends the frame under way, if any, without answering it.
    void endFrame(const std::string& when) {
        switch (frame_state_) {
            case FrameState::kNone:
                return;
            case FrameState::kOpen:
                say("frame: unfinished " + when + ", dropped" +
                    (opt_.show_password ? " " + std::to_string(frame_.size()) + " bytes" : "") +
                    ": " + frameHex(false));
                break;
            case FrameState::kSettling:
                finishFrame(when);
                return;
            case FrameState::kDiscarding:
                if (discarded_any_) {
                    std::string line = "frame: discarded the rest of the oversized frame";
                    if (opt_.show_password) {
                        line += ": " + hexLine(discarded_) + (discarded_more_ ? " ..." : "");
                    }
                    say(line);
                }
                break;
        }
        resetFrame();
    }

    void resetFrame() {
        frame_state_ = FrameState::kNone;
        frame_.clear();
        frame_eots_ = 0;
        frame_truncated_ = false;
        discarded_.clear();
        discarded_any_ = false;
        discarded_more_ = false;
    }

    // The frame in hex. Masked, nothing from its first 04 to its last one shows, nor anything
    // after the first 04 of an unfinished (or truncated) frame, whose last 04 is unknown.
    std::string frameHex(bool complete) const {
        if (opt_.show_password) return hexLine(frame_);
        const auto first = std::find(frame_.begin(), frame_.end(), kEot);
        if (first == frame_.end()) return hexLine(frame_);
        std::string out = hexLine(Bytes(frame_.begin(), first + 1)) + " " + kMask;
        if (complete && !frame_truncated_) {
            const auto last = std::find(frame_.rbegin(), frame_.rend(), kEot).base() - 1;
            out += " " + hexLine(Bytes(last, frame_.end()));
        }
        return out;
    }

    // A whole frame: at least two 04 and the 03 after them, with whatever followed in the same
    // burst. Answered unless cut off (then `cut_off` says when).
    void finishFrame(const std::optional<std::string>& cut_off) {
        const auto first = std::find(frame_.begin(), frame_.end(), kEot);
        const auto last = std::find(frame_.rbegin(), frame_.rend(), kEot).base() - 1;
        const auto period_end = frame_.back() == kEtx ? frame_.end() - 1 : frame_.end();
        const Bytes ssid(frame_.begin() + 1, first);

        std::string line = "frame: ssid=" + quoted(ssid) + " [" + hexLine(ssid) + "] password=";
        if (opt_.show_password) {
            line +=
                quoted(Bytes(first + 1, last)) + " period=" + quoted(Bytes(last + 1, period_end));
        } else {
            line += std::string(kMask) + " period=" +
                    (frame_truncated_ ? std::string(kMask) : quoted(Bytes(last + 1, period_end)));
        }
        line += " -> " + std::string(verdictName(opt_.verdict));
        if (cut_off) line += ", not answered: cut off " + *cut_off;
        say(line);
        say("frame hex: " + frameHex(true));
        resetFrame();

        if (cut_off || opt_.verdict == Verdict::kSilent) return;
        const std::uint8_t reply = opt_.verdict == Verdict::kAccept ? kAck : kNak;
        // The delay counts from the frame's end, which was one settling time ago.
        schedule(
            std::max(milliseconds(0), milliseconds(opt_.verdict_delay_ms) - kFrameSettle),
            {{reply}, "verdict: sent " + hexByte(reply) + " (" + verdictName(opt_.verdict) + ")"});
    }

    const Options& opt_;
    int master_ = -1;
    Bytes out_;
    std::multimap<Clock::time_point, Pending> pending_;  // equal times keep arrival order

    FrameState frame_state_ = FrameState::kNone;
    Bytes frame_;                   // from its 01 on, at most kMaxFrameBytes
    int frame_eots_ = 0;            // 04 bytes seen while open, counted up to two
    bool frame_truncated_ = false;  // bytes that followed its end were lost to the size cap
    Clock::time_point frame_last_byte_;
    Bytes discarded_;  // kDiscarding with --show-password: what was swallowed, bounded
    bool discarded_any_ = false;
    bool discarded_more_ = false;

    bool flooding_ = false;
    Clock::time_point next_flood_;
    std::size_t flood_sent_ = 0;
    unsigned flood_counter_ = 0;
    std::string flood_name_;
    std::size_t flood_pos_ = 0;
};

bool makeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

// When started through sudo, hand the pty to the calling user so the configurator, running
// as that user, can open it.
void giveToSudoUser(int slave) {
    if (geteuid() != 0) return;
    const char* uid = std::getenv("SUDO_UID");
    const char* gid = std::getenv("SUDO_GID");
    if (!uid || !gid) return;
    const auto u = static_cast<uid_t>(std::strtoul(uid, nullptr, 10));
    const auto g = static_cast<gid_t>(std::strtoul(gid, nullptr, 10));
    if (fchown(slave, u, g) != 0) {
        complain(std::string("could not hand the pty to the sudo user: ") + std::strerror(errno));
    }
}

// The sensor's line: a pseudo-terminal whose master is the sensor's end and whose slave is the
// host's serial port. Closing it is what unplugging does to the host.
class Pty {
public:
    Pty() = default;
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    ~Pty() {
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }

    bool open() {
        int master = -1;
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            complain(std::string("cannot create a pseudo-terminal: ") + std::strerror(errno));
            return false;
        }
        master_ = master;
        slave_ = slave;
        // The slave stays open as long as the line: the configurator can then open and close
        // the port as often as it likes without the master seeing a hangup, and the raw settings
        // below survive between its opens.
        char slave_name[256];
        if (ttyname_r(slave_, slave_name, sizeof slave_name) != 0 || !makeRaw(slave_) ||
            !setNonBlockingCloexec(master_) || fcntl(slave_, F_SETFD, FD_CLOEXEC) != 0) {
            complain(std::string("cannot set up the pseudo-terminal: ") + std::strerror(errno));
            return false;
        }
        slave_name_ = slave_name;
        makeRaw(master_);  // harmless where the master has no settings of its own
        giveToSudoUser(slave_);
        return true;
    }

    int master() const { return master_; }
    const std::string& slaveName() const { return slave_name_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slave_name_;
};

}  // namespace

int main(int argc, char** argv) {
    ParseResult parsed = parseArgs(argc, argv);
    if (!parsed.options) return parsed.exit_code;
    const Options& opt = *parsed.options;

    if (!installSignalHandlers()) {
        complain(std::string("cannot set up signal handling: ") + std::strerror(errno));
        return 1;
    }

    // Each plug-in takes the next of these names.
    std::vector<std::string> names{opt.name};
    names.insert(names.end(), opt.replug_names.begin(), opt.replug_names.end());
    std::size_t plugs = 0;

    Sensor sensor(opt);
    std::optional<Pty> pty;
    std::optional<DeviceLink> link;
    auto plugIn = [&] {
        pty.emplace();
        if (!pty->open()) {
            pty.reset();
            return false;
        }
        link.emplace(opt.dir + "/tty." + names[plugs % names.size()], pty->slaveName());
        if (!link->create()) {
            link.reset();
            pty.reset();
            return false;
        }
        ++plugs;
        sensor.plug(pty->master());
        return true;
    };
    auto unplug = [&] {
        sensor.unplug();
        const std::string path = link->path();
        const std::string slave = pty->slaveName();
        // The link goes first, so that a host which looks again as soon as its port hangs up
        // does not find it.
        link->remove(false);
        link.reset();
        pty.reset();
        say("unplugged: removed " + path + ", closed " + slave);
    };

    if (!plugIn()) return 1;
    say("ready: " + link->path() + " -> " + pty->slaveName());
    say("kill -USR1 " + std::to_string(getpid()) +
        " unplugs the sensor; the next one plugs it in again");

    int stopped_by = -1;
    for (;;) {
        const int sig = sensor.run(g_signal_pipe[0]);
        if (sig != SIGUSR1) {
            stopped_by = sig;
            break;
        }
        if (pty) {
            unplug();
        } else if (plugIn()) {
            say("plugged in again at " + link->path() + " -> " + pty->slaveName());
        } else {
            complain("could not plug the sensor in again; SIGUSR1 tries again");
        }
    }
    sensor.stop();
    if (stopped_by > 0) say(std::string("stopped: ") + signalName(stopped_by));
    if (link) link->remove();
    return stopped_by > 0 ? 0 : 1;
}
