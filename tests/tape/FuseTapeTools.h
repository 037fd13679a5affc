#pragma once
// What Debian's fuse-emulator-utils (libspectrum) say about a tape file, the independent
// reading the tape tests compare the deck with. Callers check that the tool is there
// (LUMO_REQUIRE_TOOL) first.
//
// API:
//   TzxlistNumbers(file, "Block length: ")      the number after the label on each line
//   TzxlistNumbers(file, "Block type 0x", 16)   of tzxlist's listing; nothing when it refuses
//   Tape2pulsesLengths(file)                    the pulse lengths tape2pulses writes
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/SharedData.h"

namespace lumo::test {

inline std::optional<std::vector<uint64_t>> TzxlistNumbers(const std::filesystem::path& file, const std::string& label,
                                                           int base = 10)
{
    const std::optional<std::string> listing = ToolOutput("tzxlist '" + file.string() + "' 2>/dev/null");
    if (!listing) return std::nullopt;
    std::vector<uint64_t> numbers;
    std::istringstream lines(*listing);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find(label);
        if (at != std::string::npos) numbers.push_back(std::stoull(line.substr(at + label.size()), nullptr, base));
    }
    return numbers;
}

// tape2pulses writes one line per pulse: "length : level".
inline std::optional<std::vector<uint64_t>> Tape2pulsesLengths(const std::filesystem::path& file)
{
    TempFolder folder;
    const std::string pulseFile = (folder / "pulses.txt").string();
    if (!ToolOutput("tape2pulses '" + file.string() + "' '" + pulseFile + "'")) return std::nullopt;
    const std::optional<std::string> text = ToolOutput("cat '" + pulseFile + "'");
    if (!text) return std::nullopt;
    std::vector<uint64_t> lengths;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty()) lengths.push_back(std::stoull(line));
    }
    return lengths;
}

} // namespace lumo::test
