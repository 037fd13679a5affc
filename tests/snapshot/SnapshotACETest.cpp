// The ACE snapshot: the run-length code both ways, the RAM top rules, decoding faults
// that keep what was decoded, the writer's files read back into the same machine, and
// a Forth word typed into the real ROM that still runs after a save and a load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulation/Jupiter.h"
#include "foundation/Settings.h"
#include "snapshot/SnapshotACE.h"
#include "snapshot/SnapshotWriterACE.h"
#include "support/LogCapture.h"
#include "SnapshotFormatTest.h"

namespace {

using lumo::test::SnapshotTestHost;
using Bytes = std::vector<uint8_t>;

// Returns the run-length code of `image`, end marker included. A failed compression is recorded as
// a test failure but does not stop the caller, since a function that returns a value can only use
// EXPECT.
Bytes Coded(const Bytes& image)
{
    Bytes out;
    EXPECT_TRUE(SnapshotWriterACE::CompressImage(image, out));
    return out;
}

// An image from 0x2000 to `end` (exclusive), bytes 0x11 with a stretch of bytes that
// do not repeat in the user RAM, registers 0 and the RAM top field.
Bytes Image(uint32_t end, uint16_t ramTopField)
{
    // Index 0 stands for address 0x2000, so an end of 0x4000 gives 0x2000 bytes. `end` must lie
    // far enough up to take in the register fields and the stretch at index 0x1000, which are
    // written without a bounds check.
    Bytes image(end - ace::kImageStart, 0x11);
    // The values 0 to 199 stay below 0xED, so none of them needs the escape code.
    for (uint32_t i = 0; i < 200; ++i) image[0x1000 + i] = static_cast<uint8_t>(i);
    std::fill_n(image.begin() + (ace::kRegisterFields - ace::kImageStart), ace::kRegisterFieldsSize, 0);
    // The field is stored low byte first: 0x5000 becomes 00 50.
    image[ace::kRamTopField - ace::kImageStart] = static_cast<uint8_t>(ramTopField);
    image[ace::kRamTopField - ace::kImageStart + 1] = static_cast<uint8_t>(ramTopField >> 8);
    return image;
}

// Fixes the file type of the shared fixture to ACE; the host and the save status are still those
// of the base.
class SnapshotACETest : public lumo::test::SnapshotFormatTest {
protected:
    LSError Load(SnapshotTestHost& into, const Bytes& bytes)
    {
        // The base name is needed here, because this Load hides the overload with the type
        // parameter.
        return SnapshotFormatTest::Load(into, FILETYPE_ACE, bytes);
    }
    Bytes Save() { return SnapshotFormatTest::Save(FILETYPE_ACE); }
    // Looks the machine up at each call, since a load can put another one into the host. A machine
    // of another kind makes the cast throw, which fails the test.
    Jupiter& jupiter() { return dynamic_cast<Jupiter&>(*host.GetMachine()); }
};

TEST(ACECodeTest, RunsAndEscapeBytes)
{
    struct Case {
        const char* name;
        Bytes image;
        Bytes code; // without the end marker
    };
    Bytes zeros241(241, 0);
    // A code is ED, count, byte. Runs of three or more are coded, while an ED is coded even when
    // single, as a plain one would read as the start of a code. A count goes no higher than 0xF0
    // here, so 241 zeros become a run of 240 and one plain zero.
    const Case cases[] = {
        {"ED ED 41", {0xED, 0xED, 0x41}, {0xED, 0x02, 0xED, 0x41}},
        {"a single ED", {0x01, 0xED, 0x02}, {0x01, 0xED, 0x01, 0xED, 0x02}},
        {"three zeros", {0, 0, 0}, {0xED, 0x03, 0x00}},
        {"two zeros stay plain", {0, 0, 7}, {0, 0, 7}},
        {"241 zeros", zeros241, {0xED, 0xF0, 0x00, 0x00}},
    };
    // Each image is followed by a run of 16 bytes, so that its code fits.
    const Bytes tail = {0xED, 0x10, 0x55, 0xED, 0x00};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Alone, the single ED case would turn 3 bytes into 5 plus the 2 of the end marker. With
        // the run added, 19 bytes become 10, which the compressor accepts.
        Bytes image = c.image;
        image.insert(image.end(), 16, 0x55);
        Bytes expected = c.code;
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(Coded(image), expected);
    }
    // Escape bytes that do not repeat double in size: no code fits.
    Bytes out{1, 2, 3};
    Bytes alternating(64);
    for (size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 == 0 ? 0xED : 0x00;
    EXPECT_FALSE(SnapshotWriterACE::CompressImage(alternating, out));
    // `out` held three bytes before the call, so this shows that a failure clears it and doesn't
    // leave old content.
    EXPECT_TRUE(out.empty());
}

TEST_F(SnapshotACETest, SizesOutsideTheFormatAreRefusedBeforeAnyMachineIsMade)
{
    // An image that fills 0x2000 to 0xFFFF has 57344 bytes, so the larger size is one byte too
    // many even for a file without any compression.
    for (size_t size : {size_t{127}, size_t{57345}}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(Load(host, Bytes(size, 0x11)), LS_SNAPSHOT_BAD_SIZE);
        const std::string message = "Invalid file size for an ACE snapshot: " + std::to_string(size) + " bytes";
        EXPECT_EQ(host.m_loadMessages, std::vector<std::string>{message});
        EXPECT_TRUE(host.m_modelsMade.empty());
    }
}

TEST_F(SnapshotACETest, RamTopField)
{
    struct Case {
        const char* name;
        uint16_t field;
        uint32_t imageEnd;
        LSError status;
        std::vector<std::string> messages; // after "Creating machine: "
        size_t ramSize;
    };
    // RAM is 3072 bytes plus what lies between 0x4000 and the RAM top: 0x8000 gives 3072 + 16384 =
    // 19456. A field of 0 stands for 0x10000, as 16 bits cannot hold it, and gives 52224. The odd
    // value 0x5000 is only reported and loads as 3K, while 0x2000 fails the load.
    const Case cases[] = {
        {"3K", 0x4000, 0x4000, LS_OK, {"Memory size 3K"}, 3072},
        {"19K", 0x8000, 0x8000, LS_OK, {"Memory size 19K"}, 19456},
        {"51K", 0x0000, 0x10000, LS_OK, {"Memory size 51K"}, 52224},
        {"inside the small memories", 0x2000, 0x4000, LS_BAD_SNAPSHOT, {"Invalid RAMTOP value of 0x2000"}, 0},
        {"no multiple of 16K", 0x5000, 0x4000, LS_OK,
         {"Unexpected ramTop size of 0x5000", "Unexpected RAMTOP value of 0x5000", "Memory size 3K"}, 3072},
        {"image past RAM top", 0x4000, 0x4001, LS_BAD_SNAPSHOT,
         {"Memory size 3K", "The image ends at 0x4001, past its RAM top"}, 3072},
        {"image short of the user RAM", 0x4000, 0x3FFF, LS_BAD_SNAPSHOT,
         {"EOF marker (ED,00) not found", "Memory size 3K", "The image ends at 0x3fff, short of the user RAM"},
         3072},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = Coded(Image(c.imageEnd, c.field));
        // Without the two marker bytes the decoder reports their absence first; the check of the
        // image's length comes after that and is what fails the load.
        if (c.imageEnd == 0x3FFF) file.resize(file.size() - 2); // no end marker
        EXPECT_EQ(Load(host, file), c.status);
        std::vector<std::string> expected{"Creating machine: Cantab Jupiter Ace"};
        expected.insert(expected.end(), c.messages.begin(), c.messages.end());
        EXPECT_EQ(host.m_loadMessages, expected);
        // A size of 0 marks the case refused for its RAM top, where the RAM is not compared.
        if (c.ramSize != 0) {
            EXPECT_EQ(host.GetMachine()->GetRam().size(), c.ramSize);
        }
    }
}

TEST_F(SnapshotACETest, DecodingFaultsKeepWhatWasDecoded)
{
    struct Case {
        const char* name;
        Bytes tail; // after an image to 0x4000
        std::string message;
    };
    const Case cases[] = {
        {"end marker missing", {}, "EOF marker (ED,00) not found"},
        {"ED as the last byte", {0xED}, "Bad image: The final byte is an ED marker"},
        {"run without its byte", {0xED, 0x05}, "Bad image: out of input for the ED repeat byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = Coded(Image(0x4000, 0x4000));
        // Takes off the end marker ED 00 so that the case's tail is what the decoder meets after a
        // complete image. The user RAM is then already full, which is why each fault is reported
        // but the load still succeeds.
        file.resize(file.size() - 2);
        file.insert(file.end(), c.tail.begin(), c.tail.end());
        lumo::test::LogCapture log;
        EXPECT_EQ(Load(host, file), LS_OK);
        // Entry 0 is the line about the machine being created, in the messages and in the log
        // alike.
        EXPECT_EQ(host.m_loadMessages[1], c.message);
        EXPECT_EQ(log.Texts()[1], "[ACER] " + c.message);
        EXPECT_EQ(jupiter().ReadByte(0x3C00), 0x11);
    }
}

TEST_F(SnapshotACETest, RunToTheLastAddressEndsCleanly)
{
    Bytes image = Image(0xFF00, 0x0000);
    Bytes file = Coded(image);
    file.resize(file.size() - 2);
    // The image stops at 0xFF00, leaving 256 bytes: runs of 0xF0 = 240 and 0x10 = 16 fill them
    // exactly up to 0xFFFF, and the end marker follows.
    file.insert(file.end(), {0xED, 0xF0, 0x77, 0xED, 0x10, 0x77, 0xED, 0x00});
    ASSERT_EQ(Load(host, file), LS_OK);
    EXPECT_EQ(host.m_loadMessages,
              (std::vector<std::string>{"Creating machine: Cantab Jupiter Ace", "Memory size 51K"}));
    EXPECT_EQ(jupiter().ReadByte(0xFFFF), 0x77);

    // A run one byte longer does not fit; the bytes before it stay.
    file[file.size() - 4] = 0x11;
    ASSERT_EQ(Load(host, file), LS_OK);
    EXPECT_EQ(host.m_loadMessages[1], "Bad image: repeated byte would exceed output buffer");
    // The 240-byte run ends at 0xFFEF. The run of 17 is dropped whole, not cut to the 16 bytes
    // that would fit, so 0xFFF0 keeps its 0.
    EXPECT_EQ(jupiter().ReadByte(0xFFEF), 0x77);
    EXPECT_EQ(jupiter().ReadByte(0xFFF0), 0x00);
}

TEST_F(SnapshotACETest, ReaderRestoresWhatTheWriterSaved)
{
    for (int16_t kilobytes : {3, 19, 35, 51}) {
        SCOPED_TRACE(kilobytes);
        GetSettings().JupiterRAMSize = kilobytes;
        host.PowerOnNewMachine(MACHINE_JUPITERACE);
        Jupiter& saved = jupiter();
        lumo::test::SetFormatTestRegisters(*saved.GetZ80());
        std::vector<uint8_t>& ram = saved.GetRam();
        // Runs of five take three bytes of code, so the image shrinks at each RAM size. The value
        // 0xED comes up at i = 485 to 489, where 97 * 13 = 1261 leaves 237 in the low byte.
        for (size_t i = 0; i < ram.size(); ++i) ram[i] = static_cast<uint8_t>(i / 5 * 13); // runs, 0xED among them
        const Bytes file = Save();
        ASSERT_EQ(m_saveStatus, LS_OK);
        ASSERT_FALSE(file.empty());

        // A second host keeps the saved machine alive, so that both can be compared after the
        // load.
        SnapshotTestHost other;
        GetSettings().JupiterRAMSize = 3; // the file, not the setting, sizes RAM
        ASSERT_EQ(Load(other, file), LS_OK);
        auto& loaded = dynamic_cast<Jupiter&>(*other.GetMachine());
        lumo::test::ExpectFormatTestRegisters(*loaded.GetZ80());
        EXPECT_EQ(loaded.GetRamTop(), saved.GetRamTop());
        EXPECT_EQ(loaded.GetRam(), saved.GetRam());
    }
}

TEST_F(SnapshotACETest, WriterRefusesOtherMachinesAndImagesThatDoNotShrink)
{
    host.PowerOnNewMachine(MACHINE_ZXSPECTRUM48);
    EXPECT_TRUE(Save().empty());
    EXPECT_EQ(m_saveStatus, LS_CANCELLED);

    host.PowerOnNewMachine(MACHINE_JUPITERACE);
    std::vector<uint8_t>& ram = jupiter().GetRam();
    // Each single ED takes three bytes of code and each zero one, so the user RAM doubles in size
    // and the writer gives up.
    for (size_t i = 0; i < ram.size(); ++i) ram[i] = i % 2 == 0 ? 0xED : 0x00;
    // Starts after the refused Spectrum save, so the exact list below holds only what the second
    // save logs.
    lumo::test::LogCapture log;
    EXPECT_TRUE(Save().empty());
    EXPECT_EQ(m_saveStatus, LS_OUT_OF_MEMORY);
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"[ACEW] Unable to compress the Jupiter memory image"});
}

// A word defined by typing into the real ROM runs again in the machine the file makes.
TEST_F(SnapshotACETest, TypedWordSurvivesSaveAndLoad)
{
    // Runs frames until the typed keys are used up and `text` is on the screen. Gives false after
    // 600 frames or as soon as a frame fails, so a word that hangs cannot block the test.
    const auto runUntil = [](Jupiter& machine, const std::string& text) {
        const auto shown = [&] {
            std::string screen;
            // The 768 character codes from 0x2400 are the Ace's 24 rows of 32, joined without
            // breaks, so a text that wraps at the right edge is still found.
            for (uint16_t a = 0x2400; a < 0x2700; ++a) screen.push_back(static_cast<char>(machine.ReadByte(a)));
            return screen.find(text) != std::string::npos;
        };
        for (int frame = 0; frame < 600; ++frame) {
            if (machine.GetKeyboardQueueState() == KeyboardQueueState::Idle && shown()) return true;
            if (!machine.RunFrame()) return false;
        }
        return false;
    };
    host.PowerOnNewMachine(MACHINE_JUPITERACE);
    for (int frame = 0; frame < 100; ++frame) ASSERT_TRUE(jupiter().RunFrame());
    ASSERT_EQ(jupiter().QueueKeyboardCommand(": SQ DUP * ;", true), LS_OK);
    // Waiting for the ROM's OK makes sure the definition is compiled before the machine is saved.
    ASSERT_TRUE(runUntil(jupiter(), ": SQ DUP * ;  OK"));
    const Bytes file = Save();
    ASSERT_EQ(m_saveStatus, LS_OK);

    SnapshotTestHost other;
    ASSERT_EQ(Load(other, file), LS_OK);
    auto& loaded = dynamic_cast<Jupiter&>(*other.GetMachine());
    ASSERT_EQ(loaded.QueueKeyboardCommand("7 SQ .", true), LS_OK);
    // The restored screen can still show the definition, but 49 appears only when SQ runs in the
    // loaded machine and multiplies 7 by itself.
    EXPECT_TRUE(runUntil(loaded, "7 SQ . 49  OK"));
}

} // namespace
