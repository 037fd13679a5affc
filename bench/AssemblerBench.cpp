// The assembler's speed and peak memory on a generated 200,000-line source, next to
// Debian's pasmo on the same file when it is on the PATH. Each assembler runs as a
// process of its own, three times; the best time and the largest peak resident size
// count, so both pay for starting, reading the file and freeing in the same way. The
// target: faster than pasmo, with less memory.
//
//   lumo_bench_assembler [--lines N]            the comparison
//   lumo_bench_assembler --write-source FILE N  writes the generated source of N lines
//                                               (tests/fixtures/asm/long.asm: N = 2000)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Z80SourceGenerator.h"
#include "devtools/Z80Assembler.h"
#include "foundation/DataSource.h"

namespace {

constexpr size_t kDefaultLines = 200'000;
constexpr int kRuns = 3;
constexpr int kNotFound = 127;

struct Measurement {
    double seconds = 0;
    double peakMiB = 0;
};

// Runs the program with its arguments and waits; nothing when it could not be started
// or did not succeed.
std::optional<Measurement> RunOnce(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        // The assemblers' own messages would only fill the benchmark's output.
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execvp(argv[0], argv.data());
        _exit(kNotFound);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return Measurement{elapsed.count(), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

std::optional<Measurement> Best(const std::vector<std::string>& arguments)
{
    std::optional<Measurement> best;
    for (int run = 0; run < kRuns; ++run) {
        const std::optional<Measurement> measured = RunOnce(arguments);
        if (!measured) return std::nullopt;
        if (!best) best = measured;
        best->seconds = std::min(best->seconds, measured->seconds);
        best->peakMiB = std::max(best->peakMiB, measured->peakMiB);
    }
    return best;
}

// The child's work: one assembly of the file into memory, no output files.
int AssembleFile(const std::string& path)
{
    zude80::Z80Assembler assembler([](const std::string&) {});
    zude80::Z80Assembler::Options options;
    options.source = std::make_shared<DataSource>(path);
    options.readOnly = true;
    return assembler.Assemble(options) == LS_OK ? 0 : 1;
}

void Print(const char* name, const Measurement& measured, size_t lines)
{
    std::printf("%-12s %8.3f s  %12.0f lines/s  peak %8.1f MiB\n", name, measured.seconds,
                static_cast<double>(lines) / measured.seconds, measured.peakMiB);
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 2 && arguments[0] == "--assemble") return AssembleFile(arguments[1]);
    if (arguments.size() == 3 && arguments[0] == "--write-source") {
        std::ofstream(arguments[1], std::ios::binary) << lumo::bench::GenerateZ80Source(std::stoul(arguments[2]));
        return 0;
    }
    size_t lines = kDefaultLines;
    if (arguments.size() == 2 && arguments[0] == "--lines") lines = std::stoul(arguments[1]);

    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::string source = (folder / ("lumo_bench_assembler_" + std::to_string(getpid()) + ".asm")).string();
    const std::string output = (folder / ("lumo_bench_assembler_" + std::to_string(getpid()) + ".bin")).string();
    std::ofstream(source, std::ios::binary) << lumo::bench::GenerateZ80Source(lines);
    std::printf("Source: %s, %zu lines, %.1f MiB\n", source.c_str(), lines,
                static_cast<double>(std::filesystem::file_size(source)) / (1024.0 * 1024.0));

    const std::optional<Measurement> ours = Best({"/proc/self/exe", "--assemble", source});
    const std::optional<Measurement> pasmo = Best({"pasmo", "--bin", source, output});
    std::filesystem::remove(source);
    std::filesystem::remove(output);
    if (!ours) {
        std::printf("The assembly failed.\n");
        return 1;
    }
    Print("LumoScrive", *ours, lines);
    if (!pasmo) {
        std::printf("pasmo is not installed (or failed): no comparison.\n");
        return 0;
    }
    Print("pasmo", *pasmo, lines);
    std::printf("Ratio: %.2f times pasmo's speed, %.2f times its peak memory\n", pasmo->seconds / ours->seconds,
                ours->peakMiB / pasmo->peakMiB);
    return 0;
}
