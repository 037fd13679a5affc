// A Spectrum's BASIC services: listings of the program and variables its system
// variables describe and of the programs on a tape, tokenizing with the model's
// keywords, and assembled code written into memory or made into a tape with a loader.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SpeccyTestSupport.h"
#include "TestMachine.h"
#include "basictext/BasicListing.h"
#include "emulation/MachineFactory.h"
#include "emulation/MachineTapeImageWriter.h"
#include "emulation/Speccy.h"
#include "foundation/TextEncoding.h"
#include "support/BasicListingPrinters.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"
#include "support/SharedData.h"
#include "support/SettingsConfig.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<ListingLine>;
using Variables = std::vector<BasicVariable>;
using Regions = std::map<uint8_t, AssembledMemory>;
using lumo::test::FakeDeck;
using lumo::test::FakeHost;
using lumo::test::SpeccySettingsGuard;

// Places BASIC programs, tape blocks and assembled bytes by hand and checks what a Spectrum model
// makes of them. Listings are read from RAM through the PROG, VARS and E_LINE words, or from a
// fake deck's blocks; the same code byte can list as a keyword or a graphic, depending on the
// model. Assembled regions are either copied into memory or turned into tape items, which a
// recording writer keeps so that the loader can be listed back as text. The writer also returns
// chosen statuses, to show which failures keep the tape from being saved.
constexpr uint16_t kProg = 0x5C53, kVars = 0x5C4B, kELine = 0x5C59;
constexpr uint16_t kProgram = 0x5CCB;

class SpeccyBasicTest : public lumo::test::SettingsFixture {
protected:
    std::unique_ptr<Speccy> Make(MachineType type)
    {
        std::unique_ptr<Speccy> machine = ConstructModel<Speccy>(type, &m_host, lumo::test::ConfigFromSettings());
        machine->PowerOn();
        return machine;
    }
    // Stores the low byte first, the Z80's order: 0x5CCB becomes CB at the address and 5C after
    // it.
    static void PokeWord(Speccy& machine, uint16_t address, uint16_t value)
    {
        lumo::test::Poke(machine, address, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
    }
    // PROG, VARS and E_LINE around `program` and `variables` placed from kProgram on.
    static void PlaceBasic(Speccy& machine, const Bytes& program, const Bytes& variables)
    {
        // The variables follow the program directly and E_LINE points just past them. kPrint5 is
        // 13 bytes and kStringVariable 5, so VARS becomes 0x5CD8 and E_LINE 0x5CDD, with the 0x80
        // end marker at 0x5CDC. Without that marker the variables are refused.
        uint16_t address = kProgram;
        for (uint8_t byte : program) machine.WriteByte(address++, byte);
        const uint16_t vars = address;
        for (uint8_t byte : variables) machine.WriteByte(address++, byte);
        PokeWord(machine, kProg, kProgram);
        PokeWord(machine, kVars, vars);
        PokeWord(machine, kELine, address);
    }

    SpeccySettingsGuard m_guard;
    FakeHost m_host;
};

// PRINT 5 as line 10, with its hidden number.
const Bytes kPrint5 = {0, 10, 9, 0, 0xF5, '5', 0x0E, 0, 0, 5, 0, 0, 0x0D};
// b$ holding the code that is PLAY on the 128 and the graphic \U on the 48K.
const Bytes kStringVariable = {0x42, 1, 0, 164, 0x80};

TEST_F(SpeccyBasicTest, ProgramAndVariablesInMemory)
{
    auto machine = Make(MACHINE_ZXSPECTRUM48);
    PlaceBasic(*machine, kPrint5, kStringVariable);
    Lines lines;
    ASSERT_EQ(machine->DumpBASIC(lines), LS_OK);
    // The five-byte number after 0x0E is not listed, and the line number is padded to four places.
    EXPECT_EQ(lines, (Lines{{10, "  10 PRINT 5"}}));
    Variables entries;
    ASSERT_EQ(machine->DumpUserVariables(entries), LS_OK);
    // Code 164 is the twenty-first user graphic, counted from 144 for A, and so prints as the
    // graphic U here.
    EXPECT_EQ(entries, (Variables{{"b$", "\"\\U\""}}));

    // The 128 lists its variables with its own keywords, its program with the 48K's.
    auto plus2 = Make(MACHINE_ZXSPECTRUMPLUS2);
    PlaceBasic(*plus2, {0, 20, 2, 0, 164, 0x0D}, kStringVariable);
    lines.clear();
    ASSERT_EQ(plus2->DumpBASIC(lines), LS_OK);
    EXPECT_EQ(lines, (Lines{{20, "  20\\U"}}));
    entries.clear();
    ASSERT_EQ(plus2->DumpUserVariables(entries), LS_OK);
    EXPECT_EQ(entries, (Variables{{"b$", "\" PLAY \""}}));
}

TEST_F(SpeccyBasicTest, SystemVariablesThatDescribeNoProgram)
{
    struct Case {
        const char* name;
        uint16_t prog, vars, eLine;
        uint8_t beforeELine;
        LSError program, variables;
    };
    // The two listings check different things. An empty program has VARS equal to PROG, and empty
    // variables still need their end marker, so E_LINE is one above VARS. VARS below PROG fails
    // the program alone; E_LINE at VARS, or a missing marker, fails the variables alone.
    const std::vector<Case> cases = {
        {"empty program and variables", kProgram, kProgram, kProgram + 1, 0x80, LS_OK, LS_OK},
        {"VARS below the BASIC area", 0x5AFF, 0x5AFF, kProgram, 0x80, LS_BAD_PARAM, LS_BAD_PARAM},
        {"VARS below PROG", kProgram, kProgram - 1, kProgram + 1, 0x80, LS_BAD_PARAM, LS_OK},
        {"E_LINE at VARS", kProgram, kProgram + 1, kProgram + 1, 0x80, LS_OK, LS_BAD_PARAM},
        {"no end marker before E_LINE", kProgram, kProgram, kProgram + 1, 0x00, LS_OK, LS_BAD_PARAM},
    };
    for (const Case& c : cases) {
        auto machine = Make(MACHINE_ZXSPECTRUM48);
        PokeWord(*machine, kProg, c.prog);
        PokeWord(*machine, kVars, c.vars);
        PokeWord(*machine, kELine, c.eLine);
        machine->WriteByte(static_cast<uint16_t>(c.eLine - 1), c.beforeELine);
        Lines lines;
        Variables entries;
        EXPECT_EQ(machine->DumpBASIC(lines), c.program) << c.name;
        EXPECT_EQ(machine->DumpUserVariables(entries), c.variables) << c.name;
        // A refused listing must leave the output empty, just as a valid empty one does.
        EXPECT_TRUE(lines.empty() && entries.empty()) << c.name;
    }
}

// A program header for `length` bytes of program, and its data block.
Bytes ProgramHeader(uint16_t length, uint8_t type = 0)
{
    // Nineteen bytes in the standard header layout: flag 0, type, ten characters of name, three
    // words with the low byte first, and parity. The words are the data length, the autostart line
    // and the length without variables; the last equals the first because no variables follow the
    // program.
    Bytes header = {0x00, type, 'p', 'r', 'o', 'g', ' ', ' ', ' ', ' ', ' ', ' '};
    for (uint16_t word : {length, uint16_t{10}, length}) header.insert(header.end(), {uint8_t(word), uint8_t(word >> 8)});
    header.push_back(0);
    return header;
}
// Flag 0xFF, the program, and a last byte where parity belongs, which makes the block two bytes
// longer than the program. That byte is 0 instead of a computed parity, and the cases below still
// expect the program to be listed, so the listing must not depend on it.
Bytes DataBlock(const Bytes& program)
{
    Bytes block = {0xFF};
    block.insert(block.end(), program.begin(), program.end());
    block.push_back(0);
    return block;
}

TEST_F(SpeccyBasicTest, ProgramsOnTheTape)
{
    struct Case {
        const char* name;
        std::vector<Bytes> blocks;
        Lines lines;
    };
    const uint16_t length = static_cast<uint16_t>(kPrint5.size());
    // The block number shown is the header's position counted from 1: a header at index 1 gives 2,
    // even when empty blocks lie between header and data. The closing line is numbered 10 above
    // the last line listed, or 0 when there is none. A header asking for 13 + 3 = 16 bytes exceeds
    // even the whole 15-byte data block.
    const std::vector<Case> cases = {
        {"no blocks", {}, {{0, "--- END OF TAPE ---"}}},
        {"a single block", {ProgramHeader(length)}, {{0, "--- END OF TAPE ---"}}},
        {"a program", {ProgramHeader(length), DataBlock(kPrint5)},
         {{0, "--- TAPE BLOCK 1 ---"}, {10, "  10 PRINT 5"}, {20, "--- END OF TAPE ---"}}},
        {"a code header is passed over", {ProgramHeader(length, 3), DataBlock(kPrint5)}, {{0, "--- END OF TAPE ---"}}},
        {"data shorter than the header says", {ProgramHeader(length + 3), DataBlock(kPrint5)},
         {{0, "--- END OF TAPE ---"}}},
        {"data without its flag", {ProgramHeader(length), Bytes(20, 0)}, {{0, "--- END OF TAPE ---"}}},
        {"two programs after other blocks", {Bytes(40, 0xFF), ProgramHeader(length), DataBlock(kPrint5),
                                             ProgramHeader(length), DataBlock(kPrint5)},
         {{0, "--- TAPE BLOCK 2 ---"}, {10, "  10 PRINT 5"}, {20, "--- TAPE BLOCK 4 ---"}, {10, "  10 PRINT 5"},
          {20, "--- END OF TAPE ---"}}},
        // On a PZX tape the pilot pulses and a pause lie between header and data.
        {"blocks without bytes between header and data", {Bytes{}, ProgramHeader(length), Bytes{}, Bytes{},
                                                           DataBlock(kPrint5), Bytes{}},
         {{0, "--- TAPE BLOCK 2 ---"}, {10, "  10 PRINT 5"}, {20, "--- END OF TAPE ---"}}},
        {"a header with no data after it", {ProgramHeader(length), Bytes{}}, {{0, "--- END OF TAPE ---"}}},
    };
    auto machine = Make(MACHINE_ZXSPECTRUM128);
    for (const Case& c : cases) {
        FakeDeck deck;
        deck.m_blocks = c.blocks;
        Lines lines;
        // A tape with nothing to list is not an error, so the status is LS_OK in all these cases.
        EXPECT_EQ(machine->DumpBASICFromTape(deck, lines), LS_OK) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

TEST_F(SpeccyBasicTest, TokenisesWithTheModelsKeywords)
{
    auto spectrum48 = Make(MACHINE_ZXSPECTRUM48);
    auto spectrum128 = Make(MACHINE_ZXSPECTRUM128);
    Bytes codes;
    ASSERT_EQ(spectrum48->TokeniseBASIC("PLAY \"a\"", codes), LS_OK);
    // PLAY is not a 48K keyword, so its letters and the space stay as typed. The 128 turns both
    // into the one code 164.
    EXPECT_EQ(codes, (Bytes{'P', 'L', 'A', 'Y', ' ', '"', 'a', '"'}));
    ASSERT_EQ(spectrum128->TokeniseBASIC("PLAY \"a\"", codes), LS_OK);
    EXPECT_EQ(codes, (Bytes{164, '"', 'a', '"'}));
    std::string text;
    ASSERT_EQ(spectrum128->ExpandBASIC(Bytes{'p', 'l', 'a', 'y', ' ', '1'}, text), LS_OK);
    EXPECT_EQ(text, "PLAY 1");
}

// ---- Assembled code -------------------------------------------------------------------

AssembledMemory Region(int32_t base, const Bytes& bytes, int32_t lowest, int32_t highest)
{
    AssembledMemory region;
    region.bytes = bytes;
    region.baseAddress = base;
    // Both bounds are addresses, not offsets into the bytes, and both are inclusive: from base
    // 0x8000, the range 0x8001 to 0x8003 selects bytes[1] to bytes[3].
    region.lowestWritten = lowest;
    region.highestWritten = highest;
    return region;
}

TEST_F(SpeccyBasicTest, AssembledMemoryWrittenOrWhole)
{
    auto machine = Make(MACHINE_ZXSPECTRUM128);
    const Bytes code = {1, 2, 3, 4, 5, 6};
    // Only the written addresses: 0x8001 to 0x8003 of a region from 0x8000, and 0xC002
    // to 0xC003 of RAM page 1 (not paged in).
    const Regions written = {{0xFF, Region(0x8000, code, 0x8001, 0x8003)}, {1, Region(0xC000, code, 0xC002, 0xC003)}};
    machine->WriteByte(0x8000, 0xAA);
    ASSERT_EQ(machine->ApplyAssembledMemory(written, true), LS_OK);
    EXPECT_EQ(machine->ReadByte(0x8000), 0xAA);
    EXPECT_EQ((Bytes{machine->ReadByte(0x8001), machine->ReadByte(0x8003), machine->ReadByte(0x8004)}),
              (Bytes{2, 4, machine->ReadByte(0x8004)}));
    // Page 1 is read by offset, 0xC002 - 0xC000 = 2, because it is not in the address space;
    // code[2] is 3.
    const uint8_t* page1 = machine->GetRAMPagePointer(1);
    EXPECT_EQ((Bytes{page1[2], page1[3]}), (Bytes{3, 4}));

    // Whole images: the address space from 0, whose first 16 KB lie under the ROM, and
    // a RAM page from its start.
    Bytes space(0x4000 + 4, 0);
    space[0x4000] = 0x11;
    space[0x4003] = 0x44;
    // With the flag false the written range is ignored: page 3 claims the single address 0xC000
    // and still receives six bytes. Key 0xFF stands for the address space as it is paged, the
    // other keys for a RAM page.
    const Regions whole = {{0xFF, Region(0, space, 0, 0x4003)}, {3, Region(0xC000, code, 0xC000, 0xC000)}};
    ASSERT_EQ(machine->ApplyAssembledMemory(whole, false), LS_OK);
    EXPECT_EQ(machine->ReadByte(0x4000), 0x11);
    EXPECT_EQ(machine->ReadByte(0x4003), 0x44);
    EXPECT_EQ(Bytes(machine->GetRAMPagePointer(3), machine->GetRAMPagePointer(3) + 6), code);

    // A 48K has no RAM page 7 beyond its three banks; nothing is written for it.
    auto spectrum48 = Make(MACHINE_ZXSPECTRUM48);
    // A region for a page the model lacks is skipped and still reported as success.
    EXPECT_EQ(spectrum48->ApplyAssembledMemory({{7, Region(0xC000, code, 0xC000, 0xC005)}}, true), LS_OK);
}

// Records what the machine hands the writer, with the loader listed as text.
class RecordingWriter final : public MachineTapeImageWriter {
public:
    struct Item {
        std::string name;
        Bytes bytes;
        uint16_t parameter;
    };

    explicit RecordingWriter(std::wstring fileName = L"out.tap") : m_fileName(std::move(fileName)) {}

    const std::wstring& GetFileName() const override { return m_fileName; }
    // A .csw name makes the writer refuse its file type, which lets a test choose that failure by
    // name.
    LSError CheckFileType() const override { return m_fileName.ends_with(L".csw") ? LS_NOT_SUPPORTED : LS_OK; }
    void SetSourceFile(const std::wstring& name) override { m_source = name; }
    // The bytes are copied because the caller's buffer may be gone when the test inspects them.
    // The item is recorded even when a failure status is returned.
    LSError AddProgram(ByteSpan bytes, const std::string& name, uint16_t line) override
    {
        m_program = {name, Bytes(bytes.data, bytes.data + bytes.size), line};
        return m_itemStatus;
    }
    LSError AddCode(ByteSpan bytes, const std::string& name, uint16_t address) override
    {
        m_code.push_back({name, Bytes(bytes.data, bytes.data + bytes.size), address});
        return m_itemStatus;
    }
    LSError Save() override
    {
        ++m_saves;
        return m_saveStatus;
    }

    // The loader's lines as the lister shows them, without their numbers.
    std::vector<std::string> LoaderLines() const
    {
        Lines lines;
        ListBasicProgram(ByteSpan(m_program.bytes), SpectrumCharMap48(), 0x0E, lines);
        std::vector<std::string> texts;
        // Drops the four-character line number, so "  10 CLEAR 32767" leaves " CLEAR 32767" with
        // its leading space.
        for (const ListingLine& line : lines) texts.push_back(line.text.substr(4));
        return texts;
    }
    std::vector<std::string> CodeNames() const
    {
        std::vector<std::string> names;
        for (const Item& item : m_code) names.push_back(item.name + "@" + std::to_string(item.parameter));
        return names;
    }

    std::wstring m_fileName;
    std::wstring m_source;
    Item m_program;
    std::vector<Item> m_code;
    int m_saves = 0;
    LSError m_itemStatus = LS_OK;
    LSError m_saveStatus = LS_OK;
};

const std::string kTitle[] = {" PRINT \"Tape created by Lumoscrive\"", " PRINT \"v2.0.3 [4230143c85]\"", " PRINT "};

TEST_F(SpeccyBasicTest, TapeOfCodeAndItsLoader)
{
    struct Case {
        const char* name;
        Regions regions;
        std::optional<uint16_t> run;
        std::vector<std::string> loader; // after the title lines
        std::vector<std::string> code;
        std::string clear;
    };
    const Bytes code = {0xC9, 0, 0};
    // The loader's IF line has keywords enough to pass for machine code in a listing.
    GetSettings().GenShowBasicLinesContainingCode = false;
    // CLEAR goes one below the lowest address loaded: code at 0x6000 = 24576 gives 24575. A RAM
    // page adds the routine at 26000, which pulls CLEAR down to 25999 although the code starts at
    // 32768. Nothing lies below address 0, so that case keeps 32767. The file count includes the
    // routine, and page blocks are loaded before main memory. A region marked kNothingWritten
    // gives neither a code block nor a LOAD line.
    const std::vector<Case> cases = {
        {"code at 32768", {{0xFF, Region(0x8000, code, 0x8000, 0x8002)}}, std::nullopt,
         {" PRINT \"Loading 1 files...\"", " LOAD \"main mem\"CODE "}, {"main mem@32768"}, " CLEAR 32767"},
        {"code at 24576 clears below it", {{0xFF, Region(0x6000, code, 0x6000, 0x6000)}}, 24576,
         {" PRINT \"Loading 1 files...\"", " LOAD \"main mem\"CODE ", " PRINT USR 24576"}, {"main mem@24576"},
         " CLEAR 24575"},
        {"a RAM page brings the 128K routine",
         {{1, Region(0xC000, code, 0xC000, 0xC002)}, {0xFF, Region(0x8000, code, 0x8000, 0x8002)}}, 32768,
         {" PRINT \"Loading 3 files...\"", " LOAD \"128k_supp\"CODE ",
          " IF NOT USR 26001 THEN PRINT FLASH 1;\"128K Machine Required\": STOP ",
          " POKE 26000,1: RANDOMIZE USR 26003", " LOAD \"page 1\"CODE ", " LOAD \"main mem\"CODE ", " PRINT USR 32768"},
         {"128k_supp@26000", "page 1@49152", "main mem@32768"}, " CLEAR 25999"},
        {"a region that wrote nothing is left out",
         {{0, Region(0xC000, code, AssembledMemory::kNothingWritten, 0)}, {0xFF, Region(0x8000, code, 0x8000, 0x8000)}},
         std::nullopt, {" PRINT \"Loading 1 files...\"", " LOAD \"main mem\"CODE "}, {"main mem@32768"},
         " CLEAR 32767"},
        {"code at 0 leaves CLEAR alone", {{0xFF, Region(0, code, 0, 2)}}, std::nullopt,
         {" PRINT \"Loading 1 files...\"", " LOAD \"main mem\"CODE "}, {"main mem@0"}, " CLEAR 32767"},
    };
    auto machine = Make(MACHINE_ZXSPECTRUM48);
    for (const Case& c : cases) {
        RecordingWriter writer;
        ASSERT_EQ(machine->GenerateTapeImage(c.regions, {L"C:\\src/demo.asm", L"", c.run}, writer), LS_OK) << c.name;
        std::vector<std::string> loader = {c.clear, kTitle[0], kTitle[1], kTitle[2]};
        loader.insert(loader.end(), c.loader.begin(), c.loader.end());
        EXPECT_EQ(writer.LoaderLines(), loader) << c.name;
        EXPECT_EQ(writer.CodeNames(), c.code) << c.name;
        // The path mixes both separators, and its last component alone names the program and the
        // source.
        EXPECT_EQ(writer.m_program.name, "demo.asm");
        EXPECT_EQ(writer.m_program.parameter, 10);
        EXPECT_EQ(writer.m_source, L"demo.asm");
        EXPECT_EQ(writer.m_saves, 1);
    }
}

TEST_F(SpeccyBasicTest, LoadingScreens)
{
    lumo::test::TempFolder folder;
    struct Case {
        const char* name;
        size_t size; // 0: no file
        bool loaded;
        const char* warning;
    };
    // 6912 bytes is a full screen, 6144 of pixels and 768 of attributes. The warnings are compared
    // as prefixes, so the one for a missing file can stop before the part that varies.
    const std::vector<Case> cases = {
        {"a screen", 6912, true, nullptr},
        {"a longer file is cut", 7000, true,
         "[SPEC] Warning! Loading screen image is larger than expected at 7000 bytes. It will be truncated to 6912 "
         "bytes for the tape image."},
        {"a shorter file is left out", 6000, false,
         "[SPEC] Warning! Loading screen image is smaller than expected at 6000 bytes. It will not be added to the "
         "tape image."},
        {"a missing file is left out", 0, false, "[SPEC] Warning! Unable to load loading screen image "},
    };
    auto machine = Make(MACHINE_ZXSPECTRUM48);
    const Regions regions = {{0xFF, Region(0x8000, {0xC9}, 0x8000, 0x8000)}};
    for (const Case& c : cases) {
        const std::filesystem::path screen = folder / (std::to_string(c.size) + ".scr");
        // The size also names the file, so the cases do not share one. The temporary stream closes
        // at the end of the statement, which puts the bytes on disk before the machine reads them.
        if (c.size != 0) std::ofstream(screen, std::ios::binary) << std::string(c.size, '\x55');
        lumo::test::LogCapture log;
        RecordingWriter writer;
        ASSERT_EQ(machine->GenerateTapeImage(regions, {L"demo.asm", utils::Utf8ToWide(screen.string()), {}}, writer),
                  LS_OK);
        // An unusable screen does not stop the tape: the status is still LS_OK and the code is
        // stored without it. A usable one comes first, at 16384, the start of screen memory.
        const std::vector<std::string> expected =
            c.loaded ? std::vector<std::string>{"loadingscr@16384", "main mem@32768"}
                     : std::vector<std::string>{"main mem@32768"};
        EXPECT_EQ(writer.CodeNames(), expected) << c.name;
        if (c.loaded) {
            EXPECT_EQ(writer.m_code[0].bytes, Bytes(6912, 0x55)) << c.name;
            // Index 5 follows CLEAR, three title lines and the file count.
            EXPECT_EQ(writer.LoaderLines()[5], " LOAD \"loadingscr\"SCREEN$ ") << c.name;
        }
        const std::vector<std::string> lines = log.Texts();
        if (c.warning == nullptr) {
            EXPECT_TRUE(lines.empty()) << c.name;
        } else {
            ASSERT_EQ(lines.size(), 1u) << c.name;
            // With position 0, rfind can match at the start alone, so this is a prefix test.
            EXPECT_EQ(lines[0].rfind(c.warning, 0), 0u) << lines[0];
        }
    }
}

TEST_F(SpeccyBasicTest, TapeStatuses)
{
    auto machine = Make(MACHINE_ZXSPECTRUM48);
    const Regions code = {{0xFF, Region(0x8000, {0xC9}, 0x8000, 0x8000)}};
    const Regions nothingWritten = {{0xFF, Region(0x8000, {0xC9}, AssembledMemory::kNothingWritten, 0)}};

    RecordingWriter writer;
    // No regions and regions with nothing written are refused alike, before the writer is asked to
    // save.
    EXPECT_EQ(machine->GenerateTapeImage({}, {}, writer), LS_BAD_PARAM);
    EXPECT_EQ(machine->GenerateTapeImage(nothingWritten, {}, writer), LS_BAD_PARAM);
    EXPECT_EQ(writer.m_saves, 0);

    RecordingWriter csw(L"out.csw");
    EXPECT_EQ(machine->GenerateTapeImage(code, {}, csw), LS_NOT_SUPPORTED);
    EXPECT_EQ(csw.m_saves, 0);

    // An item the writer refuses keeps the tape from being saved.
    RecordingWriter refusing;
    refusing.m_itemStatus = LS_BAD_PARAM;
    EXPECT_EQ(machine->GenerateTapeImage(code, {}, refusing), LS_BAD_PARAM);
    EXPECT_EQ(refusing.m_saves, 0);

    RecordingWriter failing(L"failed.tap");
    failing.m_saveStatus = LS_ERROR_SAVING_FILE;
    // Here the items are accepted, and the failure of Save itself becomes the result.
    EXPECT_EQ(machine->GenerateTapeImage(code, {}, failing), LS_ERROR_SAVING_FILE);

    // Other models make no tapes.
    FakeHost host;
    auto zx81 = ConstructMachine(MACHINE_ZX81, &host, lumo::test::ConfigFromSettings());
    // This writer accepts its file type and items, so the refusal comes from the model.
    EXPECT_EQ(zx81->GenerateTapeImage(code, {}, writer), LS_NOT_SUPPORTED);
}

} // namespace
