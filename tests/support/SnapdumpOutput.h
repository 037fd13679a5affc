#pragma once
// What Debian's snapdump (fuse-emulator-utils) prints for a snapshot, as fields:
//   "PC:  0x056B"   -> fields["PC"] = "0x056B"
//   "ram_page_5 size: 0x4000, sha1: ..." -> pageSha1[5]
//   "AY registers: 00 01 ..." -> fields["AY registers"]
// Numbers are read with Number(), which takes snapdump's 0x-prefixed hex, its bare hex
// bytes (the ULA) and decimals.
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "emulation/z80/Z80.h"
#include "support/SharedData.h"

namespace lumo::test {

struct SnapdumpOutput {
    std::map<std::string, std::string> fields;
    std::map<int, std::string> pageSha1;

    bool Has(const std::string& key) const { return fields.count(key) != 0; }
    uint32_t Number(const std::string& key, int base = 0) const
    {
        return static_cast<uint32_t>(std::stoul(fields.at(key), nullptr, base));
    }
    // The devices on the "Peripherals" line, which separates them by commas.
    std::vector<std::string> Devices() const
    {
        std::vector<std::string> devices;
        std::istringstream line(fields.at("Peripherals"));
        for (std::string device; std::getline(line, device, ',');) {
            device.erase(0, device.find_first_not_of(' '));
            device.erase(device.find_last_not_of(' ') + 1);
            if (!device.empty()) devices.push_back(device);
        }
        return devices;
    }
    // The bytes of a line of hex bytes such as "AY registers".
    std::vector<uint8_t> Bytes(const std::string& key) const
    {
        std::vector<uint8_t> bytes;
        std::istringstream words(fields.at(key));
        for (std::string word; words >> word;) bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
        return bytes;
    }
};

inline SnapdumpOutput ParseSnapdump(const std::string& text)
{
    const std::string pagePrefix = "ram_page_";
    const std::string sha1Marker = "sha1: ";
    SnapdumpOutput dump;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(pagePrefix) && line.find(sha1Marker) != std::string::npos) {
            dump.pageSha1[std::stoi(line.substr(pagePrefix.size()))] = line.substr(line.find(sha1Marker) + sha1Marker.size());
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const size_t value = line.find_first_not_of(' ', colon + 1);
        dump.fields.emplace(line.substr(0, colon), value == std::string::npos ? "" : line.substr(value));
    }
    return dump;
}

// The CPU's registers under the names snapdump prints them with.
inline std::map<std::string, uint32_t> SnapdumpRegisters(const zude80::Z80& cpu)
{
    return {
        {"PC", cpu.m_pc},     {"SP", cpu.m_sp},     {"AF", cpu.m_af},     {"AF'", cpu.m_afAlt},   {"BC", cpu.m_bc},
        {"BC'", cpu.m_bcAlt}, {"DE", cpu.m_de},     {"DE'", cpu.m_deAlt}, {"HL", cpu.m_hl},       {"HL'", cpu.m_hlAlt},
        {"IX", cpu.m_ix},     {"IY", cpu.m_iy},     {"I", cpu.m_i},       {"R", cpu.VisibleR()}, {"IFF1", cpu.m_iff1},
        {"IFF2", cpu.m_iff2}, {"IM", cpu.m_im},
    };
}

// snapdump's output for the file; nothing when it failed.
inline std::optional<SnapdumpOutput> Snapdump(const std::string& path)
{
    const std::optional<std::string> output = ToolOutput("snapdump '" + path + "' 2>/dev/null");
    if (!output) return std::nullopt;
    return ParseSnapdump(*output);
}

} // namespace lumo::test
