// The reader framework: the decode driver, machine creation, the interrupt-mode
// guard, add-on attachment reports, the custom-data display and the factory's table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulation/Machine.h"
#include "emulation/SpeccyDisplayFrame.h"
#include "foundation/Settings.h"
#include "snapshot/SnapshotFactory.h"
#include "snapshot/SnapshotReader.h"
#include "support/LogCapture.h"
#include "support/RomsFolder.h"
#include "SnapshotTestHost.h"

namespace {

using lumo::test::LogCapture;
using lumo::test::MemorySource;
using lumo::test::SnapshotTestHost;
using Lines = std::vector<std::string>;

// A format whose decode makes a 48K and returns a chosen status.
class ScriptedReader final : public SnapshotReader {
public:
    // The data source is empty because Decode never reads it; the type only has to be a valid one
    // for the base.
    ScriptedReader(SnapshotHostServices* host, LSError status)
        : SnapshotReader(host, FILETYPE_SNA, std::make_shared<DataSource>()), m_status(status)
    {
    }

private:
    // Reached through the base's Load, which acts on the status returned here. The machine is made
    // and changed before that status is known, so a failing case also leaves a machine to look at.
    LSError Decode() override
    {
        if (!PowerOnNewMachine(MACHINE_ZXSPECTRUM48)) return LS_UNSUPPORTED_HARDWARE;
        GetMachine()->WriteByte(0x4000, 0xFF); // a screen byte the display must pick up
        return m_status;
    }

    LSError m_status;
};

// Tests make their readers as locals, so these are gone before the host they point to is
// destroyed.
class SnapshotReaderTest : public ::testing::Test {
protected:
    // A reader of no format, only for the framework's operations.
    std::unique_ptr<SnapshotReader> PlainReader()
    {
        return std::make_unique<SnapshotReader>(&host, FILETYPE_NONE, std::make_shared<DataSource>());
    }

    lumo::test::RomsFolder roms; // an empty Roms folder: the machines run on blank ROMs
    SnapshotTestHost host;
};

TEST_F(SnapshotReaderTest, PlainReaderDecodesNothingAndKeepsThePlaybackDefaults)
{
    std::unique_ptr<SnapshotReader> reader = PlainReader();
    EXPECT_EQ(reader->Load(), LS_NOT_SUPPORTED);
    EXPECT_EQ(reader->LoadLevel(0x8000, 1), LS_NOT_SUPPORTED);
    EXPECT_FALSE(reader->IsPlaying());
    EXPECT_FALSE(reader->NextFrame());
    EXPECT_EQ(reader->NextPortRead(0xFE), 0xFF);
    EXPECT_EQ(reader->Progress(), 100);
    // Unset means that the reader has no say about pausing, which is different from asking not to
    // pause.
    EXPECT_FALSE(reader->m_pauseAfterLoad.has_value());
    EXPECT_EQ(host.GetMachine(), nullptr);
}

TEST_F(SnapshotReaderTest, SuccessfulDecodeRefreshesTheDisplayAndDumpsTheStateWhenAsked)
{
    struct Case {
        LSError status;
        bool showState;
        bool displayRefreshed;
        bool stateDumped;
    };
    // The last case asks for the dump but fails to decode: the setting counts only after a
    // success, and the display is left alone too.
    const Case cases[] = {
        {LS_OK, false, true, false},
        {LS_OK, true, true, true},
        {LS_BAD_SNAPSHOT, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "status " << c.status << ", show state " << c.showState);
        GetSettings().ShowMachineStateOnLoad = c.showState;
        // A new capture for each case keeps the dump of one from being found in the next.
        LogCapture log;
        ScriptedReader reader(&host, c.status);
        EXPECT_EQ(reader.Load(), c.status);
        // The first display byte comes from address 0x4000. Each case decodes into a new machine,
        // so 0xFF can't be left over from the case before.
        EXPECT_EQ(host.GetMachine()->GetDisplay()->lines[0], c.displayRefreshed ? 0xFF : 0x00);

        const Lines texts = log.Texts();
        const bool begins = std::find(texts.begin(), texts.end(),
                                      "[SNPR] >>> Begin machine state following successful snapshot decode") !=
                            texts.end();
        EXPECT_EQ(begins, c.stateDumped);
        if (c.stateDumped) {
            // The closing line must be the last one logged, so nothing of the load may be reported
            // after the dump.
            EXPECT_EQ(texts.back(), "[SNPR] <<< End machine state following successful snapshot decode");
        }
    }
}

TEST_F(SnapshotReaderTest, CreateMachineAlwaysReplacesTheMachine)
{
    std::unique_ptr<SnapshotReader> reader = PlainReader();
    ASSERT_TRUE(reader->PowerOnNewMachine(MACHINE_ZXSPECTRUM48));
    ASSERT_TRUE(reader->PowerOnNewMachine(MACHINE_ZXSPECTRUM48));
    // Asking twice for the same model makes two machines; the running one is not reused, so no
    // state of it can leak into a snapshot.
    EXPECT_EQ(host.m_modelsMade, (std::vector<MachineType>{MACHINE_ZXSPECTRUM48, MACHINE_ZXSPECTRUM48}));
    // Round brackets make this a list of two equal lines, one for each machine.
    EXPECT_EQ(host.m_loadMessages, Lines(2, "Creating machine: ZX Spectrum 48k"));

    host.m_refuseMachines = true;
    EXPECT_FALSE(reader->PowerOnNewMachine(MACHINE_ZXSPECTRUM128));
    // A refusal also takes away the 48K that was there, so a caller must not go on using the old
    // machine.
    EXPECT_EQ(host.GetMachine(), nullptr);
}

TEST_F(SnapshotReaderTest, InterruptModeAboveTwoIsReplacedByTheOneItsIRegisterSuggests)
{
    struct Case {
        uint8_t mode;
        uint8_t i;
        uint8_t stored;
        const char* report; // null: none
    };
    const Case cases[] = {
        {0, 0x00, 0, nullptr},
        {2, 0x3F, 2, nullptr},
        {3, 0x3F, 1, "Invalid Z80 interrupt mode of IM3. Assuming it should be IM1"},
        {3, 0x00, 2, "Invalid Z80 interrupt mode of IM3. Assuming it should be IM2"},
        {255, 0xFE, 2, "Invalid Z80 interrupt mode of IM255. Assuming it should be IM2"},
    };
    std::unique_ptr<SnapshotReader> reader = PlainReader();
    ASSERT_TRUE(reader->PowerOnNewMachine(MACHINE_ZXSPECTRUM48));
    zude80::Z80& cpu = *host.GetMachine()->GetZ80();
    for (const Case& c : cases) {
        // Without the cast the mode would be printed as a character.
        SCOPED_TRACE(static_cast<int>(c.mode));
        host.m_loadMessages.clear();
        cpu.m_i = c.i;
        reader->SetInterruptMode(c.mode);
        EXPECT_EQ(cpu.m_im, c.stored);
        EXPECT_EQ(host.m_loadMessages, c.report ? Lines{c.report} : Lines{});
    }
}

TEST_F(SnapshotReaderTest, AttachPeripheralReportsWhatTheMachineAnswered)
{
    std::unique_ptr<SnapshotReader> reader = PlainReader();
    ASSERT_TRUE(reader->PowerOnNewMachine(MACHINE_ZXSPECTRUMPLUS3));
    // Drops the line about the new machine, so that only the two attachment reports are compared.
    host.m_loadMessages.clear();
    EXPECT_TRUE(reader->AttachPeripheral(PERIPHERAL_KEMPSTON_JOYSTICK));
    EXPECT_FALSE(reader->AttachPeripheral(PERIPHERAL_INTERFACE1, 8)); // no Interface 1 on a +3
    EXPECT_EQ(host.m_loadMessages,
              (Lines{"Kempston Joystick Interface is present", "ZX Interface 1 not attached"}));
    EXPECT_NE(host.GetMachine()->GetPeripheral(PERIPHERAL_KEMPSTON_JOYSTICK), nullptr);
}

TEST_F(SnapshotReaderTest, CustomDataIsShownAsXmlTextOrLineByLine)
{
    struct Case {
        const char* name;
        std::string data;
        Lines shown;
    };
    // An element gives a line with its name and its own text, in document order, and one without
    // text, such as Creator, gives none. Data with no element is shown as plain lines, with an
    // error line first only when the parser failed. CR LF, LF and CR each end a line, empty lines
    // are kept, and a final line feed adds none. One control byte turns its whole line into hex:
    // 41 01 is shown as $4101.
    const Case cases[] = {
        {"nested elements", "<a>x<b>y</b></a>", {"  a: x", "  b: y"}},
        {"only the first top-level element", "<a>x</a><c>z</c>", {"  a: x"}},
        {"CDATA left out", "<Creator><Name>Lumo</Name><Raw><![CDATA[bytes]]></Raw></Creator>", {"  Name: Lumo"}},
        {"entities decoded", "<Producer>2 &amp; 3</Producer>", {"  Producer: 2 & 3"}},
        {"unclosed tag", "<a>x", {"Unable to parse the data as XML. TinyXML-2 Error #", "  <a>x"}},
        {"declaration without element", "<?xml version=\"1.0\"?>", {"  <?xml version=\"1.0\"?>"}},
        {"four lines", "one\r\ntwo\n\nfour", {"  one", "  two", "  ", "  four"}},
        {"final line feed", "one\n", {"  one"}},
        {"binary line in hex", std::string("A\x01", 2) + "\rplain", {" $4101", "  plain"}},
        {"tab and DEL are text", "a\tb\x7F", {"  a\tb\x7F"}},
    };
    std::unique_ptr<SnapshotReader> reader = PlainReader();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.m_loadMessages.clear();
        reader->InterpretAndDisplayCustomData(std::vector<uint8_t>(c.data.begin(), c.data.end()));
        // Stops here when the counts differ, as the loop below indexes both lists by the same
        // number.
        ASSERT_EQ(host.m_loadMessages.size(), c.shown.size());
        for (size_t i = 0; i < c.shown.size(); ++i) {
            // The XML error number is tinyxml2's own; only its text is pinned.
            if (c.shown[i].back() == '#') {
                // A search backwards from position 0 can only match at the start, so this checks
                // for a prefix. The closing # in the table marks the lines compared this way.
                EXPECT_EQ(host.m_loadMessages[i].rfind(c.shown[i], 0), 0u) << host.m_loadMessages[i];
            } else {
                EXPECT_EQ(host.m_loadMessages[i], c.shown[i]);
            }
        }
    }
    host.m_loadMessages.clear();
    // Empty data shows nothing at all, not even an empty line.
    reader->InterpretAndDisplayCustomData({});
    EXPECT_TRUE(host.m_loadMessages.empty());
}

TEST_F(SnapshotReaderTest, ReportsAreLoggedBehindTheirTag)
{
    LogCapture log;
    std::unique_ptr<SnapshotReader> reader = PlainReader();
    reader->Report("[SNAR] ", "a line");
    // The host gets the bare line for the user, while the tag goes only into the log.
    EXPECT_EQ(host.m_loadMessages, Lines{"a line"});
    EXPECT_EQ(log.Texts(), Lines{"[SNAR] a line"});
}

TEST_F(SnapshotReaderTest, FactoryMakesEachReaderAndWriterForItsOwnType)
{
    const std::vector<FileType> readable = {FILETYPE_SNA, FILETYPE_SNX, FILETYPE_Z80, FILETYPE_ROM,
                                            FILETYPE_SZX, FILETYPE_RZX, FILETYPE_SLT, FILETYPE_SCR,
                                            FILETYPE_MLT, FILETYPE_SP,  FILETYPE_ACE};
    // ROM, RZX and SLT are missing here: they can be read but not written.
    const std::vector<FileType> writable = {FILETYPE_SNA, FILETYPE_SNX, FILETYPE_Z80, FILETYPE_SZX,
                                            FILETYPE_SCR, FILETYPE_MLT, FILETYPE_SP,  FILETYPE_ACE};
    // Both ends are included on purpose: neither FILETYPE_NONE nor FILETYPE_COUNT is in the lists,
    // so the factory must return null for them.
    for (int value = FILETYPE_NONE; value <= FILETYPE_COUNT; ++value) {
        const auto type = static_cast<FileType>(value);
        SCOPED_TRACE(value);
        // Nothing is loaded, so one byte is enough as a source for every format.
        std::unique_ptr<SnapshotReader> reader = CreateSnapshotReader(type, &host, MemorySource({1}, L"x"));
        EXPECT_EQ(reader != nullptr, std::count(readable.begin(), readable.end(), type) == 1);
        if (reader) {
            // One screen reader takes both screen formats.
            EXPECT_EQ(reader->GetType(), type == FILETYPE_MLT ? FILETYPE_SCR : type);
        }
        std::unique_ptr<SnapshotWriter> writer = CreateSnapshotWriter(type, &host);
        EXPECT_EQ(writer != nullptr, std::count(writable.begin(), writable.end(), type) == 1);
        if (writer) {
            // Unlike the readers, the MLT writer reports its own type, since the two screen
            // formats are written in different layouts.
            EXPECT_EQ(writer->GetType(), type);
        }
    }
}

} // namespace
