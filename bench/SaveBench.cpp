// What flushing costs a save: a 48K and a 128K snapshot's worth of bytes written through
// WriteFileBytes (where every snapshot save ends) into a folder under the current one,
// once as saved (the file flushed before its rename, the folder after) and once with the
// flushes left out. Run it on the disk the saves go to: on a RAM disk such as a tmpfs
// /tmp a flush costs nothing.
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <benchmark/benchmark.h>

#include "foundation/FileUtils.h"
#include "foundation/FsPath.h"
#include "platform/FileSystem.h"

namespace {

namespace fs = std::filesystem;

// The operating system's file system without its flushes.
class UnflushedFileSystem final : public platform::FileSystem {
public:
    explicit UnflushedFileSystem(platform::FileSystem& real) : m_real(real) {}
    bool IsDirectory(const fs::path& path) override { return m_real.IsDirectory(path); }
    bool IsRegularFile(const fs::path& path) override { return m_real.IsRegularFile(path); }
    bool IsReadOnly(const fs::path& path) override { return m_real.IsReadOnly(path); }
    bool PermissionsLetWrite(const fs::path& path) override { return m_real.PermissionsLetWrite(path); }
    std::optional<std::uintmax_t> FreeBytes(const fs::path& folder) override { return m_real.FreeBytes(folder); }
    bool MayWrite(const fs::path& path) override { return m_real.MayWrite(path); }
    bool CreateFolder(const fs::path& path) override { return m_real.CreateFolder(path); }
    bool SetCurrentFolder(const fs::path& path) override { return m_real.SetCurrentFolder(path); }
    bool FlushFile(const fs::path&) override { return true; }
    bool FlushFolder(const fs::path&) override { return true; }

private:
    platform::FileSystem& m_real;
};

void SaveSnapshotSized(benchmark::State& state, bool flushed)
{
    const fs::path folder = fs::absolute("lumo_bench_save.tmp");
    fs::create_directories(folder);
    const std::wstring target = platform::FromFsPath(folder / "game.sna");
    const std::vector<uint8_t> bytes(static_cast<size_t>(state.range(0)), 0xA5);
    UnflushedFileSystem unflushed(platform::GetFileSystem());
    if (!flushed) platform::SetFileSystem(&unflushed);
    for (auto _ : state) {
        if (!utils::WriteFileBytes(target, bytes)) state.SkipWithError("the save failed");
    }
    platform::SetFileSystem(nullptr);
    std::error_code error;
    fs::remove_all(folder, error);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_SnapshotSaveFlushed(benchmark::State& state) { SaveSnapshotSized(state, true); }
void BM_SnapshotSaveUnflushed(benchmark::State& state) { SaveSnapshotSized(state, false); }

// A 48K SNA file and a 128K one.
BENCHMARK(BM_SnapshotSaveFlushed)->Arg(49179)->Arg(131103)->UseRealTime();
BENCHMARK(BM_SnapshotSaveUnflushed)->Arg(49179)->Arg(131103)->UseRealTime();

} // namespace
