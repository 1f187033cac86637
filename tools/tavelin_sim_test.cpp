// Drives real tavelin-sim processes through their links, the way the configurator would: probe,
// network list, configuration frame; frames that must not leak their password into the
// simulator's output; unplugging and plugging in again. Usage: tavelin-sim-test <tavelin-sim>

#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

int g_failures = 0;

void check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "FAIL: %s\n", what.c_str());
        ++g_failures;
    }
}

Bytes bytes(std::string_view text) { return {text.begin(), text.end()}; }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// "01 4e 65", as the simulator prints bytes.
std::string hex(const Bytes& data) {
    std::string out;
    char buf[4];
    for (std::uint8_t b : data) {
        std::snprintf(buf, sizeof buf, out.empty() ? "%02x" : " %02x", b);
        out += buf;
    }
    return out;
}

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// select() rather than poll(): macOS poll() does not handle character devices such as ptys.
bool ready(int fd, bool for_write, Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    const long long us = std::max<long long>(0, left.count());
    timeval tv{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    return select(fd + 1, for_write ? nullptr : &set, for_write ? &set : nullptr, nullptr, &tv) > 0;
}

int msLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// An open file descriptor, closed on destruction.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// The host's side: opens the link as the configurator opens its port.
Fd openPort(const std::string& link) {
    Fd port(open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    check(bool(port), "open " + link + ": " + std::strerror(errno));
    if (port) {
        termios t{};
        tcgetattr(port.get(), &t);
        cfmakeraw(&t);
        tcsetattr(port.get(), TCSANOW, &t);
    }
    return port;
}

// Reads from the port until `last` arrives, the line stays quiet for the timeout, or too much
// has come.
Bytes readUntil(const Fd& port, std::optional<std::uint8_t> last,
                std::chrono::milliseconds timeout) {
    Bytes got;
    const auto deadline = Clock::now() + timeout;
    while (got.size() < 4096) {
        if (last && !got.empty() && got.back() == *last) break;
        if (!ready(port.get(), false, deadline)) break;
        std::uint8_t chunk[256];
        const ssize_t n = read(port.get(), chunk, sizeof chunk);
        if (n <= 0) break;
        got.insert(got.end(), chunk, chunk + n);
    }
    return got;
}

bool writeAll(const Fd& port, const Bytes& data) {
    std::size_t done = 0;
    const auto deadline = Clock::now() + 5s;
    while (done < data.size()) {
        if (!ready(port.get(), true, deadline)) return false;
        const ssize_t n = write(port.get(), data.data() + done, data.size() - done);
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
    return true;
}

// 08 answered by exactly 09.
void checkProbe(const Fd& port, const std::string& when) {
    if (!port) return;
    writeAll(port, {0x08});
    const Bytes got = readUntil(port, 0x09, 3s);
    check(got == Bytes{0x09}, when + ": probe answered with exactly 09, got " + hex(got));
}

// A running simulator; everything it writes on stdout and stderr is read line by line and also
// kept whole.
class Sim {
public:
    Sim(const std::string& program, const std::string& dir, std::vector<std::string> args) {
        args.insert(args.begin(), {program, "--dir", dir});
        int out[2];
        if (pipe(out) != 0) {
            check(false, "pipe");
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(out[1], STDERR_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            std::perror("exec");
            _exit(127);
        }
        close(out[1]);
        out_ = Fd(out[0]);
    }
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;
    ~Sim() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    void signal(int sig) const {
        if (pid_ > 0) kill(pid_, sig);
    }

    std::optional<std::string> next(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            if (auto nl = pending_.find('\n'); nl != std::string::npos) {
                std::string line = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                return line;
            }
            if (!readMore(deadline)) return std::nullopt;
        }
    }

    // Skips lines until one starts with prefix.
    std::optional<std::string> find(const std::string& prefix, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (auto line = next(std::chrono::milliseconds(msLeft(deadline)))) {
            if (line->rfind(prefix, 0) == 0) return line;
        }
        return std::nullopt;
    }

    // Ctrl-C; true when the simulator then exits cleanly. Its whole output is read.
    bool stop() {
        if (pid_ <= 0) return false;
        kill(pid_, SIGINT);
        int status = 0;
        pid_t waited = 0;
        for (auto deadline = Clock::now() + 5s; Clock::now() < deadline;) {
            waited = waitpid(pid_, &status, WNOHANG);
            if (waited != 0) break;
            std::this_thread::sleep_for(20ms);
        }
        if (waited != pid_) return false;  // the destructor kills it
        pid_ = -1;
        while (readMore(Clock::now() + 2s)) {
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    const std::string& output() const { return all_; }

private:
    bool readMore(Clock::time_point deadline) {
        if (!out_ || !ready(out_.get(), false, deadline)) return false;
        char chunk[4096];
        const ssize_t n = read(out_.get(), chunk, sizeof chunk);
        if (n <= 0) return false;
        pending_.append(chunk, static_cast<std::size_t>(n));
        all_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    Fd out_;
    std::string pending_;
    std::string all_;
};

// Where the password shows in the output, if anywhere: any three of its printable bytes in a
// row in clear, or any two in a row as hex.
std::optional<std::string> findSecret(const std::string& output, const Bytes& secret) {
    for (std::size_t i = 0; i + 2 <= secret.size(); ++i) {
        const std::string pair = hex(Bytes(secret.begin() + i, secret.begin() + i + 2));
        if (output.find(pair) != std::string::npos) return "\"" + pair + "\"";
        if (i + 3 > secret.size()) continue;
        const std::string clear(secret.begin() + i, secret.begin() + i + 3);
        const bool printable = std::all_of(clear.begin(), clear.end(),
                                           [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
        if (printable && output.find(clear) != std::string::npos) return "\"" + clear + "\"";
    }
    return std::nullopt;
}

// The simulator's output with the test folder's name left out: the random part of a temporary
// folder's name could hold a few of a password's characters by chance.
std::string outputWithoutDir(const Sim& sim, const std::string& dir) {
    std::string out = sim.output();
    for (std::size_t at; (at = out.find(dir)) != std::string::npos;)
        out.replace(at, dir.size(), "DIR");
    return out;
}

// The protocol, byte for byte, with the password masked and shown.
void testExchange(const std::string& program, const std::string& dir, bool show_password) {
    const std::string mode = show_password ? "shown" : "masked";
    std::vector<std::string> args = {
        // Names interleave plain and hex options; the second one is not valid UTF-8.
        "--name",
        "under-test",
        "--network",
        "Home",
        "--network-hex",
        "4361ff65",
        "--network",
        "a b",
        "--scan-delay-ms",
        "100",
        "--verdict",
        "refuse",
        "--verdict-delay-ms",
        "100"};
    if (show_password) args.push_back("--show-password");
    Sim sim(program, dir, args);
    const std::string link = dir + "/tty.under-test";

    auto ready_line = sim.find("ready: ", 5s);
    check(ready_line && ready_line->rfind("ready: " + link + " -> ", 0) == 0,
          mode + ": ready line names the link: " + ready_line.value_or("<none>"));

    Fd port = openPort(link);
    if (port) {
        checkProbe(port, mode);

        writeAll(port, {0x06});
        const Bytes want_list = {0x02, 'H',  'o',  'm', 'e', 0x0a, 0x43, 0x61,
                                 0xff, 0x65, 0x0a, 'a', ' ', 'b',  0x0a, 0x03};
        Bytes list = readUntil(port, 0x03, 3s);
        check(list == want_list, mode + ": network list byte for byte, got " + hex(list));

        // The name holds 03 and 06, which must not end the frame or be taken as a list request.
        const Bytes frame = {0x01, 'A', 0x03, 0x06, 'B', 0x04, 'p', 0xc3, 0xa4,
                             's',  's', 0x04, '5',  ' ', 'm',  'i', 'n',  0x03};
        writeAll(port, frame);
        auto summary = sim.find("frame: ", 3s);
        const std::string password =
            show_password ? "password=\"p\\xc3\\xa4ss\"" : "password=********";
        check(summary && summary->find("ssid=\"A\\x03\\x06B\" [41 03 06 42] " + password +
                                       " period=\"5 min\" -> refuse") != std::string::npos,
              mode + ": frame summary: " + summary.value_or("<none>"));
        auto frame_hex = sim.next(1s);
        check(frame_hex == (show_password
                                ? "frame hex: 01 41 03 06 42 04 70 c3 a4 73 73 04 35 20 6d 69 6e 03"
                                : "frame hex: 01 41 03 06 42 04 ******** 04 35 20 6d 69 6e 03"),
              mode + ": frame hex line: " + frame_hex.value_or("<none>"));
        Bytes verdict = readUntil(port, 0x15, 3s);
        check(verdict == Bytes{0x15},
              mode + ": verdict is exactly 15 (refused), got " + hex(verdict));
        port.reset();
    }

    check(sim.stop(), mode + ": clean exit after SIGINT");
    check(!exists(link), mode + ": link removed after SIGINT");
}

// Frames whose password the simulator must keep out of its output unless --show-password.
void testPasswordMasking(const std::string& program, const std::string& dir) {
    const Bytes pw = bytes("S3cr3t-pw");
    const Bytes eot = {0x04};
    const Bytes etx = {0x03};
    struct Case {
        const char* what;
        Bytes frame;          // what the host sends
        Bytes secret;         // the password in it
        Bytes shown;          // what --show-password must print of it
        const char* handled;  // the line that shows the simulator is done with the frame
        bool unplug = false;  // SIGUSR1 once the frame is sent: the line goes mid-frame
        Bytes again = {};     // a second frame; masked, both must print alike
    };
    // Bytes 0 to 4095 fit the size cap: 01, 4088 bytes of name, 04, then the password's first 6.
    const Bytes long_name(4088, 'N');
    const Bytes pw_etx = cat({bytes("S3cr"), etx, bytes("3t-pw")});
    const Case cases[] = {
        {"unfinished frame, cut short", cat({{0x01}, bytes("Net"), eot, pw}), pw, pw,
         "frame: unfinished after"},
        {"unfinished frame, over the size cap",
         cat({{0x01}, long_name, eot, pw, eot, bytes("5 min"), etx}), pw, bytes("-pw"),
         "frame: discarded the rest"},
        {"unfinished frame, unplugged", cat({{0x01}, bytes("Net"), eot, pw}), pw, pw,
         "frame: unfinished when unplugged", true},
        {"name holding 04 (the password would be taken as the period)",
         cat({{0x01}, bytes("Ne"), eot, bytes("t"), eot, pw, eot, bytes("5 min"), etx}), pw, pw,
         "frame hex: "},
        {"name holding 04, password holding 03 (the frame would seem to end in the password)",
         cat({{0x01}, bytes("Ne"), eot, bytes("t"), eot, pw_etx, eot, bytes("5 min"), etx}), pw_etx,
         pw_etx, "frame hex: "},
        {"password length", cat({{0x01}, bytes("Net"), eot, pw, eot, bytes("5 min"), etx}), pw, pw,
         "frame hex: ", false,
         cat({{0x01}, bytes("Net"), eot, pw, bytes("-and-more"), eot, bytes("5 min"), etx})},
    };

    for (const Case& c : cases) {
        for (bool show : {false, true}) {
            const std::string what =
                std::string(c.what) + (show ? " (--show-password)" : " (masked)");
            std::vector<std::string> args = {"--name", "leak", "--verdict", "silent"};
            args.insert(args.end(), {"--frame-timeout-ms", c.unplug ? "10000" : "300"});
            if (show) args.push_back("--show-password");
            Sim sim(program, dir, args);
            if (!sim.find("ready: ", 5s)) {
                check(false, what + ": simulator not ready");
                continue;
            }
            Fd port = openPort(dir + "/tty.leak");
            if (!port) continue;

            // The lines that the frame (and the second one) brought, up to the handled one.
            auto send = [&](const Bytes& frame) {
                std::vector<std::string> lines;
                check(writeAll(port, frame), what + ": frame written");
                if (c.unplug) {
                    // Written is not yet received: give the bytes time to cross the line.
                    std::this_thread::sleep_for(300ms);
                    sim.signal(SIGUSR1);
                }
                const auto deadline = Clock::now() + 5s;
                while (auto line = sim.next(std::chrono::milliseconds(msLeft(deadline)))) {
                    lines.push_back(*line);
                    if (line->rfind(c.handled, 0) == 0) return lines;
                }
                check(false, what + ": no line starting with \"" + c.handled + "\"");
                return lines;
            };
            const auto first = send(c.frame);
            if (!c.again.empty()) {
                auto frameLines = [](const std::vector<std::string>& lines) {
                    std::vector<std::string> out;
                    for (const auto& l : lines) {
                        if (l.rfind("frame", 0) == 0) out.push_back(l);
                    }
                    return out;
                };
                const auto second = send(c.again);
                check(frameLines(first).size() == 2, what + ": two frame lines");
                check((frameLines(first) == frameLines(second)) != show,
                      what + (show ? ": frames of different passwords print differently"
                                   : ": frames of different passwords print alike"));
            }
            if (!c.unplug) checkProbe(port, what + ", afterwards");
            port.reset();
            check(sim.stop(), what + ": clean exit");

            const std::string out = outputWithoutDir(sim, dir);
            if (show) {
                check(out.find(hex(c.shown)) != std::string::npos,
                      what + ": the password shows as " + hex(c.shown) + " in:\n" + out);
            } else if (auto leak = findSecret(out, c.secret)) {
                check(false, what + ": the password leaks as " + *leak + " in:\n" + out);
            }
        }
    }
}

// Unplugging: the host's port hangs up and the link goes; plugging in again brings a new
// pseudo-terminal at the same link (or at the next --replug-name).
void testUnplug(const std::string& program, const std::string& dir, bool other_name) {
    const std::string mode = other_name ? "re-plugged as another sensor" : "re-plugged";
    std::vector<std::string> args = {"--name", "under-test"};
    if (other_name) args.insert(args.end(), {"--replug-name", "second"});
    Sim sim(program, dir, args);
    const std::string link = dir + "/tty.under-test";
    const std::string link_again = other_name ? dir + "/tty.second" : link;
    if (!sim.find("ready: " + link + " -> ", 5s)) {
        check(false, mode + ": simulator not ready");
        return;
    }

    for (int round = 1; round <= 2; ++round) {
        const std::string when = mode + ", round " + std::to_string(round);
        const std::string at = round == 1 ? link : link_again;
        Fd port = openPort(at);
        if (!port) return;
        checkProbe(port, when + ", before unplugging");

        sim.signal(SIGUSR1);
        check(sim.find("unplugged: removed " + at, 5s).has_value(), when + ": unplugged");
        check(!exists(at), when + ": link gone once unplugged");
        // The host sees the hang-up: its port reads as ended (0) or failing (EIO), and writes fail.
        const bool woke = ready(port.get(), false, Clock::now() + 3s);
        std::uint8_t b = 0;
        const ssize_t n = woke ? read(port.get(), &b, 1) : 1;
        const int read_errno = errno;
        check(woke && (n == 0 || (n < 0 && read_errno == EIO)),
              when + ": the host's port hangs up: read gave " + std::to_string(n) + " (" +
                  std::strerror(read_errno) + ")");
        check(write(port.get(), "\x08", 1) < 0, when + ": writing to the unplugged port fails");

        if (round == 2) break;  // stays unplugged: Ctrl-C must work then too
        sim.signal(SIGUSR1);
        check(sim.find("plugged in again at " + link_again + " -> ", 5s).has_value(),
              when + ": plugged in again at " + link_again);
        check(exists(link_again), when + ": link back");
        if (other_name) check(!exists(link), when + ": the first link stays gone");
        Fd again = openPort(link_again);
        checkProbe(again, when + ", plugged in again");
        // The old port belongs to the line that went: nothing from the new one reaches it.
        check(readUntil(port, std::nullopt, 100ms).empty(), when + ": old port stays dead");
    }
    check(sim.stop(), mode + ": clean exit after SIGINT while unplugged");
    check(!exists(link) && !exists(link_again), mode + ": no link left");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <path to tavelin-sim>\n", argv[0]);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    std::string dir_template = (std::filesystem::temp_directory_path() / "tavelin-sim-XXXXXX");
    if (!mkdtemp(dir_template.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = dir_template;
    const std::string program = argv[1];

    testExchange(program, dir, false);
    testExchange(program, dir, true);
    testPasswordMasking(program, dir);
    testUnplug(program, dir, false);
    testUnplug(program, dir, true);

    std::filesystem::remove_all(dir);
    if (g_failures == 0) std::puts("all checks passed");
    return g_failures == 0 ? 0 : 1;
}
