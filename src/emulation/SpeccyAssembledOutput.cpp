// Assembled code on a Spectrum: written into memory, or saved as a tape that a BASIC
// loader of its own loads and starts with the ROM's LOAD. Code for the 128's RAM pages
// comes with a small routine that pages each one in before it loads, and that stops the
// loader on a machine without paging.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "basictext/BasicProgramBuilder.h"
#include "emulation/MachineTapeImageWriter.h"
#include "emulation/Speccy.h"
#include "foundation/FileUtils.h"
#include "foundation/Logger.h"
#include "foundation/NameTables.h"
#include "foundation/TextEncoding.h"

namespace {

constexpr char kAssembledTag[] = "[SPEC] ";
// The region of the assembler's output that holds plain 64 KB addresses; the others
// hold one RAM page each, assembled at 0xC000.
constexpr uint8_t kPlainAddresses = AssembledMemory::kFlatPage;
constexpr uint32_t kPagedWindow = 0xC000;
constexpr size_t kRamPageSize = 0x4000;
constexpr size_t kRamSize48 = 0xC000;

// Loaded at 26000: the byte there is the page to select, 26003 pages it in through
// BANK_M and port 0x7FFD, and 26001 returns 0 in BC on a machine without 128K paging.
constexpr std::array<uint8_t, 62> k128SupportRoutine = {
    0x00, 0x18, 0x15, 0x3A, 0x90, 0x65, 0xE6, 0x07, 0x4F, 0x3A, 0x5C, 0x5B, 0xE6, 0xF8, 0xB1, 0x01,
    0xFD, 0x7F, 0x32, 0x5C, 0x5B, 0xED, 0x79, 0xC9, 0xF3, 0x3A, 0x5C, 0x5B, 0xF5, 0xAF, 0xCD, 0x96,
    0x65, 0x21, 0xFF, 0xFF, 0x5E, 0x53, 0x14, 0x3E, 0x07, 0xCD, 0x96, 0x65, 0x72, 0xAF, 0xCD, 0x96,
    0x65, 0x7E, 0x92, 0x73, 0x5F, 0xF1, 0xCD, 0x96, 0x65, 0x4B, 0x06, 0x00, 0xFB, 0xC9};
constexpr uint16_t kSupportAddress = 26000;
constexpr uint16_t kSelectPageEntry = 26003;
constexpr uint16_t kCheck128Entry = 26001;
// CLEAR leaves the support routine, or code at 32768 and above, above RAMTOP.
constexpr uint32_t kClearBelowSupport = kSupportAddress - 1;
constexpr uint32_t kClearDefault = 32767;

constexpr uint16_t kScreenAddress = 16384;
constexpr size_t kScreenSize = 6912;
// A loading screen is read up to this size; a larger file is not a screen anyway.
constexpr size_t kMaxScreenFileSize = 0x2000000;

constexpr uint16_t kLoaderStartLine = BasicProgramBuilder::kFirstLine;

// One item of the tape after its loader.
struct TapeEntry {
    std::string name;
    ByteSpan bytes;
    uint32_t start = 0;
    uint8_t page = kPlainAddresses;
    bool check128 = false;

    bool Paged() const { return page != kPlainAddresses; }
    bool IsScreen() const { return start == kScreenAddress && bytes.size == kScreenSize; }
};

// The loading screen, or nothing with a warning when the file is missing or too short.
// A longer file keeps its first 6,912 bytes.
bool ReadLoadingScreen(const std::wstring& path, std::vector<uint8_t>& screen)
{
    if (!utils::ReadFileBytes(path, screen, kMaxScreenFileSize)) {
        GetLogger()->Write(0, std::string(kAssembledTag) + "Warning! Unable to load loading screen image " +
                                  utils::WideToUtf8(path));
        return false;
    }
    const std::string size = std::to_string(screen.size());
    if (screen.size() < kScreenSize) {
        GetLogger()->Write(0, std::string(kAssembledTag) + "Warning! Loading screen image is smaller than expected at " + size +
                                  " bytes. It will not be added to the tape image.");
        return false;
    }
    if (screen.size() > kScreenSize) {
        GetLogger()->Write(0, std::string(kAssembledTag) + "Warning! Loading screen image is larger than expected at " + size +
                                  " bytes. It will be truncated to 6912 bytes for the tape image.");
        screen.resize(kScreenSize);
    }
    return true;
}

// The loader's lines: CLEAR, a title, then for each entry what pages it in, loads it
// and checks for a 128, and last the start of the code.
std::vector<std::string> LoaderLines(const std::vector<TapeEntry>& entries, uint32_t clearAddress,
                                     const std::optional<uint16_t>& runAddress)
{
    std::vector<std::string> lines = {
        "CLEAR " + std::to_string(clearAddress),
        "PRINT\"Tape created by Lumoscrive\"",
        std::string("PRINT\"v") + kReleaseVersion + " " + kReleaseManifest + "\"",
        "PRINT",
        "PRINT\"Loading " + std::to_string(entries.size()) + " files...\"",
    };
    for (const TapeEntry& entry : entries) {
        if (entry.Paged()) {
            lines.push_back("POKE " + std::to_string(kSupportAddress) + "," + std::to_string(entry.page) +
                            ":RAND.USR " + std::to_string(kSelectPageEntry));
        }
        lines.push_back("LOAD\"" + entry.name + (entry.IsScreen() ? "\"SCR." : "\"CODE"));
        if (entry.check128) {
            lines.push_back("IF NOT USR " + std::to_string(kCheck128Entry) +
                            " THEN PRINT FLASH 1;\"128K Machine Required\":STOP");
        }
    }
    if (runAddress) lines.push_back("PR.USR " + std::to_string(*runAddress));
    return lines;
}

} // namespace

LSError Speccy::ApplyAssembledMemory(const std::map<uint8_t, AssembledMemory>& blocks, bool writtenOnly)
{
    for (const auto& [page, block] : blocks) {
        if (block.lowestWritten == AssembledMemory::kNothingWritten) continue;
        uint8_t* pageBytes = page == kPlainAddresses ? nullptr : GetRAMPagePointer(page);
        if (page != kPlainAddresses && pageBytes == nullptr) continue;
        if (writtenOnly && page == kPlainAddresses) {
            for (int64_t address = block.lowestWritten; address <= block.highestWritten; ++address) {
                const int64_t offset = address - block.baseAddress;
                if (offset < 0 || offset >= static_cast<int64_t>(block.bytes.size())) continue;
                WriteByte(static_cast<uint16_t>(address), block.bytes[static_cast<size_t>(offset)]);
            }
        } else if (writtenOnly) {
            // A page's code was assembled for the window at 0xC000.
            const auto lowest = static_cast<uint32_t>(block.lowestWritten);
            if (lowest < kPagedWindow || lowest >= kPagedWindow + kRamPageSize) continue;
            const ByteSpan written = block.GetWrittenBytes();
            const size_t range = static_cast<size_t>(block.highestWritten - block.lowestWritten) + 1;
            const size_t count = std::min({written.size, range, kRamPageSize - (lowest - kPagedWindow)});
            std::memcpy(pageBytes + (lowest - kPagedWindow), written.data, count);
        } else if (page == kPlainAddresses) {
            // An image of the whole address space: what lies over the ROM is left out.
            std::span<const uint8_t> image(block.bytes);
            if (image.size() >= kRamPageSize) image = image.subspan(kRamPageSize);
            LoadRAMImage(image.first(std::min(image.size(), kRamSize48)));
        } else {
            std::memcpy(pageBytes, block.bytes.data(), std::min(block.bytes.size(), kRamPageSize));
        }
    }
    return LS_OK;
}

LSError Speccy::GenerateTapeImage(const std::map<uint8_t, AssembledMemory>& blocks, const AssembledTapeOptions& options,
                                  MachineTapeImageWriter& writer)
{
    // Regions the assembly wrote nothing into would be loaders of empty blocks.
    std::vector<TapeEntry> code;
    for (const auto& [page, block] : blocks) {
        if (block.lowestWritten == AssembledMemory::kNothingWritten) continue;
        const std::string name = page == kPlainAddresses ? "main mem" : "page " + std::to_string(page);
        code.push_back({name, block.GetWrittenBytes(), static_cast<uint32_t>(block.GetStartAddress()), page, false});
    }
    if (code.empty()) return LS_BAD_PARAM;

    std::vector<TapeEntry> entries;
    uint32_t clearAddress = kClearDefault;
    if (std::any_of(code.begin(), code.end(), [](const TapeEntry& entry) { return entry.Paged(); })) {
        entries.push_back({"128k_supp", ByteSpan(k128SupportRoutine.data(), k128SupportRoutine.size()),
                           kSupportAddress, kPlainAddresses, true});
        clearAddress = kClearBelowSupport;
    }
    std::vector<uint8_t> screen;
    if (!options.loadingScreenPath.empty() && ReadLoadingScreen(options.loadingScreenPath, screen)) {
        entries.push_back({"loadingscr", ByteSpan(screen), kScreenAddress, kPlainAddresses, false});
    }
    for (const TapeEntry& entry : code) {
        // Code at 0 leaves CLEAR where it was.
        if (entry.start != 0) clearAddress = std::min(clearAddress, entry.start - 1);
        entries.push_back(entry);
    }

    BasicProgramBuilder loader;
    for (const std::string& line : LoaderLines(entries, clearAddress, options.runAddress)) {
        std::string error;
        if (loader.AddLine(line, error) != LS_OK) {
            GetLogger()->Write(0, std::string(kAssembledTag) + "Make tape image: " + error);
            return LS_BAD_PARAM;
        }
    }

    const LSError known = writer.CheckFileType();
    if (known != LS_OK) return known;
    const std::wstring sourceName = utils::LastPathComponent(options.sourcePath);
    writer.SetSourceFile(sourceName);
    // An item the writer refuses would leave the loader waiting for a block that is not
    // on the tape, so nothing is saved then.
    LSError status = writer.AddProgram(ByteSpan(loader.Program()), utils::WideToUtf8(sourceName), kLoaderStartLine);
    for (auto entry = entries.begin(); status == LS_OK && entry != entries.end(); ++entry) {
        status = writer.AddCode(entry->bytes, entry->name, static_cast<uint16_t>(entry->start));
    }
    if (status == LS_OK) status = writer.Save();
    return status;
}
