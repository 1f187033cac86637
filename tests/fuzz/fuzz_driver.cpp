// Runs a libFuzzer target without libFuzzer: the files given on the command line, or else a
// fixed series of pseudo-random inputs, biased towards the bytes the protocol gives meaning to.
// A failed check aborts, which fails the test.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char* argv[]) {
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            std::ifstream file(argv[i], std::ios::binary);
            const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(file), {}};
            LLVMFuzzerTestOneInput(data.data(), data.size());
        }
        return 0;
    }
    std::mt19937 random(20261215);
    const std::uint8_t meaningful[] = {0x01, 0x02, 0x03, 0x04, 0x06, 0x0a, 0x15, 'A'};
    std::uniform_int_distribution<int> length(0, 600);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> pick(0, int(std::size(meaningful)) * 2 - 1);
    const int runs = 20000;
    for (int run = 0; run < runs; ++run) {
        std::vector<std::uint8_t> data(std::size_t(length(random)));
        for (std::uint8_t& b : data) {
            const int p = pick(random);
            b = p < int(std::size(meaningful)) ? meaningful[p] : std::uint8_t(byte(random));
        }
        LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    std::printf("%d inputs, no failed check\n", runs);
    return 0;
}
