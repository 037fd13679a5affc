// SLT files through the host: the Z80 part, the signature and level table checks, and
// the running program's ED FB that loads a level into memory, reports a missing one and
// does nothing while the loaded file is not an SLT file.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulation/Machine.h"
#include "HostFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kProgram = 0x8000;

// Stores HL = 0x9000, A = 1, ED FB; HL = 0xFFF0, A = 2, ED FB; A = 7, ED FB; then
// loops.
const Bytes kLevelLoader = {0x21, 0x00, 0x90, 0x3E, 0x01, 0xED, 0xFB, 0x21, 0xF0, 0xFF, 0x3E,
                            0x02, 0xED, 0xFB, 0x3E, 0x07, 0xED, 0xFB, 0x18, 0xFE};

// A version 3 Z80 file of a 48K with interrupts off, PC at the loader and every page
// stored as it is.
Bytes Z80File()
{
    Bytes file(86, 0);
    file[8] = 0x00; // SP 0xFF00
    file[9] = 0xFF;
    file[10] = 0x3F;
    file[29] = 1; // IM 1
    file[30] = 54;
    file[32] = static_cast<uint8_t>(kProgram);
    file[33] = static_cast<uint8_t>(kProgram >> 8);
    for (uint8_t page : {8, 4, 5}) {
        const size_t start = file.size();
        file.insert(file.end(), {0xFF, 0xFF, page});
        file.resize(start + 3 + 0x4000, 0);
        if (page == 4) std::copy(kLevelLoader.begin(), kLevelLoader.end(), file.begin() + start + 3);
    }
    return file;
}

void PutEntry(Bytes& file, uint16_t type, uint16_t level, uint32_t length)
{
    file.insert(file.end(), {static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8),
                             static_cast<uint8_t>(level), static_cast<uint8_t>(level >> 8)});
    for (int shift = 0; shift < 32; shift += 8) file.push_back(static_cast<uint8_t>(length >> shift));
}

struct Level {
    uint16_t number;
    Bytes block;
};

// Level 1: five 0xAA, 1, 2 and a block ending in ED ED 05, which stands for itself.
// Level 2: 32 bytes of 0x42. Level 3 decodes to more than 64 KB.
std::vector<Level> Levels()
{
    Bytes huge;
    for (int i = 0; i < 258; ++i) huge.insert(huge.end(), {0xED, 0xED, 0xFF, 0x00});
    return {{1, {0xED, 0xED, 0x05, 0xAA, 0x01, 0x02, 0xED, 0xED, 0x05}}, {2, {0xED, 0xED, 0x20, 0x42}}, {3, huge}};
}

// The Z80 file, the signature, an entry of type 3 (ignored), the levels' entries, the
// end entry and the blocks.
Bytes SltFile(const std::vector<Level>& levels)
{
    Bytes file = Z80File();
    file.insert(file.end(), {0x00, 0x00, 0x00, 'S', 'L', 'T'});
    PutEntry(file, 3, 9, 0);
    for (const Level& level : levels) PutEntry(file, 1, level.number, static_cast<uint32_t>(level.block.size()));
    PutEntry(file, 0, 0, 0);
    for (const Level& level : levels) file.insert(file.end(), level.block.begin(), level.block.end());
    return file;
}

class HostSLTTest : public lumo::test::HostFixture {
protected:
    LSError Load(Bytes bytes, const std::wstring& name)
    {
        auto source = std::make_shared<DataSource>();
        source->SetName(name);
        source->bytes = std::move(bytes);
        host->GetLoadMessages().Clear();
        return host->LoadSnapshot(source);
    }

    std::vector<std::string> Messages() const { return host->GetLoadMessages().Lines(); }
};

TEST_F(HostSLTTest, SignatureAndTableChecks)
{
    struct Case {
        const char* name;
        Bytes file;
        LSError status;
        std::string lastMessage;
    };
    Bytes otherSignature = Z80File();
    otherSignature.insert(otherSignature.end(), {0x00, 0x00, 0x00, 'S', 'L', 'X', 0x00});
    Bytes signatureAlone = Z80File();
    signatureAlone.insert(signatureAlone.end(), {0x00, 0x00, 0x00, 'S', 'L', 'T'});
    Bytes cutShort = SltFile(Levels());
    cutShort.pop_back();
    const Case cases[] = {
        {"a plain Z80 file", Z80File(), LS_INCOMPLETE_FILE, "Insufficient length for the SLT signature"},
        {"nothing after the signature", signatureAlone, LS_INCOMPLETE_FILE,
         "Insufficient length for the SLT signature"},
        {"another signature", otherSignature, LS_BAD_SNAPSHOT, "Missing SLT signature"},
        {"last block cut short", cutShort, LS_BAD_SNAPSHOT,
         "  Level #3 - length 1032 bytes - would go off the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.file, L"game.slt"), c.status);
        EXPECT_EQ(Messages().back(), c.lastMessage);
        // The machine the Z80 part made is reset after the failure.
        EXPECT_EQ(host->GetMachine()->GetZ80()->m_pc, 0);
    }
}

TEST_F(HostSLTTest, ProgramLoadsLevelsThroughTheTrap)
{
    ASSERT_EQ(Load(SltFile(Levels()), L"game.slt"), LS_OK);
    const std::vector<std::string> messages = Messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2], "  Ignoring SLT data type 3");
    EXPECT_EQ(messages.back(), "Snapshot includes 3 SLT data blocks");

    Machine& machine = *host->GetMachine();
    const uint8_t romStart = machine.ReadByte(0x0000);
    ASSERT_TRUE(machine.RunFrame());
    const Bytes level1 = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x01, 0x02, 0xED, 0xED, 0x05};
    for (size_t i = 0; i < level1.size(); ++i) EXPECT_EQ(machine.ReadByte(0x9000 + i), level1[i]) << i;
    EXPECT_EQ(machine.ReadByte(0x9000 + level1.size()), 0x00);
    // Level 2 wraps from the top of memory into the ROM, which keeps its bytes.
    EXPECT_EQ(machine.ReadByte(0xFFF0), 0x42);
    EXPECT_EQ(machine.ReadByte(0xFFFF), 0x42);
    EXPECT_EQ(machine.ReadByte(0x0000), romStart);
    // Level 7 is not in the file.
    const std::vector<UserMessage> userMessages = host->GetUserMessages();
    ASSERT_EQ(userMessages.size(), 1u);
    EXPECT_EQ(userMessages[0].text, "Unable to load SLT level #7");
    EXPECT_EQ(userMessages[0].kind, UserMessageKind::Error);
}

TEST_F(HostSLTTest, LevelsThatCannotBeLoaded)
{
    ASSERT_EQ(Load(SltFile(Levels()), L"game.slt"), LS_OK);
    SnapshotReader& reader = *host->GetPlaybackReader();
    Machine& machine = *host->GetMachine();
    machine.WriteByte(0xA000, 0x99);
    EXPECT_EQ(reader.LoadLevel(0xA000, 3), LS_BAD_SNAPSHOT);
    EXPECT_EQ(machine.ReadByte(0xA000), 0x99) << "memory is left alone";
    EXPECT_EQ(reader.LoadLevel(0xA000, 4), LS_NOT_FOUND);
}

TEST_F(HostSLTTest, TrapDoesNothingWithoutAnSltFile)
{
    ASSERT_EQ(Load(Z80File(), L"game.z80"), LS_OK);
    Machine& machine = *host->GetMachine();
    ASSERT_TRUE(machine.RunFrame());
    EXPECT_EQ(machine.ReadByte(0x9000), 0x00);
    EXPECT_TRUE(host->GetUserMessages().empty());
}

} // namespace
