// The driver that replays a fuzz target's corpus once, in the builds without libFuzzer.
// Each argument is a file, a folder (every regular file below it) or a glob pattern
// (the files it matches; a pattern into ../shared may match nothing where that folder
// is absent, except under CI). The empty input runs first, as under libFuzzer, then
// every file in sorted order, each copied into a buffer of its exact size so that the
// sanitizers see a read past its end. Every name is printed before its run: the input
// that breaks a check is the last name in the output.
#include <glob.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

bool IsPattern(const std::string& argument) { return argument.find_first_of("*?[") != std::string::npos; }

bool AddMatches(const std::string& pattern, std::vector<fs::path>& files)
{
    glob_t matches{};
    const bool found = glob(pattern.c_str(), 0, nullptr, &matches) == 0 && matches.gl_pathc > 0;
    for (size_t i = 0; found && i < matches.gl_pathc; ++i) files.emplace_back(matches.gl_pathv[i]);
    globfree(&matches);
    if (found) return true;
    std::printf("no file matches %s\n", pattern.c_str());
    return std::getenv("CI") == nullptr;
}

// False when the argument names nothing that can be read.
bool AddInputs(const std::string& argument, std::vector<fs::path>& files)
{
    if (IsPattern(argument)) return AddMatches(argument, files);
    std::error_code error;
    if (fs::is_regular_file(argument, error)) {
        files.emplace_back(argument);
        return true;
    }
    if (!fs::is_directory(argument, error)) return false;
    for (fs::recursive_directory_iterator it(argument, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error)) files.push_back(it->path());
    }
    return !error;
}

bool Replay(const fs::path& path)
{
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return false;
    const std::unique_ptr<uint8_t[]> input(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), input.get());
    LLVMFuzzerTestOneInput(input.get(), bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        if (!AddInputs(argv[i], files)) {
            std::fprintf(stderr, "cannot read the corpus entry %s\n", argv[i]);
            return EXIT_FAILURE;
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "nothing to replay\n");
        return EXIT_FAILURE;
    }
    std::sort(files.begin(), files.end());

    const std::unique_ptr<uint8_t[]> empty(new uint8_t[0]);
    LLVMFuzzerTestOneInput(empty.get(), 0);
    for (const fs::path& path : files) {
        if (!Replay(path)) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return EXIT_FAILURE;
        }
    }
    std::printf("replayed %zu inputs\n", files.size() + 1);
    return EXIT_SUCCESS;
}
