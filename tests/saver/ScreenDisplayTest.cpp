/*
 * Checks the path from an emulated machine's frame to the pixels of a window: a machine runs,
 * SpectrumDisplay converts its frame into a texture, ScreenQuad draws that texture, and
 * HeadlessScreen hands back the window's pixels for comparison with a golden PNG. The conversion
 * tests fill a display frame by hand and read texels straight from the texture, without drawing.
 * The font and overlay tests draw text through the same headless device and compare images, ink
 * bounds or message lists. ROM settings and the ROM cache are global, so the fixture sets them up
 * around the tests.
 */
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SaverTestSupport.h"
#include "ScreenTestSupport.h"
#include "chips/RomCache.h"
#include "emulation/MachineFactory.h"
#include "emulation/ModelTraits.h"
#include "emulation/SpeccyDisplayFrame.h"
#include "foundation/FsPath.h"
#include "host/MachineHost.h"
#include "saver/BitmapFont.h"
#include "saver/ScreenQuad.h"
#include "saver/SpectrumDisplay.h"
#include "saver/TextOverlay.h"
#include "support/TestSeed.h"
#include "support/SettingsConfig.h"

namespace lumo::test {
namespace {

namespace d3d = platform::d3d;

class ScreenDisplayTest : public SaverTest {
protected:
    void SetUp() override
    {
        SaverTest::SetUp();
        // Tests point the same RomId at files of their choice, so a ROM cached earlier must not
        // stand in for the one a test names.
        RomCache::Clear();
    }
    void TearDown() override
    {
        RomCache::Clear();
        SaverTest::TearDown();
    }

    // A machine of `type` with its ROM from `rom`, run for `frames` frames with every
    // frame converted, as the saver does.
    std::unique_ptr<Machine> Run(MachineType type, RomId id, const std::filesystem::path& rom, int frames,
                                 SpectrumDisplay& display)
    {
        UseRom(id, rom);
        return Run(type, frames, display);
    }
    // The machine holds a pointer to m_host, so it must not outlive the fixture. The converted
    // picture stays in `display`, and a caller that wants only that may drop the machine at once.
    std::unique_ptr<Machine> Run(MachineType type, int frames, SpectrumDisplay& display)
    {
        std::unique_ptr<Machine> machine = ConstructMachine(type, &m_host, lumo::test::ConfigFromSettings());
        // This leans on the order of the enum: a type below MACHINE_ZX80 is powered on here, any
        // other goes straight to its frames. A new type's place in the enum decides which happens.
        if (type < MACHINE_ZX80) {
            EXPECT_EQ(machine->PowerOn(), LS_OK);
        }
        for (int frame = 0; frame < frames; ++frame) {
            // EXPECT rather than ASSERT, because gtest's fatal assertions work only in functions
            // that return void.
            EXPECT_TRUE(machine->RunFrame());
            display.ConvertFrame(*machine);
        }
        return machine;
    }

    // Call this before the machine is built: Run takes the machine's configuration from the
    // settings at that moment.
    static void UseRom(RomId id, const std::filesystem::path& rom)
    {
        RomSetting& setting = GetSettings().romSettings[id];
        setting.romFile = platform::FromFsPath(rom);
        setting.useRom = true;
    }

    // The screen area drawn into a window of `width` x `height`; `prepare` may change the
    // machine before its last frame.
    PngImage Draw(int32_t width, int32_t height, MachineType type, RomId id, const std::filesystem::path& rom,
                  int frames, const std::function<void(Machine&)>& prepare = {})
    {
        // Declared first so that the device is destroyed last, after the display and the quad that
        // were set up on it.
        HeadlessScreen screen(width, height);
        SpectrumDisplay display;
        display.RestoreScreenTexture(screen.Device());
        const std::unique_ptr<Machine> machine = Run(type, id, rom, frames, display);
        // `prepare` adds a frame to the count: 250 frames and a `prepare` make 251, the last one
        // showing what it changed.
        if (prepare) {
            prepare(*machine);
            EXPECT_TRUE(machine->RunFrame());
            display.ConvertFrame(*machine);
        }
        ScreenQuad quad;
        quad.SetUp(screen.Device(), SpectrumDisplay::kAreaWidth, SpectrumDisplay::kAreaHeight);
        return screen.Show([&] { quad.Draw(*display.DisplayTexture()); });
    }

    // Declared before m_host, which keeps its address, so it is also destroyed after it.
    MachineInput m_input;
    MachineHost m_host{&m_input, lumo::test::TestSeed()};
};

// ---- Golden frames ---------------------------------------------------------------------

TEST_F(ScreenDisplayTest, Spectrum48BootScreenFillsTheWindowWithItsProportionsKept)
{
    LUMO_REQUIRE_SHARED(rom, "roms/48.rom");
    // The area itself, and a taller window: bars above and below, 400/352 pixels a texel.
    ExpectGoldenFrame(Draw(352, 296, MACHINE_ZXSPECTRUM48, ROM_ZXSPECTRUM48, rom, 150), "spectrum48-boot-352x296");
    // At 400/352 the 296 rows become about 336, which leaves about 64 of the 400 rows for the two
    // bars together.
    ExpectGoldenFrame(Draw(400, 400, MACHINE_ZXSPECTRUM48, ROM_ZXSPECTRUM48, rom, 150), "spectrum48-boot-400x400");
}

TEST_F(ScreenDisplayTest, ZX81AndAcePicturesHaveNoBorder)
{
    LUMO_REQUIRE_SHARED(zx81, "roms/zx81.rom");
    LUMO_REQUIRE_SHARED(ace, "roms/ace.rom");
    ExpectGoldenFrame(Draw(352, 296, MACHINE_ZX81, ROM_ZX81, zx81, 300), "zx81-boot");
    // The ACE waits with its cursor only: a line of text in its video memory, one word
    // inverted, shows its character set.
    const auto write = [](Machine& machine) {
        const std::string text = "ACE PICTURE IN THE SAVER";
        for (size_t i = 0; i < text.size(); ++i) {
            // Bit 7 selects the inverted character: the A of "ACE" goes from 0x41 to 0xC1.
            const auto code = static_cast<uint8_t>(text[i] | (i < 3 ? 0x80 : 0));
            // Rows are 32 characters long, so the text starts the third row at 0x2440. Its 24
            // characters end at 0x2457, inside that row.
            machine.WriteByte(static_cast<uint16_t>(0x2400 + 2 * 32 + i), code);
        }
    };
    ExpectGoldenFrame(Draw(352, 296, MACHINE_JUPITERACE, ROM_JUPITERACE, ace, 250, write), "ace-text");
}

// The ZX81 picture on the texture that showed a +3's menu and border: the ZX81's white
// surround covers all of it, so the screen is the ZX81's own boot frame.
TEST_F(ScreenDisplayTest, ZX81PictureAfterAPlus3ShowsNothingOfIt)
{
    LUMO_REQUIRE_SHARED(zx81, "roms/zx81.rom");
    LUMO_REQUIRE_SHARED(plus3, "roms/plus3-40-0.rom");
    const RomId plus3Roms[] = {ROM_ZXSPECTRUMPLUS3_0, ROM_ZXSPECTRUMPLUS3_1, ROM_ZXSPECTRUMPLUS3_2,
                               ROM_ZXSPECTRUMPLUS3_3};
    // The macro above looks for file 0 only; the other three are taken from the same folder, for
    // example plus3-40-2.rom for i = 2.
    for (size_t i = 0; i < std::size(plus3Roms); ++i) {
        UseRom(plus3Roms[i], plus3.parent_path() / ("plus3-40-" + std::to_string(i) + ".rom"));
    }
    HeadlessScreen screen(352, 296);
    SpectrumDisplay display;
    display.RestoreScreenTexture(screen.Device());
    ScreenQuad quad;
    quad.SetUp(screen.Device(), SpectrumDisplay::kAreaWidth, SpectrumDisplay::kAreaHeight);
    // The +3 is destroyed at the end of this statement, but its picture stays in the display's
    // texture.
    Run(MACHINE_ZXSPECTRUMPLUS3, 150, display);
    const PngImage plus3Menu = screen.Show([&] { quad.Draw(*display.DisplayTexture()); });

    // The same display goes on without a new RestoreScreenTexture, so the +3's texels are still
    // there wherever this conversion does not write.
    Run(MACHINE_ZX81, ROM_ZX81, zx81, 300, display);
    const PngImage zx81Picture = screen.Show([&] { quad.Draw(*display.DisplayTexture()); });
    // Proves that the +3 really left another picture on the texture; without that the golden
    // comparison would show nothing about leftovers.
    EXPECT_NE(zx81Picture, plus3Menu);
    // This golden file also belongs to ZX81AndAcePicturesHaveNoBorder. Remaking writes it from
    // both tests, so compare again afterwards in a run without LUMO_REMAKE_GOLDEN.
    ExpectGoldenFrame(zx81Picture, "zx81-boot");
}

TEST_F(ScreenDisplayTest, OverlayTextInTheBitmapFont)
{
    HeadlessScreen screen(240, 64);
    BitmapFont font(L"Arial", 12, BitmapFont::kBold);
    ASSERT_EQ(font.CreateGlyphTexture(screen.Device()), kOk);
    font.Restore();
    TextOverlay overlay;
    // Colours are ARGB, opaque yellow here and opaque red below.
    overlay.Add(10, 4, "LumoScrive 2: Manic Miner", 5, 0xFFFFFF00);
    overlay.Add(10, 24, "No snapshots found!\nline two", 5, 0xFFFF0000);
    ExpectGoldenFrame(screen.Show([&] { overlay.Draw(font); }), "overlay-text");
}

// ---- Conversion ------------------------------------------------------------------------

// A 48K whose display frame the test fills itself.
class ConversionTest : public ScreenDisplayTest {
protected:
    void SetUp() override
    {
        ScreenDisplayTest::SetUp();
        // This machine never runs a frame, so a conversion sees just what the test puts in the
        // display frame: timings set by hand and lines cleared to zero.
        m_machine = ConstructMachine(MACHINE_ZXSPECTRUM48, &m_host, lumo::test::ConfigFromSettings());
        frame().timings = TraitsOf(MACHINE_ZXSPECTRUM48).timings;
        std::fill(frame().lines.begin(), frame().lines.end(), 0);
    }
    SpeccyDisplayFrame& frame() { return *m_machine->GetDisplay(); }

    // The texel at (x, y) of the converted screen area.
    static uint32_t Texel(const SpectrumDisplay& display, uint32_t x, uint32_t y)
    {
        // Lock is not const, though the texels are only read here.
        auto& texture = const_cast<platform::Texture&>(*display.DisplayTexture());
        platform::TexelArea area;
        EXPECT_TRUE(texture.Lock({0, 0, 352, 296}, area));
        const uint32_t bytes = display.BitsPerPixel() / 8;
        uint32_t value = 0;
        // Formats of one or two bytes fill the low end of `value`, which relies on a little-endian
        // host. With four bytes the unused top byte is read too, so the expected colours also
        // require it to be zero.
        std::memcpy(&value, area.bits + static_cast<ptrdiff_t>(area.pitch) * y + bytes * x, bytes);
        texture.Unlock();
        return value;
    }

    std::unique_ptr<Machine> m_machine;
};

TEST_F(ConversionTest, PaletteGivesEachTexelFormatItsLevels)
{
    // The expected values scale each level to the channel's range and round down. Bright 0xE5 is
    // 229, and 229 x 31 / 255 gives 27, where a plain shift by three would give 28; with 56 for
    // green that packs to 0xDF1B.
    const struct {
        uint32_t format;
        uint32_t white;
        uint32_t brightWhite;
    } cases[] = {
        {d3d::kFormatX8R8G8B8, 0xBFBFBF, 0xE5E5E5},
        {d3d::kFormatR5G6B5, 0xBDF7, 0xDF1B},
        {d3d::kFormatR3G3B2, 0xB6, 0xDA},
    };
    uint8_t* line = frame().Line(0);
    // White paper, bright white paper, white ink and flashing white paper. The third cell has its
    // bits set and so shows its ink; the others show their paper.
    const uint8_t attributes[] = {0x38, 0x78, 0x07, 0xB8};
    const uint8_t bits[] = {0x00, 0x00, 0xFF, 0x00};
    for (size_t cell = 0; cell < 4; ++cell) {
        line[cell] = bits[cell];
        line[SpeccyDisplayFrame::kAttributeOffset + cell] = attributes[cell];
    }
    for (const auto& c : cases) {
        // Offering a single format leaves the display no other choice for its texture.
        HeadlessScreen screen(352, 296, {c.format});
        SpectrumDisplay display;
        display.RestoreScreenTexture(screen.Device());
        for (const bool flash : {false, true}) {
            frame().flashPhase = flash;
            display.ConvertFrame(*m_machine);
            const uint32_t row = TraitsOf(MACHINE_ZXSPECTRUM48).timings.topBorderLines;
            EXPECT_EQ(Texel(display, 48, row), c.white) << c.format;
            EXPECT_EQ(Texel(display, 56, row), c.brightWhite) << c.format;
            EXPECT_EQ(Texel(display, 64, row), c.white) << c.format;
            // Paper white and ink black, swapped while the flash phase is set.
            EXPECT_EQ(Texel(display, 72, row), flash ? 0u : c.white) << c.format;
        }
    }
}

TEST_F(ConversionTest, BorderTakesEachChangeAtItsTstateAndStaysWhenUnchanged)
{
    HeadlessScreen screen(352, 296);
    SpectrumDisplay display;
    display.RestoreScreenTexture(screen.Device());
    // The first group stands for T-state 8 x 224 - 24 = 1,768, and each line for 224 more.
    frame().borderChanges = {{0, 2}, {1768 + 10 * 224, 5}, {1768 + 60 * 224 + 24 + 128 + 8, 1}};
    frame().borderChanged = 1;
    display.ConvertFrame(*m_machine);
    // Border values combine blue (1), red (2) and green (4), so 5 is cyan. The border has no
    // bright levels, hence 0xBF.
    constexpr uint32_t kRed = 0xBF0000;
    constexpr uint32_t kCyan = 0x00BFBF;
    constexpr uint32_t kBlue = 0x0000BF;
    EXPECT_EQ(Texel(display, 0, 0), kRed);
    EXPECT_EQ(Texel(display, 351, 9), kRed);
    EXPECT_EQ(Texel(display, 0, 10), kCyan);
    // Line 60 is a picture line: the change lands in its right border's third group.
    EXPECT_EQ(Texel(display, 304 + 8, 60), kCyan);
    // A T-state covers two texels: 24 + 128 of them reach column 304, and 8 more reach 320. The
    // group at 312 still has the old colour.
    EXPECT_EQ(Texel(display, 304 + 16, 60), kBlue);
    EXPECT_EQ(Texel(display, 0, 295), kBlue);

    // An unchanged border keeps its texels.
    frame().borderChanges = {{0, 4}};
    // The list now asks for green, but the cleared flag must keep the conversion from looking at
    // it, so red from the first conversion remains.
    frame().borderChanged = 0;
    display.ConvertFrame(*m_machine);
    EXPECT_EQ(Texel(display, 0, 0), kRed);
}

TEST_F(ConversionTest, TextureFormatOutsideTheTableLeavesTheScreenBlank)
{
    HeadlessScreen screen(352, 296, {d3d::kFormatA8});
    SpectrumDisplay display;
    display.RestoreScreenTexture(screen.Device());
    EXPECT_EQ(display.BitsPerPixel(), 0u);
    EXPECT_EQ(display.DisplayTexture(), nullptr);
    // Converting without a texture has to return harmlessly; the call itself is the check.
    display.ConvertFrame(*m_machine);
    const std::vector<std::string> lines = m_log.Texts();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[SCRN] Unknown texture format\tfor\tTV display texture"),
              lines.end());
}

// ---- Font and overlay ------------------------------------------------------------------

// The columns and rows that text covers in a frame: left, top, right, bottom.
std::array<uint32_t, 4> InkBounds(const PngImage& image)
{
    // Starts inside out so that the first inked pixel sets all four. Right and bottom are
    // exclusive: a lone pixel at (3, 5) gives 3, 5, 4, 6, and a blank image keeps width, height,
    // 0, 0.
    std::array<uint32_t, 4> bounds{image.width, image.height, 0, 0};
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            if ((image.pixels[size_t{y} * image.width + x] & 0xFFFFFF) == 0) continue;
            bounds = {std::min(bounds[0], x), std::min(bounds[1], y), std::max(bounds[2], x + 1),
                      std::max(bounds[3], y + 1)};
        }
    }
    return bounds;
}

TEST_F(ScreenDisplayTest, FontSkipsCharactersOutsideAsciiAndStartsLinesAtTheLeft)
{
    HeadlessScreen screen(200, 80);
    BitmapFont font(L"Arial", 12, BitmapFont::kBold);
    ASSERT_EQ(font.CreateGlyphTexture(screen.Device()), kOk);
    font.Restore();
    const auto draw = [&](const std::wstring& text) {
        return screen.Show([&] { font.DrawString(20, 10, 0xFFFFFFFF, text); });
    };
    // The literal is split because a hex escape takes every hex digit that follows: \xE9B would be
    // one character.
    EXPECT_EQ(draw(L"A\x7F\xE9" L"B"), draw(L"AB"));
    const std::array<uint32_t, 4> one = InkBounds(draw(L"A"));
    const std::array<uint32_t, 4> two = InkBounds(draw(L"A\nA"));
    EXPECT_EQ(two[0], one[0]);
    EXPECT_EQ(two[2], one[2]);
    EXPECT_GT(two[3], one[3] + 8);
    // A space advances without drawing.
    EXPECT_GT(InkBounds(draw(L"A A"))[2], InkBounds(draw(L"AA"))[2]);
    EXPECT_EQ(draw(L"A A"), screen.Show([&] {
        font.DrawString(20, 10, 0xFFFFFFFF, L"A A\0B");
    }));
}

TEST_F(ScreenDisplayTest, FontShrinksIntoTheLargestTextureTheDeviceHas)
{
    HeadlessScreen screen(200, 80, {}, 128);
    BitmapFont font(L"Arial", 40, 0);
    ASSERT_EQ(font.CreateGlyphTexture(screen.Device()), kOk);
    EXPECT_EQ(font.TextureWidth(), 128u);
    EXPECT_LT(font.TextScale(), 1.0f);

    // A font without its glyph texture has to report failure instead of drawing.
    BitmapFont unmade(L"Arial", 12, 0);
    EXPECT_EQ(unmade.DrawString(0, 0, 0xFFFFFFFF, L"A"), kErrorFail);
}

TEST_F(ScreenDisplayTest, OverlayMessagesCountTheirTimeFromTheirFirstDraw)
{
    HeadlessScreen screen(100, 40);
    BitmapFont font(L"Arial", 12, BitmapFont::kBold);
    ASSERT_EQ(font.CreateGlyphTexture(screen.Device()), kOk);
    TextOverlay overlay;
    EXPECT_EQ(overlay.Add(0, 0, "once", 0, 0xFFFFFFFF), 1);
    EXPECT_EQ(overlay.Add(0, 0, "two seconds", 2, 0xFFFFFFFF), 2);
    // Added long before anything is drawn.
    screen.Platform().Clock().SleepMilliseconds(10'000);
    // The clock starts for both messages here. The one with zero seconds is gone after this single
    // draw, while the other survives although ten seconds have passed since it was added.
    screen.Show([&] { overlay.Draw(font); });
    ASSERT_EQ(overlay.Messages().size(), 1u);
    EXPECT_EQ(overlay.Messages().front()->id, 2);
    screen.Platform().Clock().SleepMilliseconds(1'999);
    screen.Show([&] { overlay.Draw(font); });
    EXPECT_EQ(overlay.Messages().size(), 1u);
    // 1,999 + 1 milliseconds make exactly two seconds, the point at which the message expires; one
    // millisecond earlier it was still listed.
    screen.Platform().Clock().SleepMilliseconds(1);
    screen.Show([&] { overlay.Draw(font); });
    EXPECT_TRUE(overlay.Messages().empty());

    overlay.Add(0, 0, "gone", 5, 0xFFFFFFFF);
    overlay.Clear();
    EXPECT_TRUE(overlay.Messages().empty());
    // The id is 4 because "gone" took 3: Clear does not restart the numbering. Bytes 0xFF and 0xFE
    // never occur in UTF-8, and each becomes one replacement character.
    EXPECT_EQ(overlay.Add(0, 0, "\xFF\xFE not UTF-8", 5, 0xFFFFFFFF), 4);
    EXPECT_EQ(overlay.Messages().front()->text, L"\xFFFD\xFFFD not UTF-8");
}

} // namespace
} // namespace lumo::test
