// POK trainer files: the lines the parser takes and the report and trainers each file
// gives, the bytes a poke finds in memory by bank, the host's loading with its report
// lines, the trainers forgotten with the machine, and trainers applied to and removed
// from a running 128.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "emulation/Machine.h"
#include "foundation/PagedAddress.h"
#include "foundation/TextEncoding.h"
#include "foundation/ZipFixture.h"
#include "host/SGDPokeManager.h"
#include "support/LogCapture.h"
#include "support/TestNames.h"
#include "HostFixture.h"
#include "HostTestFiles.h"

namespace {

using lumo::test::LogCapture;

// The range constructor uses the string's own length, so a NUL inside the text would be copied
// like any other byte.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// What a test expects of one trainer.
struct Expected {
    std::string name;
    bool valid;
    // Empty for each valid trainer in the cases below; otherwise the first problem the parser met
    // in that trainer.
    std::string error;
    size_t pokes;

    // Lets EXPECT_EQ compare whole vectors, so a difference in any field, in the order or in the
    // number of trainers fails the test.
    bool operator==(const Expected&) const = default;
};

// Reduces each trainer to its name, validity, error and number of pokes, keeping file order. The
// addresses and values of the pokes are not compared here; the memory tests further down cover
// those.
std::vector<Expected> Summary(const std::vector<Trainer>& trainers)
{
    std::vector<Expected> summary;
    for (const Trainer& t : trainers) summary.push_back({t.name, t.valid, t.error, t.pokes.size()});
    return summary;
}

// One file text with all that parsing it must give. `report` is compared as a whole, so line
// breaks and the blanks before a quoted line count.
struct ParseCase {
    const char* name;
    std::string file;
    LSError status;
    std::string report;
    std::vector<Expected> trainers;
};

// Sits in the same namespace as Expected so that gtest finds it and prints readable fields when a
// comparison fails.
std::ostream& operator<<(std::ostream& out, const Expected& e)
{
    return out << '{' << e.name << ", " << e.valid << ", " << e.error << ", " << e.pokes << '}';
}

const std::string kLives = "NInfinite lives\nM 8 35899 0 53\nZ 8 35900 0 201\n";
const Expected kLivesTrainer{"Infinite lives", true, "", 2};
const std::string kMissingY = "Missing 'Y' file end marker\n";

// The status is LS_OK exactly when at least one expected trainer is valid. A wrong number of
// fields ends the parse at once, which is why the missing-Y line follows even where the file has a
// Y; single blanks separate, so "M  8 35899 0 53" splits into M, an empty field and four numbers,
// six in all. A bad number only spoils its trainer: that poke is left out of the count and reading
// goes on. The table copies kLives, kLivesTrainer and kMissingY while it is initialised, so it
// must stay below them.
const ParseCase kParseCases[] = {
    {"one trainer", kLives + "Y\n", LS_OK, "", {kLivesTrainer}},
    {"no Y line", kLives, LS_OK, kMissingY, {kLivesTrainer}},
    {"CR LF and CR lines", "NA\r\nM 8 1 2 3\rZ 8 1 2 3\r\nY\r\n", LS_OK, "", {{"A", true, "", 2}}},
    {"LF then CR is an empty line", "NA\n\rZ 8 1 2 3\nY", LS_OK, "Empty line #2\n", {{"A", true, "", 1}}},
    {"tabs separate, names are trimmed", "N \t Lives \t\nZ\t8\t1\t2\t3\nY", LS_OK, "", {{"Lives", true, "", 1}}},
    {"signs, spaces and text after the digits", "NA\nZ +8 \v16384 7x 0\nY", LS_OK, "", {{"A", true, "", 1}}},
    {"two blanks make six fields", "NA\nM  8 35899 0 53\nZ 8 1 2 3\nY", LS_BAD_SNAPSHOT,
     "Expected 5 parameters on line #2, but got 6:\n  M  8 35899 0 53\n" + kMissingY, {}},
    {"a blank at the end makes six fields", kLives + "NB\nZ 8 1 2 3 \nY", LS_OK,
     "Expected 5 parameters on line #5, but got 6:\n  Z 8 1 2 3 \n" + kMissingY, {kLivesTrainer}},
    {"four fields", "NA\nZ 8 1 2\nY", LS_BAD_SNAPSHOT,
     "Expected 5 parameters on line #2, but got 4:\n  Z 8 1 2\n" + kMissingY, {}},
    {"two user values", "NA\nM 8 30000 256 0\nZ 8 30001 256 0\nY", LS_BAD_SNAPSHOT, "",
     {{"A", false, "Multiple user values in m_trainer", 2}}},
    {"one user value", "NA\nM 8 30000 256 0\nZ 8 30001 9 0\nY", LS_OK, "", {{"A", true, "", 2}}},
    {"a bank of x, and the parse goes on", "NA\nZ x 1 2 3\nNB\nZ 8 1 2 3\nY", LS_OK,
     "Invalid value on line #2\n  Z x 1 2 3\n", {{"A", false, "Contains an invalid value", 0}, {"B", true, "", 1}}},
    {"a number past 32 bits", "NA\nZ 8 99999999999 0 0\nY", LS_BAD_SNAPSHOT,
     "Invalid value on line #2\n  Z 8 99999999999 0 0\n", {{"A", false, "Contains an invalid value", 0}}},
    {"a lone sign", "NA\nZ 8 1 - 0\nY", LS_BAD_SNAPSHOT, "Invalid value on line #2\n  Z 8 1 - 0\n",
     {{"A", false, "Contains an invalid value", 0}}},
    {"address -1", "NA\nZ 8 -1 0 0\nY", LS_BAD_SNAPSHOT, "Value out of range on line #2\nZ 8 -1 0 0\n",
     {{"A", false, "Value out of range", 0}}},
    {"bank 16", "NA\nZ 16 1 0 0\nY", LS_BAD_SNAPSHOT, "Value out of range on line #2\nZ 16 1 0 0\n",
     {{"A", false, "Value out of range", 0}}},
    {"value 257, first problem kept", "NA\nM 8 1 257 0\nZ 8 1 0 256\nY", LS_BAD_SNAPSHOT,
     "Value out of range on line #2\nM 8 1 257 0\nValue out of range on line #3\nZ 8 1 0 256\n",
     {{"A", false, "Value out of range", 0}}},
    {"lines after Y are not read", kLives + "Y\nNB\nZ 8 1 2 3\n", LS_OK, "", {kLivesTrainer}},
    {"text before the first N", "; cheats\n" + kLives + "Y", LS_OK, "Unrecognised code ';' at line #1:\n\"; cheats\"\n",
     {kLivesTrainer}},
    {"a lone N", "N\nY", LS_BAD_SNAPSHOT, "Line #1 is too short\nUnrecognised code 'N' at line #1:\n\"N\"\n", {}},
    {"lower case is no code", "nA\nY", LS_BAD_SNAPSHOT, "Unrecognised code 'n' at line #1:\n\"nA\"\n", {}},
    {"nested N", kLives + "NB\nNC\nY", LS_OK, "Nested m_trainer at line #5\n" + kMissingY, {kLivesTrainer}},
    {"a poke outside a trainer", "M 8 1 2 3\nY", LS_BAD_SNAPSHOT,
     "Got a poke line outside of a N-Z set at line #1\n" + kMissingY, {}},
    {"Y inside a trainer", kLives + "NB\nM 8 1 2 3\nY", LS_OK, "Missing m_trainer endmarker 'Z' at line #6\n",
     {kLivesTrainer}},
    {"an empty file", "", LS_BAD_SNAPSHOT, kMissingY, {}},
    {"Y first", "Y\n" + kLives, LS_BAD_SNAPSHOT, "", {}},
};

// Gives each test a host with a 128 already running in it. The parser needs a machine, because it
// reads the current byte behind every poke, and the 128 has the RAM pages that the bank numbers
// select.
class PokTrainerTest : public lumo::test::HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so without
        // this check the next line could use a host that was never made.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NE(host->SwitchToMachine(MACHINE_ZXSPECTRUM128), nullptr);
    }

    SGDPokeManager& Trainers() { return host->GetTrainers(); }
};

// The parameter is added in a subclass so that the TEST_F tests can go on using PokTrainerTest
// without one.
class PokParseTest : public PokTrainerTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(PokParseTest, ReportAndTrainers)
{
    const ParseCase& c = GetParam();
    Trainers().Clear();
    EXPECT_EQ(Trainers().ParsePOKFile(Bytes(c.file)), c.status);
    EXPECT_EQ(Trainers().GetReport(), c.report);
    EXPECT_EQ(Summary(Trainers().GetTrainers()), c.trainers);
}

// gtest allows only letters, digits and underscores in these names, and they must differ, so the
// readable case names go through TestName first.
INSTANTIATE_TEST_SUITE_P(Files, PokParseTest, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return lumo::test::TestName(info.param.name); });

TEST_F(PokTrainerTest, APokeReadsItsBankOrTheMappedMemory)
{
    // Puts different bytes at the same address, 0x11 in page 1 and 0x22 in the mapped page 0, so
    // the byte a poke finds tells which memory it read. 49168 in the file is 0xC010. Bank 1 must
    // find 0x11; bank 9 must find 0x22 although its low three bits are also 1, and must be kept as
    // 9.
    Machine& machine = *host->GetMachine();
    PagedAddress page1{0xC010, 1, PagedAddress::kNoPage};
    machine.WritePagedByte(page1, 0x11);
    machine.WriteByte(0xC010, 0x22); // page 0 is mapped at 0xC000
    ASSERT_EQ(Trainers().ParsePOKFile(Bytes("NA\nM 1 49168 256 0\nZ 9 49168 5 0\nY")), LS_OK);
    const std::vector<TrainerPoke>& pokes = Trainers().GetTrainers().at(0).pokes;
    EXPECT_EQ(pokes[0].current, 0x11);
    EXPECT_EQ(pokes[0].value, 0x11) << "a user value starts as the byte in memory";
    EXPECT_TRUE(pokes[0].userValue);
    EXPECT_EQ(pokes[1].current, 0x22);
    EXPECT_EQ(pokes[1].value, 5);
    EXPECT_EQ(pokes[1].bank, 9);
}

TEST_F(PokTrainerTest, WithoutAMachineNothingIsRead)
{
    // Takes away the machine that SetUp made. The file parsed next is well formed apart from its
    // missing Y, so the status can only come from the absent machine.
    host->ReplaceMachine(nullptr);
    EXPECT_EQ(Trainers().ParsePOKFile(Bytes(kLives)), LS_HARDWARE_NOT_PRESENT);
    EXPECT_TRUE(Trainers().GetTrainers().empty());
    // The refused parse left no trainers, so even index 0 is outside the list.
    EXPECT_EQ(Trainers().ApplyTrainer(0, std::nullopt), LS_BAD_PARAM);
}

TEST_F(PokTrainerTest, TheHostLoadsReportsAndLogsAFile)
{
    // One good trainer, then one whose only poke has an address out of range, and no Y. The file
    // still loads with LS_OK because the first trainer is valid, and the report has both a value
    // problem and the missing end marker.
    const std::wstring path = WriteFile("game.pok", Bytes(kLives + "NBroken\nZ 8 -1 0 0\n"));
    // Must exist before the load, or the lines logged by it would not be captured.
    LogCapture log;
    ASSERT_EQ(host->LoadFile(path, true), LS_OK);
    const std::string name = utils::WideToUtf8(path);
    const std::string report = "Value out of range on line #5\nZ 8 -1 0 0\n" + kMissingY;
    // The report is a single entry that contains several line breaks, including its last one. The
    // byte counts are the pokes kept, so "Broken" shows 0: its one poke was rejected.
    const std::vector<std::string> lines = {"Loading " + name, report, "  Trainer #1: Infinite lives (2 bytes)",
                                            "  Trainer #2: Broken (0 bytes)"};
    EXPECT_EQ(host->GetLoadMessages().Lines(), lines);
    std::vector<std::string> logged;
    for (const std::string& line : lines) logged.push_back("[HOST] " + line);
    const std::vector<std::string> texts = log.Texts();
    // The log may go on after these four lines, so only its beginning is compared. This check must
    // be fatal, since the copy below reads four entries.
    ASSERT_GE(texts.size(), logged.size());
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 4), logged);
    EXPECT_EQ(GetSettings().Recent(RecentListId::Poke).Entries().front(), path);
    EXPECT_EQ(events.list.back(), std::make_pair(int{kEventFileLoaded}, int{LS_OK}));
}

TEST_F(PokTrainerTest, ATrainerInsideAZipAndFilesThatCannotBeRead)
{
    // The trainer file is the second entry, so loading must get past the text file before it.
    ASSERT_TRUE(lumo::test::WriteZip(folder / "cheats.zip", {{"readme.txt", "hi"}, {"game.pok", kLives + "Y"}}));
    EXPECT_EQ(host->LoadFile(Path("cheats.zip"), false), LS_OK);
    EXPECT_EQ(Summary(Trainers().GetTrainers()), std::vector<Expected>{kLivesTrainer});

    // The trainers from the zip are still loaded at this point, so the empty list afterwards shows
    // that a failed load drops the earlier ones too.
    EXPECT_EQ(host->LoadFile(Path("missing.pok"), false), LS_ERROR_OPENING_FILE);
    EXPECT_TRUE(Trainers().GetTrainers().empty());
}

TEST_F(PokTrainerTest, ANewMachineOrASnapshotForgetsTheTrainers)
{
    ASSERT_EQ(host->LoadFile(WriteFile("a.pok", Bytes(kLives + "Y")), false), LS_OK);
    host->SwitchToMachine(MACHINE_ZXSPECTRUM48);
    EXPECT_TRUE(Trainers().GetTrainers().empty());

    // The switch above emptied the list, so the trainers are loaded again; otherwise the snapshot
    // half would pass without testing anything.
    ASSERT_EQ(host->LoadFile(WriteFile("a.pok", Bytes(kLives + "Y")), false), LS_OK);
    ASSERT_EQ(host->LoadFile(WriteFile("a.sna", lumo::test::Sna48K(0x8000)), false), LS_OK);
    EXPECT_TRUE(Trainers().GetTrainers().empty());
}

// A 128 SNA file with page 0 at 0xC000 and every RAM page filled with its own pattern.
std::vector<uint8_t> Sna128()
{
    constexpr size_t kHeader = 27;
    constexpr size_t kPage = 0x4000;
    // The pattern tells pages apart: at the same offset two pages differ by a multiple of 37,
    // which is never 0 modulo 256 for the eight pages. Page 1 at offset 10 holds 37 + 70 = 107,
    // for example, so a poke that lands in the wrong page shows up.
    const auto fill = [](int page, size_t offset) { return static_cast<uint8_t>(page * 37 + offset * 7); };
    std::vector<uint8_t> file(kHeader, 0);
    file[23] = 0x00; // SP = 0x8000
    file[24] = 0x80;
    const auto append = [&](int page) {
        for (size_t i = 0; i < kPage; ++i) file.push_back(fill(page, i));
    };
    // The format begins with the pages seen at 0x4000, 0x8000 and 0xC000, in that order. The
    // remaining pages follow the four extra bytes in rising order, without repeating page 0.
    for (int page : {5, 2, 0}) append(page);
    for (uint8_t byte : {0x00, 0x80, 0x10, 0x00}) file.push_back(byte); // PC 0x8000, ROM 1, page 0, no TR-DOS
    for (int page : {1, 3, 4, 6, 7}) append(page);
    return file;
}

using Pages = std::array<std::vector<uint8_t>, 8>;

Pages ReadPages(Machine& machine)
{
    Pages pages;
    for (uint8_t page = 0; page < 8; ++page) {
        for (uint32_t offset = 0; offset < 0x4000; ++offset) {
            // The page is named explicitly, so all eight can be read without changing what is
            // mapped at 0xC000. The highest address is 0xC000 + 0x3FFF = 0xFFFF, which still fits
            // 16 bits.
            PagedAddress at{static_cast<uint16_t>(0xC000 + offset), page, PagedAddress::kNoPage};
            pages[page].push_back(machine.ReadPagedByte(at));
        }
    }
    return pages;
}

// (page, offset) -> byte of every difference between two readings.
std::map<std::pair<int, uint32_t>, uint8_t> Differences(const Pages& before, const Pages& after)
{
    // A write that stores the value already there leaves no entry, so the pokes tested below use
    // values that differ from the page pattern.
    std::map<std::pair<int, uint32_t>, uint8_t> changed;
    for (int page = 0; page < 8; ++page) {
        for (uint32_t offset = 0; offset < 0x4000; ++offset) {
            if (before[page][offset] != after[page][offset]) changed[{page, offset}] = after[page][offset];
        }
    }
    return changed;
}

TEST_F(PokTrainerTest, TrainersChangeExactlyTheirBytesOfA128)
{
    ASSERT_EQ(host->LoadFile(WriteFile("game.sna", Sna128()), false), LS_OK);
    Machine& machine = *host->GetMachine();
    ASSERT_EQ(machine.GetMachineType(), MACHINE_ZXSPECTRUM128);
    const Pages original = ReadPages(machine);
    // Restoring values are the file's own bytes, so that removing gives the file back.
    const auto byte = [&](int page, uint32_t offset) { return std::to_string(original[page][offset]); };
    // At 0xC000 and above, the offset in a page is the address minus 49152: 49162 gives 10, 65535
    // gives 0x3FFF and 50000 gives 848. Bank 8 goes by the current mapping, so 32768 is offset 0
    // of page 2 and 49152 offset 0 of page 0. The value 256 leaves the byte to the user.
    const std::string pok = "NLives in page 1 and page 6\n"
                            "M 1 49162 0 " + byte(1, 10) + "\n"
                            "Z 6 65535 201 " + byte(6, 0x3FFF) + "\n"
                            "NEnergy where mapped\n"
                            "M 8 32768 42 " + byte(2, 0) + "\n"  // page 2 at 0x8000
                            "Z 8 49152 43 " + byte(0, 0) + "\n"  // page 0 at 0xC000
                            "NLevel, chosen by the user\n"
                            "Z 3 50000 256 " + byte(3, 50000 - 0xC000) + "\n"
                            "Y\n";
    ASSERT_EQ(host->LoadFile(WriteFile("game.pok", Bytes(pok)), false), LS_OK);
    ASSERT_EQ(Trainers().GetTrainers().size(), 3u);

    struct Step {
        const char* name;
        size_t trainer;
        std::optional<uint8_t> userValue;
        // The complete set of bytes the step may change, as (page, offset) and new value; one
        // write more or less fails the comparison.
        std::map<std::pair<int, uint32_t>, uint8_t> changed;
    };
    const Step steps[] = {
        {"pages named", 0, std::nullopt, {{{1, 10}, 0}, {{6, 0x3FFF}, 201}}},
        {"the current map", 1, std::nullopt, {{{2, 0}, 42}, {{0, 0}, 43}}},
        {"a user value", 2, 77, {{{3, 50000 - 0xC000}, 77}}},
    };
    // Trainers stay applied from step to step, so each one is compared with a reading taken just
    // before it and not with the original memory.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const Pages before = ReadPages(machine);
        ASSERT_EQ(Trainers().ApplyTrainer(step.trainer, step.userValue), LS_OK);
        EXPECT_EQ(Differences(before, ReadPages(machine)), step.changed);
    }
    // Removing writes the last number of each poke line, here the byte found before any trainer
    // was applied, so all pages must match the first reading again.
    for (size_t trainer = 0; trainer < 3; ++trainer) EXPECT_EQ(Trainers().RemoveTrainer(trainer), LS_OK);
    EXPECT_TRUE(Differences(original, ReadPages(machine)).empty());

    // Removed trainers stay in the list: index 2 is still found and is refused only for want of a
    // value, while index 3 is one past the end. Neither call may write before it refuses.
    EXPECT_EQ(Trainers().ApplyTrainer(2, std::nullopt), LS_BAD_PARAM) << "the user's value is missing";
    EXPECT_EQ(Trainers().ApplyTrainer(3, std::nullopt), LS_BAD_PARAM);
    EXPECT_TRUE(Differences(original, ReadPages(machine)).empty());
}

TEST_F(PokTrainerTest, AnInvalidTrainerIsNeverWritten)
{
    // Trainer A has two user values and is invalid; B is there so that the parse as a whole
    // returns LS_OK.
    ASSERT_EQ(Trainers().ParsePOKFile(Bytes("NA\nM 8 30000 256 0\nZ 8 30001 256 0\nNB\nZ 8 30002 1 0\nY")), LS_OK);
    const uint8_t before = host->GetMachine()->ReadByte(30000);
    // A user value is supplied, so the refusal comes from the trainer being invalid and not from a
    // missing value.
    EXPECT_EQ(Trainers().ApplyTrainer(0, 9), LS_BAD_PARAM);
    EXPECT_EQ(host->GetMachine()->ReadByte(30000), before);
}

} // namespace
