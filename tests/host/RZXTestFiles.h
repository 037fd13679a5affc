/*
 * Builds RZX recordings in memory and checks that two hosts ended in the same CPU and RAM state.
 * The constructor writes the file header; each chained call then collects its payload in a local
 * vector and hands it to Block, which appends id, length and payload to `bytes`. Blocks therefore
 * stand in the file in the order of the calls, and nothing checks that order or the content, so a
 * test can also build malformed files. Numbers are stored low byte first. The comparison is meant
 * for after the replay, with a second host brought to the expected state.
 */
#pragma once
// Input recordings built block by block for the replay tests, and the comparison of
// two hosts' machines that a replay must reach.
//   RZXFile rzx; rzx.Creator("Fuse", 5, 0).Snapshot("sna", Sna48K(0x8000)).Input({{4, {1, 2}}});
//   host->LoadFile(WriteFile("x.rzx", rzx.bytes), false);
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulation/Machine.h"
#include "foundation/ZlibBuffer.h"
#include "host/MachineHost.h"

namespace lumo::test {

// One frame record: the fetch count and the IN values; `repeat` writes the IN count
// 0xFFFF (the previous frame's values) and no values.
struct RZXFrame {
    uint16_t fetches;
    std::vector<uint8_t> values;
    // When set, `values` is ignored. An empty `values` with this left false is something else: a
    // frame that writes an IN count of 0.
    bool repeat = false;
};

class RZXFile {
public:
    // The signature, then version 0.13 as major and minor byte, then four zero bytes of flags.
    RZXFile() : bytes{'R', 'Z', 'X', '!', 0, 13, 0, 0, 0, 0} {}

    RZXFile& Creator(const std::string& name, uint16_t major, uint16_t minor, std::vector<uint8_t> custom = {})
    {
        // The name field is always 20 bytes: a shorter name is padded with zeros, a longer one is
        // cut and then has no terminating zero.
        std::vector<uint8_t> data(20, 0);
        std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(name.size(), 20)),
                  data.begin());
        Word(data, major);
        Word(data, minor);
        data.insert(data.end(), custom.begin(), custom.end());
        return Block(0x10, data);
    }

    RZXFile& Snapshot(const std::string& extension, const std::vector<uint8_t>& snapshot, bool compressed = false)
    {
        std::vector<uint8_t> data;
        Long(data, compressed ? 2 : 0);
        Extension(data, extension);
        // The size before compression, whether or not the data is compressed; the stored size
        // follows from the block length.
        Long(data, static_cast<uint32_t>(snapshot.size()));
        std::vector<uint8_t> stored = snapshot;
        // Compresses from `snapshot` because `stored` receives the output.
        if (compressed) utils::DeflateStream(stored, snapshot.data(), snapshot.size());
        data.insert(data.end(), stored.begin(), stored.end());
        return Block(0x30, data);
    }

    // Flag 1 marks a snapshot kept outside the recording, so the length is 0 and a zero-terminated
    // descriptor takes the place of the data.
    RZXFile& ExternalSnapshot(const std::string& extension, const std::string& descriptor)
    {
        std::vector<uint8_t> data;
        Long(data, 1);
        Extension(data, extension);
        Long(data, 0);
        Long(data, 0); // checksum
        data.insert(data.end(), descriptor.begin(), descriptor.end());
        data.push_back(0);
        return Block(0x30, data);
    }

    // Packs the frames without a block around them. {4, {1, 2}} becomes 04 00 02 00 01 02, and a
    // repeat frame with 4 fetches becomes 04 00 FF FF.
    static std::vector<uint8_t> Frames(const std::vector<RZXFrame>& frames)
    {
        std::vector<uint8_t> data;
        for (const RZXFrame& frame : frames) {
            Word(data, frame.fetches);
            Word(data, frame.repeat ? 0xFFFF : static_cast<uint16_t>(frame.values.size()));
            if (!frame.repeat) data.insert(data.end(), frame.values.begin(), frame.values.end());
        }
        return data;
    }

    // An input-recording block of `frames`, declaring their number unless told.
    RZXFile& Input(const std::vector<RZXFrame>& frames, bool compressed = false, int64_t declared = -1)
    {
        // Any negative `declared` means the real number of frames; a test passes another number to
        // make the header disagree with the data.
        return InputData(Frames(frames), compressed, declared < 0 ? static_cast<uint32_t>(frames.size()) : declared);
    }

    // Takes raw bytes, so a test can pass truncated or otherwise odd frame data. Here `declared`
    // has no default meaning: it is cut to 32 bits, and -1 would be written as 0xFFFFFFFF.
    RZXFile& InputData(std::vector<uint8_t> frameData, bool compressed, int64_t declared)
    {
        std::vector<uint8_t> data;
        Long(data, static_cast<uint32_t>(declared));
        data.push_back(0);
        // The T-state counter at the start of the recording, left at 0.
        Long(data, 0);
        Long(data, compressed ? 2 : 0);
        if (compressed) {
            std::vector<uint8_t> packed;
            utils::DeflateStream(packed, frameData.data(), frameData.size());
            frameData = packed;
        }
        data.insert(data.end(), frameData.begin(), frameData.end());
        return Block(0x80, data);
    }

    // A block of any id; `data` follows the 5-byte block header.
    RZXFile& Block(uint8_t id, const std::vector<uint8_t>& data)
    {
        bytes.push_back(id);
        // The length counts the id and the length field themselves, so 3 bytes of data give 8.
        Long(bytes, static_cast<uint32_t>(data.size() + 5));
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }

    std::vector<uint8_t> bytes;

private:
    static void Word(std::vector<uint8_t>& out, uint16_t value)
    {
        out.push_back(static_cast<uint8_t>(value));
        out.push_back(static_cast<uint8_t>(value >> 8));
    }
    static void Long(std::vector<uint8_t>& out, uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
    }
    static void Extension(std::vector<uint8_t>& out, const std::string& extension)
    {
        // Always four bytes: "sna" is stored with one zero after it, and anything past the fourth
        // character is dropped.
        for (size_t i = 0; i < 4; ++i) out.push_back(i < extension.size() ? static_cast<uint8_t>(extension[i]) : 0);
    }
};

// The CPU registers (T-states aside) and every RAM page of the two hosts' machines.
inline void ExpectSameMachineState(MachineHost& played, MachineHost& expected)
{
    using zude80::Z80Register;
    for (const Z80Register id : {Z80Register::Pc, Z80Register::Sp, Z80Register::Af, Z80Register::Bc, Z80Register::De,
                                 Z80Register::Hl, Z80Register::AfAlt, Z80Register::BcAlt, Z80Register::DeAlt,
                                 Z80Register::HlAlt, Z80Register::Ix, Z80Register::Iy, Z80Register::I, Z80Register::R,
                                 Z80Register::Im, Z80Register::Iff1, Z80Register::Iff2}) {
        EXPECT_EQ(played.GetRegister(id), expected.GetRegister(id)) << "register " << static_cast<int>(id);
    }
    // Fatal, because the page list below is taken from one machine and used for both.
    ASSERT_EQ(played.GetMachine()->GetMachineType(), expected.GetMachine()->GetMachineType());
    std::vector<uint8_t> pages;
    played.GetMachine()->GetRAMPageIds(pages);
    for (const uint8_t page : pages) {
        const std::span<uint8_t> a = played.GetMachine()->GetRAMPage(page);
        const std::span<uint8_t> b = expected.GetMachine()->GetRAMPage(page);
        // std::mismatch is given no end for `b`, so spans of unequal size could make it read past
        // the shorter one.
        ASSERT_EQ(a.size(), b.size());
        const auto differs = std::mismatch(a.begin(), a.end(), b.begin()).first;
        // Names only the first differing offset in a page, but goes on to the next page, so one
        // run shows every page that differs.
        EXPECT_EQ(differs, a.end()) << "page " << int{page} << " differs at offset " << (differs - a.begin());
    }
}

} // namespace lumo::test
