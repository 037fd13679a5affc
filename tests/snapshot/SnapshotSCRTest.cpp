// Screen images: the size check, the machine they go into, SCR and MLT pictures into
// screen memory and the display, the border from the picture's main colour, the pause,
// and the writer's two layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "emulation/Speccy.h"
#include "emulation/SpeccyDisplayFrame.h"
#include "snapshot/SnapshotSCR.h"
#include "SnapshotFormatTest.h"

namespace {

using lumo::test::SnapshotTestHost;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kWhiteOnRed = 0x17; // paper 2, ink 7
constexpr uint8_t kRedOnBlack = 0x02;

// An SCR picture whose attribute cells are all `attribute` and whose pixel bytes are
// all `pixels`.
Bytes Screen(uint8_t pixels, uint8_t attribute)
{
    Bytes screen(scr::kScreenSize, pixels);
    std::fill(screen.begin() + kScreenAttributeOffset, screen.end(), attribute);
    return screen;
}

// An MLT picture: empty pixels; line y's attributes are all (y % 8) * 8 + 1, so the
// paper changes on every line of a character row.
Bytes MultiColour()
{
    Bytes file(scr::kMultiColourSize, 0);
    for (uint32_t y = 0; y < 192; ++y) {
        std::fill_n(file.begin() + scr::kBitmapSize + y * 32, 32, static_cast<uint8_t>((y % 8) * 8 + 1));
    }
    return file;
}

class SnapshotSCRTest : public lumo::test::SnapshotFormatTest {
protected:
    // The type by the name's extension, as the host chooses it.
    LSError Load(const Bytes& bytes, const std::wstring& name)
    {
        return SnapshotFormatTest::Load(host, FileTypeFromPath(name), bytes);
    }

    Speccy& speccy() { return dynamic_cast<Speccy&>(*host.GetMachine()); }
    Bytes ScreenMemory() { return Bytes(speccy().GetScreenMemory(), speccy().GetScreenMemory() + scr::kScreenSize); }
};

TEST_F(SnapshotSCRTest, OnlyTheTwoScreenSizesAreTaken)
{
    EXPECT_EQ(Load(Bytes(6913, 0), L"odd.scr"), LS_SNAPSHOT_BAD_SIZE);
    EXPECT_EQ(host.m_loadMessages,
              std::vector<std::string>{"The snapshot is 6913 bytes in size. Expected 6912 or 12288"});
    EXPECT_TRUE(host.m_modelsMade.empty());
    EXPECT_EQ(Load(Bytes(scr::kScreenSize, 0), L"six.mlt"), LS_OK) << "the size decides, not the extension";
}

TEST_F(SnapshotSCRTest, PictureGoesIntoTheRunningSpectrumOrANew48K)
{
    struct Case {
        const char* name;
        MachineType running;
        MachineType after;
    };
    const Case cases[] = {
        {"+3 showing its second screen", MACHINE_ZXSPECTRUMPLUS3, MACHINE_ZXSPECTRUMPLUS3},
        {"16K", MACHINE_ZXSPECTRUM16, MACHINE_ZXSPECTRUM16},
        {"ZX81", MACHINE_ZX81, MACHINE_ZXSPECTRUM48},
    };
    const Bytes picture = Screen(0x0F, kWhiteOnRed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.PowerOnNewMachine(c.running);
        if (auto* running = dynamic_cast<Speccy*>(host.GetMachine())) running->Write7FFD(0x08); // screen in page 7
        host.m_modelsMade.clear();
        ASSERT_EQ(Load(picture, L"pic.scr"), LS_OK);
        EXPECT_EQ(host.GetMachine()->GetMachineType(), c.after);
        EXPECT_EQ(host.m_modelsMade.size(), c.running == c.after ? 0u : 1u);
        EXPECT_EQ(ScreenMemory(), picture);
        if (c.running == MACHINE_ZXSPECTRUMPLUS3) {
            EXPECT_EQ(speccy().GetRAMPagePointer(7)[0], 0x0F);
        }
        EXPECT_EQ(speccy().GetDisplay()->Line(100)[0], 0x0F);
        EXPECT_EQ(speccy().GetDisplay()->Line(100)[SpeccyDisplayFrame::kAttributeOffset], kWhiteOnRed);
        EXPECT_EQ(m_reader->m_pauseAfterLoad, std::optional<bool>(true));
    }
}

TEST_F(SnapshotSCRTest, BorderTakesThePicturesMainColour)
{
    struct Case {
        const char* name;
        uint8_t pixels;
        uint8_t attribute;
        uint8_t border;
    };
    const Case cases[] = {
        {"red paper, few pixels", 0x01, kWhiteOnRed, 2},
        {"red ink, most pixels", 0xFE, kRedOnBlack, 2},
        {"black paper", 0x00, kRedOnBlack, 0},
    };
    host.PowerOnNewMachine(MACHINE_ZXSPECTRUM48);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpeccyDisplayFrame& display = *speccy().GetDisplay();
        display.lastUniformBorder = 7;
        ASSERT_EQ(Load(Screen(c.pixels, c.attribute), L"pic.scr"), LS_OK);
        ASSERT_EQ(display.borderChanges.size(), 1u);
        EXPECT_EQ(display.borderChanges[0].tstate, 0u);
        EXPECT_EQ(display.borderChanges[0].colour, c.border);
        EXPECT_EQ(display.lastUniformBorder, c.border);
        EXPECT_EQ(display.borderChanged, 1);
    }
}

TEST_F(SnapshotSCRTest, MultiColourLinesKeepTheirOwnAttributes)
{
    host.PowerOnNewMachine(MACHINE_ZXSPECTRUM48);
    speccy().m_displayChanged = false;
    const Bytes mlt = MultiColour();
    ASSERT_EQ(Load(mlt, L"pic.mlt"), LS_OK);
    EXPECT_TRUE(speccy().m_displayChanged) << "drawn at once, not at the next FLASH change";
    const SpeccyDisplayFrame& display = *speccy().GetDisplay();
    for (uint32_t y : {0u, 1u, 7u, 8u, 100u, 191u}) {
        EXPECT_EQ(display.Line(y)[SpeccyDisplayFrame::kAttributeOffset + 5], (y % 8) * 8 + 1) << y;
    }
    // Screen memory keeps each character row's last line, and an SCR saved now has it.
    const Bytes scr = Save(FILETYPE_SCR);
    ASSERT_EQ(scr.size(), scr::kScreenSize);
    EXPECT_TRUE(std::all_of(scr.begin() + kScreenAttributeOffset, scr.end(), [](uint8_t a) { return a == 0x39; }));
    EXPECT_EQ(Save(FILETYPE_MLT), mlt) << "saved as drawn, line by line";
}

TEST_F(SnapshotSCRTest, MultiColourSavedFromAnScrRepeatsEachRowsAttributes)
{
    Bytes picture = Screen(0x00, 0x07);
    picture[ScreenLineOffset(9) + 3] = 0xAA;
    picture[kScreenAttributeOffset + 32 + 3] = 0x16;
    ASSERT_EQ(Load(picture, L"pic.scr"), LS_OK);
    const Bytes mlt = Save(FILETYPE_MLT);
    ASSERT_EQ(mlt.size(), scr::kMultiColourSize);
    EXPECT_EQ(mlt[ScreenLineOffset(9) + 3], 0xAA);
    for (uint32_t y = 8; y < 16; ++y) EXPECT_EQ(mlt[scr::kBitmapSize + y * 32 + 3], 0x16) << y;
    EXPECT_EQ(mlt[scr::kBitmapSize + 16 * 32 + 3], 0x07);
}

// The 48K's own boot screen saved and loaded again gives the same screen and display.
TEST_F(SnapshotSCRTest, BootScreenRoundTrips)
{
    host.PowerOnNewMachine(MACHINE_ZXSPECTRUM48);
    for (int frame = 0; frame < 200; ++frame) ASSERT_TRUE(speccy().RunFrame());
    const Bytes boot = ScreenMemory();
    ASSERT_NE(std::count(boot.begin(), boot.begin() + scr::kBitmapSize, 0), scr::kBitmapSize) << "the ROM's message";
    const Bytes saved = Save(FILETYPE_SCR);
    EXPECT_EQ(saved, boot);

    SnapshotTestHost other;
    ASSERT_EQ(SnapshotFormatTest::Load(other, FILETYPE_SCR, saved), LS_OK);
    auto& loaded = dynamic_cast<Speccy&>(*other.GetMachine());
    EXPECT_EQ(Bytes(loaded.GetScreenMemory(), loaded.GetScreenMemory() + scr::kScreenSize), boot);
    EXPECT_EQ(loaded.GetDisplay()->lines, speccy().GetDisplay()->lines);
}

TEST_F(SnapshotSCRTest, KeyboardPictureFromTheSampleFiles)
{
    LUMO_REQUIRE_SHARED(path, "testdata/media/spectrum/keyboard.scr");
    std::ifstream file(path, std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(file), {}};
    ASSERT_EQ(Load(bytes, L"keyboard.scr"), LS_OK);
    const SpeccyDisplayFrame& display = *speccy().GetDisplay();
    const auto attribute = [&](uint32_t row, uint32_t column) {
        return display.Line(row * 8)[SpeccyDisplayFrame::kAttributeOffset + column];
    };
    // The colour legend, a key cap with its red legend on white, the red bar under a
    // key row, and the white-on-black surround.
    EXPECT_EQ(attribute(0, 0), 0x01);
    EXPECT_EQ(attribute(0, 9), 0x04);
    EXPECT_EQ(attribute(3, 1), 0x3A);
    EXPECT_EQ(attribute(3, 0), 0x38);
    EXPECT_EQ(attribute(5, 10), 0x02);
    EXPECT_EQ(attribute(12, 31), 0x07);
    EXPECT_EQ(display.borderChanges.front().colour, 0) << "black paper covers most of the picture";
}

} // namespace
