// Drives a real tavelin-sim process through its link, the way the configurator would:
// probe, network list, configuration frame, then Ctrl-C. Usage: tavelin-sim-test <tavelin-sim>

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
#include <optional>
#include <string>
#include <thread>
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

std::string hex(const Bytes& bytes) {
    std::string out;
    char buf[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02x ", b);
        out += buf;
    }
    return out;
}

// select() rather than poll(): macOS poll() does not handle character devices such as ptys.
bool readable(int fd, Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    const long long us = std::max<long long>(0, left.count());
    timeval tv{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
    fd_set rd;
    FD_ZERO(&rd);
    FD_SET(fd, &rd);
    return select(fd + 1, &rd, nullptr, nullptr, &tv) > 0;
}

int msLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads lines from the simulator's stdout.
class Lines {
public:
    explicit Lines(int fd) : fd_(fd) {}

    std::optional<std::string> next(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            if (auto nl = buf_.find('\n'); nl != std::string::npos) {
                std::string line = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return line;
            }
            if (!readable(fd_, deadline)) return std::nullopt;
            char chunk[512];
            const ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buf_.append(chunk, static_cast<std::size_t>(n));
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

private:
    int fd_;
    std::string buf_;
};

// Reads from the port until `last` arrives, the line stays quiet for the timeout, or too much
// has come.
Bytes readUntil(int fd, std::optional<std::uint8_t> last, std::chrono::milliseconds timeout) {
    Bytes got;
    const auto deadline = Clock::now() + timeout;
    while (got.size() < 4096) {
        if (last && !got.empty() && got.back() == *last) break;
        if (!readable(fd, deadline)) break;
        std::uint8_t chunk[256];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        got.insert(got.end(), chunk, chunk + n);
    }
    return got;
}

bool writeAll(int fd, const Bytes& bytes) {
    return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <path to tavelin-sim>\n", argv[0]);
        return 2;
    }
    std::string dir_template = (std::filesystem::temp_directory_path() / "tavelin-sim-XXXXXX");
    if (!mkdtemp(dir_template.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = dir_template;
    const std::string link = dir + "/tty.under-test";

    int out_pipe[2];
    if (pipe(out_pipe) != 0) return 1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        close(out_pipe[0]);
        close(out_pipe[1]);
        // Names interleave plain and hex options; the second one is not valid UTF-8.
        execl(argv[1], argv[1], "--dir", dir.c_str(), "--name", "under-test", "--network", "Home",
              "--network-hex", "4361ff65", "--network", "a b", "--scan-delay-ms", "100",
              "--verdict", "refuse", "--verdict-delay-ms", "100", "--show-password",
              static_cast<char*>(nullptr));
        std::perror("exec");
        _exit(127);
    }
    close(out_pipe[1]);
    Lines lines(out_pipe[0]);

    auto ready = lines.find("ready: ", 5s);
    check(ready && ready->rfind("ready: " + link + " -> ", 0) == 0,
          "ready line names the link: " + ready.value_or("<none>"));

    const int port = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    check(port >= 0, "open " + link + ": " + std::strerror(errno));
    if (port >= 0) {
        termios t{};
        tcgetattr(port, &t);
        cfmakeraw(&t);
        tcsetattr(port, TCSANOW, &t);

        writeAll(port, {0x08});
        Bytes probe = readUntil(port, std::nullopt, 300ms);
        check(probe == Bytes{0x09}, "probe answer is exactly 09, got " + hex(probe));

        writeAll(port, {0x06});
        const Bytes want_list = {0x02, 'H',  'o',  'm', 'e', 0x0a, 0x43, 0x61,
                                 0xff, 0x65, 0x0a, 'a', ' ', 'b',  0x0a, 0x03};
        Bytes list = readUntil(port, 0x03, 3s);
        check(list == want_list, "network list byte for byte, got " + hex(list));

        // The name holds 03 and 06, which must not end the frame or be taken as a list request.
        const Bytes frame = {0x01, 'A', 0x03, 0x06, 'B', 0x04, 'p', 0xc3, 0xa4,
                             's',  's', 0x04, '5',  ' ', 'm',  'i', 'n',  0x03};
        writeAll(port, frame);
        auto summary = lines.find("frame: ", 3s);
        check(summary && summary->find("period=\"5 min\" -> refuse") != std::string::npos,
              "frame summary: " + summary.value_or("<none>"));
        auto frame_hex = lines.next(1s);
        check(frame_hex == "frame hex: 01 41 03 06 42 04 70 c3 a4 73 73 04 35 20 6d 69 6e 03",
              "frame hex line: " + frame_hex.value_or("<none>"));
        Bytes verdict = readUntil(port, 0x15, 3s);
        check(verdict == Bytes{0x15}, "verdict is exactly 15 (refused), got " + hex(verdict));
        close(port);
    }

    kill(pid, SIGINT);
    int status = 0;
    pid_t waited = 0;
    for (auto deadline = Clock::now() + 5s; Clock::now() < deadline;) {
        waited = waitpid(pid, &status, WNOHANG);
        if (waited != 0) break;
        std::this_thread::sleep_for(20ms);
    }
    if (waited != pid) {
        check(false, "simulator did not stop on SIGINT");
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    } else {
        check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "clean exit after SIGINT");
    }
    struct stat st {};
    check(lstat(link.c_str(), &st) != 0 && errno == ENOENT, "link removed after SIGINT");

    std::filesystem::remove_all(dir);
    if (g_failures == 0) std::puts("all checks passed");
    return g_failures == 0 ? 0 : 1;
}
