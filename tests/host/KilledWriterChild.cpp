// The child process of KilledWritesTest: it starts writing a file the way the program
// does and stops halfway, says so on its standard output ("writing"), then waits to be
// killed. It never finishes: when its standard input ends (the test is gone) it exits
// with status 3, leaving the write unfinished as a kill would.
//   killed_writer_child save <path>   a save through the replacing file writer, half written
//   killed_writer_child gif <path>    a GIF recording of a 48K, some frames in
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "emulation/MachineInput.h"
#include "foundation/FileUtils.h"
#include "foundation/FsPath.h"
#include "host/MachineHost.h"

namespace {

constexpr int kExitUnknownMode = 2;
constexpr int kExitNeverKilled = 3;
constexpr int kExitWriteFailed = 4;
constexpr int64_t kKilledWriterFrame = 20000000; // ns

int WaitToBeKilled()
{
    std::puts("writing");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return kExitNeverKilled;
}

int SaveHalf(const std::wstring& path)
{
    const std::string bytes(49179, 'N');
    utils::ReplacingFileWriter file;
    if (!file.Open(path) || !file.Write(std::string_view(bytes).substr(0, bytes.size() / 2))) return kExitWriteFailed;
    return WaitToBeKilled();
}

int RecordSomeFrames(const std::wstring& path)
{
    MachineInput input{};
    MachineHost host(&input, 1);
    if (host.SwitchToMachine(MACHINE_ZXSPECTRUM48) == nullptr) return kExitWriteFailed;
    if (host.StartGifRecording(path, 50, true) != LS_OK) return kExitWriteFailed;
    int64_t now = 0;
    for (int frame = 0; frame < 20; ++frame, now += kKilledWriterFrame) host.Update(now);
    return WaitToBeKilled();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) return kExitUnknownMode;
    const std::string mode = argv[1];
    const std::wstring path = platform::FromFsPath(argv[2]);
    if (mode == "save") return SaveHalf(path);
    if (mode == "gif") return RecordSomeFrames(path);
    return kExitUnknownMode;
}
