#include "database/CorruptFileMove.h"

#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "database/RegularFile.h"
#include "database/SideFiles.h"
#include "foundation/ByteSpan.h"
#include "foundation/FileUtils.h"
#include "foundation/FsPath.h"
#include "foundation/ShowableText.h"
#include "foundation/TextEncoding.h"
#include "platform/FileSystem.h"

namespace {

constexpr int kRenameAttempts = 4;
constexpr int kRenameRetryStepMilliseconds = 250;
// The longest reason a note of a move carries, and the longest note that is read: the
// number of the name the file went to, a line feed and the reason.
constexpr size_t kMaxMoveNoteReasonBytes = 2000;
constexpr size_t kMaxMoveNoteBytes = 16 + kMaxMoveNoteReasonBytes;

platform::RenameResult RenameFile(const std::wstring& from, const std::wstring& to)
{
    return platform::GetFileSystem().Rename(platform::ToFsPath(from), platform::ToFsPath(to));
}

std::wstring CorruptFilePath(const std::wstring& path, unsigned number)
{
    return AsidePath(path, L"corrupted", number);
}

// The lowest number that no file "<path>_corrupted_<n>.sqlite" has.
unsigned FreeCorruptNumber(const std::wstring& path) { return FreeAsideNumber(path, L"corrupted"); }

// Beside the file, for the next run: the number of the name it was moved to, so that the
// note names no file but one of the program's own names, whatever stands in it, and on a
// line of its own why it was moved.
std::wstring MoveNotePath(const std::wstring& path) { return path + L"_moved_aside"; }

std::string MoveNoteText(unsigned number, const std::string& reason)
{
    return std::to_string(number) + '\n' + std::string(utils::Utf8Prefix(reason, kMaxMoveNoteReasonBytes));
}

// The number and the reason of a note, or a number of 0 when it is none the program wrote.
// Anyone may have written the file: the reason is read as plain text of one line.
std::pair<unsigned, std::string> ReadMoveNote(const std::vector<uint8_t>& bytes)
{
    const char* begin = reinterpret_cast<const char*>(bytes.data());
    const char* end = begin + bytes.size();
    unsigned number = 0;
    const std::from_chars_result read = std::from_chars(begin, end, number);
    if (read.ec != std::errc() || (read.ptr != end && *read.ptr != '\n')) return {0, {}};
    if (read.ptr == end) return {number, {}};
    const auto* reason = reinterpret_cast<const uint8_t*>(read.ptr + 1);
    return {number, utils::ShowableText(reason, bytes.data() + bytes.size())};
}

} // namespace

std::wstring CorruptFileMove::Target(const std::wstring& path) { return CorruptFilePath(path, FreeCorruptNumber(path)); }

std::wstring CorruptFileMove::Move(const std::wstring& path, const std::string& reason) const
{
    const unsigned number = FreeCorruptNumber(path);
    const std::wstring target = CorruptFilePath(path, number);
    for (int attempt = 1; attempt <= kRenameAttempts; ++attempt) {
        const platform::RenameResult renamed = RenameFile(path, target);
        if (renamed == platform::RenameResult::Done) {
            // The side files belong to the moved file: it goes as it was found. A
            // write-ahead log left in place would be replayed into the fresh database of
            // the next run.
            for (const SideFiles::Kind& sideFile : SideFiles::kKinds) {
                if (IsRegularFile(path + sideFile.suffix)) RenameFile(path + sideFile.suffix, target + sideFile.suffix);
            }
            // The log of this run is emptied by the next start: the next run tells it again.
            const std::string note = MoveNoteText(number, reason);
            utils::WriteFileBytes(MoveNotePath(path), ByteSpan(std::string_view(note)));
            return target;
        }
        // A folder this user may not write stays so for longer than the retries wait.
        if (attempt == kRenameAttempts || renamed == platform::RenameResult::RefusedForGood) break;
        const int pause = kRenameRetryStepMilliseconds * attempt;
        if (m_retrySleep) {
            m_retrySleep(pause);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        }
    }
    return {};
}

std::optional<CorruptFileMove::Note> CorruptFileMove::TakeNote(const std::wstring& path)
{
    const std::wstring note = MoveNotePath(path);
    std::vector<uint8_t> bytes;
    if (!platform::ReadSmallRegularFile(platform::ToFsPath(note), kMaxMoveNoteBytes, bytes)) return std::nullopt;
    std::error_code error;
    std::filesystem::remove(platform::ToFsPath(note), error);
    const auto [number, reason] = ReadMoveNote(bytes);
    if (number == 0) return std::nullopt;
    const std::wstring movedTo = CorruptFilePath(path, number);
    // A file the user has moved on or taken away since needs no word.
    if (!IsRegularFile(movedTo)) return std::nullopt;
    return Note{movedTo, reason};
}
