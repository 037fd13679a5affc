// GIF recording through the host: the capture interval and frame delay of each rate,
// the refusals, the listener events, the ends of a recording (a stop, a new recording, a
// change of picture size, the host's destruction) and the capture of FLASH while
// paused. gifsicle and netpbm, independent GIF readers, check a recording of a booting
// 48K running a program that paints border stripes inside the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "emulation/Machine.h"
#include "foundation/FsPath.h"
#include "foundation/Settings.h"
#include "host/GifFrame.h"
#include "host/GifRecorder.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"
#include "HostFixture.h"

namespace {

using lumo::test::LogCapture;

// One frame at 50 Hz, the step by which the tests move the host's clock.
constexpr int64_t kGifFrame = 20000000; // ns

// A missing file gives an empty vector, so a comparison with expected bytes fails without an
// exception.
std::vector<uint8_t> ReadAll(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A finished GIF ends with its trailer byte.
bool IsFinishedGif(const std::filesystem::path& path)
{
    const std::vector<uint8_t> bytes = ReadAll(path);
    // The size is tested first, since the six header bytes and back() need a file that long. The
    // images between header and trailer are not examined.
    return bytes.size() > 6 && std::string(bytes.begin(), bytes.begin() + 6) == "GIF89a" && bytes.back() == 0x3B;
}

// What gifsicle --info says of a GIF.
struct GifInfo {
    int images = 0;
    std::string screen;   // "352x296"
    int globalColours = 0;
    bool loopsForever = false;
    std::vector<std::string> delays; // "0.04s" per image
};

// Picks the facts out of the tool's text by pattern. A field whose pattern is not found keeps its
// default, so an unexpected wording shows up as 0 or an empty string in the checks; nullopt means
// the tool gave no output to parse.
std::optional<GifInfo> GifsicleInfo(const std::filesystem::path& path)
{
    const std::optional<std::string> text = lumo::test::ToolOutput("gifsicle --info '" + path.string() + "'");
    if (!text) return std::nullopt;
    GifInfo info;
    std::smatch match;
    if (std::regex_search(*text, match, std::regex(R"((\d+) images?)"))) info.images = std::stoi(match[1]);
    if (std::regex_search(*text, match, std::regex(R"(logical screen (\d+x\d+))"))) info.screen = match[1];
    if (std::regex_search(*text, match, std::regex(R"(global color table \[(\d+)\])"))) {
        info.globalColours = std::stoi(match[1]);
    }
    info.loopsForever = text->find("loop forever") != std::string::npos;
    const std::regex delay(R"(delay (\S+))");
    // Collects the delays in file order, so comparing the whole list checks the number of timed
    // images as well as each duration.
    for (auto it = std::sregex_iterator(text->begin(), text->end(), delay); it != std::sregex_iterator(); ++it) {
        info.delays.push_back((*it)[1]);
    }
    return info;
}

// One frame of a GIF as gifsicle unoptimises it, read through netpbm's giftopnm: RGB
// triples, rows top to bottom.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;

    // Packs a pixel as 0xRRGGBB, the same form as PaletteRgb. In a picture 352 wide, pixel (1, 1)
    // starts at byte (352 + 1) * 3 = 1059. Only the end of the buffer is checked, so x must be
    // below width or the pixel comes from a later row.
    uint32_t At(uint32_t x, uint32_t y) const
    {
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return static_cast<uint32_t>(rgb.at(i) << 16 | rgb.at(i + 1) << 8 | rgb.at(i + 2));
    }
};

// The index counts from 0, as gifsicle numbers frames. Optimised frames may hold just the changed
// part of the picture, and -U rebuilds them in full, so that any pixel can be looked up.
std::optional<Picture> ExtractFrame(const std::filesystem::path& gif, int index, const std::filesystem::path& ppm)
{
    const std::string command = "gifsicle -U '" + gif.string() + "' '#" + std::to_string(index) +
                                "' | giftopnm > '" + ppm.string() + "'";
    if (!lumo::test::ToolOutput(command)) return std::nullopt;
    std::ifstream file(ppm, std::ios::binary);
    std::string magic;
    Picture picture;
    uint32_t maxValue = 0;
    file >> magic >> picture.width >> picture.height >> maxValue;
    // One whitespace byte separates the header from the binary samples, and >> leaves it unread.
    // Skipping more than one would swallow pixel bytes that happen to equal a space or a newline.
    file.get();
    // At expects three samples of one byte for each pixel, so other netpbm formats and depths are
    // refused.
    if (magic != "P6" || maxValue != 255) return std::nullopt;
    picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
    file.read(reinterpret_cast<char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
    // A short read sets the fail state, so a truncated picture is not returned.
    if (!file) return std::nullopt;
    return picture;
}

// The palette is a flat run of RGB triples: index 2 reads bytes 6, 7 and 8.
uint32_t PaletteRgb(uint8_t index)
{
    return static_cast<uint32_t>(kGifPalette[index * 3] << 16 | kGifPalette[index * 3 + 1] << 8 |
                                 kGifPalette[index * 3 + 2]);
}

// Drives a host with a 48K through simulated time and keeps the optimisation settings from leaking
// into other tests.
class GifRecordingTest : public lumo::test::HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        // A skip or fatal failure in the base's SetUp returns only from that function, so it has
        // to be tested here before the host is used.
        if (IsSkipped() || HasFatalFailure()) return;
        Settings& settings = GetSettings();
        // The settings are global and some tests change them, so TearDown puts these values back.
        m_saved = {settings.GIFOptimiseTransparency, settings.GIFOptimiseSubWindow};
        ASSERT_NE(host->SwitchToMachine(MACHINE_ZXSPECTRUM48), nullptr);
        // Drops the events of the switch, so that the tests can compare the list with their own
        // recording events alone.
        events.list.clear();
    }

    void TearDown() override
    {
        GetSettings().GIFOptimiseTransparency = m_saved.first;
        GetSettings().GIFOptimiseSubWindow = m_saved.second;
    }

    void RunFrames(int count)
    {
        // m_now carries on from one call to the next, so the host sees a steady clock through a
        // whole test, even when the machine changes or pauses between calls.
        for (int i = 0; i < count; ++i, m_now += kGifFrame) host->Update(m_now);
    }

    // Gif and GifPath name the same file: the first for reading it back, the second in the wide
    // form the host takes.
    std::filesystem::path Gif(const std::string& name) const { return folder / name; }
    std::wstring GifPath(const std::string& name) const { return Path(name); }

    int64_t m_now = 0;
    std::pair<bool, bool> m_saved;
};

TEST_F(GifRecordingTest, EachRateCapturesEveryNthFrameAndLastsAsLongAsTheFrames)
{
    struct Case {
        uint32_t fps;
        uint32_t everyNth;
        uint16_t delay;
        const char* logged; // the rate really captured
    };
    // The interval is 50 / fps rounded down, and the delay is 2 hundredths of a second for each
    // frame in it. For 16 fps, 50 / 16 gives 3, so the delay is 6 and the rate really captured is
    // 100 / 6 = 16.67.
    const Case cases[] = {
        {50, 1, 2, "50"}, {25, 2, 4, "25"}, {30, 1, 2, "50"}, {20, 2, 4, "25"},
        {16, 3, 6, "16.67"}, {1, 50, 100, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        LogCapture log;
        // From the second pass on, the previous recording is still running on the same path, so
        // this call also has to finish it.
        ASSERT_EQ(host->StartGifRecording(GifPath("rate.gif"), c.fps, true), LS_OK);
        // The recorder belongs to the host and each start brings a new recording, so the reference
        // is taken afresh in every pass.
        const GifRecorder& gif = *host->GetGifRecorder();
        RunFrames(static_cast<int>(c.everyNth)); // one frame, so that the file can be finished
        EXPECT_EQ(gif.EveryNth(), c.everyNth);
        EXPECT_EQ(gif.Delay(), c.delay);
        EXPECT_EQ(log.Texts().at(0), "[HOST] Creating GIF " + Gif("rate.gif").string() + " @ " + c.logged +
                                         " FPS. Optimisations: Transparency Sub-win");
    }
    host->StopGifRecording();
    EXPECT_TRUE(IsFinishedGif(Gif("rate.gif")));
}

TEST_F(GifRecordingTest, OptimisationsComeFromTheSettings)
{
    struct Case {
        bool transparency;
        bool subWindow;
        const char* text;
    };
    // The space after Transparency is part of the logged word, as it separates it from Sub-win
    // when both are on.
    for (const Case& c : {Case{false, false, "None"}, Case{true, false, "Transparency "},
                          Case{false, true, "Sub-win"}}) {
        GetSettings().GIFOptimiseTransparency = c.transparency;
        GetSettings().GIFOptimiseSubWindow = c.subWindow;
        LogCapture log;
        ASSERT_EQ(host->StartGifRecording(GifPath("o.gif"), 50, false), LS_OK);
        RunFrames(3);
        host->StopGifRecording();
        // The prefix is included so that an extra optimisation logged in front of the expected one
        // fails the test.
        EXPECT_TRUE(log.Texts().at(0).ends_with(std::string("Optimisations: ") + c.text)) << log.Texts().at(0);
        EXPECT_TRUE(IsFinishedGif(Gif("o.gif")));
    }
}

TEST_F(GifRecordingTest, RefusalsLeaveNoRecorder)
{
    struct Case {
        const char* name;
        uint32_t fps;
        std::wstring path;
        LSError status;
        std::string logged; // the recorder's line, empty for none
    };
    // The frame rates are the first values outside the accepted range of 1 to 50, both ends of
    // which the rate test records with.
    const Case cases[] = {
        {"fps 0", 0, GifPath("a.gif"), LS_BAD_PARAM, "[AGIF] Begin: FPS value of 0 is out of range"},
        {"fps 51", 51, GifPath("a.gif"), LS_BAD_PARAM, "[AGIF] Begin: FPS value of 51 is out of range"},
        {"empty path", 25, L"", LS_BAD_PARAM, "[AGIF] Begin: Empty path passed in"},
        {"no such folder", 25, GifPath("missing/a.gif"), LS_NOT_SUPPORTED, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(host->StartGifRecording(c.path, c.fps, true), c.status);
        EXPECT_EQ(host->GetGifRecorder(), nullptr);
        // One line is logged before the recorder is asked to begin, so the recorder's own
        // complaint is the second. A folder that does not exist adds no line and is reported by
        // the status alone.
        ASSERT_EQ(log.Lines().size(), c.logged.empty() ? 1u : 2u);
        if (!c.logged.empty()) {
            EXPECT_EQ(log.Lines()[1].text, c.logged);
            EXPECT_EQ(log.Lines()[1].level, 2);
        }
    }
    EXPECT_TRUE(events.list.empty());

    // With no machine there is no picture to record, which has a status of its own.
    host->ReplaceMachine(nullptr);
    EXPECT_EQ(host->StartGifRecording(GifPath("a.gif"), 25, true), LS_NO_MACHINE);
    EXPECT_EQ(host->GetGifRecorder(), nullptr);
}

TEST_F(GifRecordingTest, ANewRecordingFinishesTheLastOneFirst)
{
    ASSERT_EQ(host->StartGifRecording(GifPath("first.gif"), 25, true), LS_OK);
    RunFrames(4);
    ASSERT_EQ(host->StartGifRecording(GifPath("second.gif"), 25, true), LS_OK);
    // Checked while the second recording runs: the first file must be complete as soon as the new
    // start returns.
    EXPECT_TRUE(IsFinishedGif(Gif("first.gif")));
    host->StopGifRecording();
    host->StopGifRecording(); // nothing runs: nobody hears of it
    // The 0 of the first recording comes before the 1 of the second, and the repeated stop adds
    // nothing.
    EXPECT_EQ(events.ValuesOf(kEventGifRecording), (std::vector<int>{1, 0, 1, 0}));
    EXPECT_TRUE(IsFinishedGif(Gif("second.gif")));
}

TEST_F(GifRecordingTest, APictureOfAnotherSizeEndsTheRecording)
{
    ASSERT_EQ(host->StartGifRecording(GifPath("sized.gif"), 50, true), LS_OK);
    RunFrames(3);
    ASSERT_NE(host->SwitchToMachine(MACHINE_JUPITERACE), nullptr); // no border
    // Capturing starts after the switch, so the log holds what the next frame causes.
    LogCapture log;
    RunFrames(1);
    // The recorder outlives the end of its recording here, so a non-null pointer does not mean
    // that capture is going on; IsRecording tells.
    ASSERT_NE(host->GetGifRecorder(), nullptr);
    EXPECT_FALSE(host->GetGifRecorder()->IsRecording());
    // 352 by 296 is the 48K picture with its border, 256 by 192 the bare screen.
    const std::string stopped =
        "[AGIF] Stopping animated GIF creation due to dimensions changing from (352,296) to (256,192)";
    const auto line = std::find_if(log.Lines().begin(), log.Lines().end(),
                                   [&](const lumo::test::LogLine& l) { return l.text == stopped; });
    ASSERT_NE(line, log.Lines().end());
    EXPECT_EQ(line->level, 1);
    EXPECT_TRUE(IsFinishedGif(Gif("sized.gif")));
    EXPECT_EQ(events.ValuesOf(kEventGifRecording), std::vector<int>{1}) << "no event for this end";
}

// A recording streams beside its target, which keeps what it had until the recording
// ends.
TEST_F(GifRecordingTest, TheTargetIsReplacedOnlyWhenTheRecordingEnds)
{
    const std::vector<uint8_t> previous = {'o', 'l', 'd'};
    // The temporary stream closes at the end of this statement, so the old contents are on disk
    // before the recording starts.
    std::ofstream(Gif("kept.gif"), std::ios::binary) << "old";
    ASSERT_EQ(host->StartGifRecording(GifPath("kept.gif"), 50, true), LS_OK);
    RunFrames(5);
    EXPECT_EQ(ReadAll(Gif("kept.gif")), previous);
    // Frames go to a file beside the target with this suffix, which must be gone once the
    // recording has taken the target's place.
    EXPECT_TRUE(std::filesystem::exists(Gif("kept.gif.lumo-save.tmp")));
    host->StopGifRecording();
    EXPECT_TRUE(IsFinishedGif(Gif("kept.gif")));
    EXPECT_FALSE(std::filesystem::exists(Gif("kept.gif.lumo-save.tmp")));

    // A device is never replaced by a recording.
    EXPECT_EQ(host->StartGifRecording(L"/dev/null", 50, true), LS_NOT_SUPPORTED);
}

TEST_F(GifRecordingTest, AnEncoderErrorEndsTheRecordingAndKeepsThePreviousFile)
{
    std::ofstream(Gif("full.gif"), std::ios::binary) << "old";
    // Makes writes fail past 16384 bytes, as a full disk would. It is set after the old file is
    // written and stays in force until the test ends.
    const lumo::test::FileSizeLimit fullDisk(16384);
    ASSERT_EQ(host->StartGifRecording(GifPath("full.gif"), 50, true), LS_OK);
    LogCapture log;
    // The bound ends the loop if the error does not come. The addresses reach 0x4000 + 499 =
    // 0x41F3, still inside the screen bitmap, so each write changes visible pixels.
    for (int frame = 0; frame < 500 && host->GetGifRecorder()->IsRecording(); ++frame) {
        // A changing screen, so that no frame repeats the last one.
        host->GetMachine()->WriteByte(static_cast<uint16_t>(0x4000 + frame), 0x55);
        RunFrames(1);
    }
    EXPECT_FALSE(host->GetGifRecorder()->IsRecording());
    ASSERT_FALSE(log.Lines().empty());
    // The error number is matched as any digits, since the test is about the halt and not about
    // which call failed.
    EXPECT_TRUE(std::regex_match(log.Lines()[0].text,
                                 std::regex(R"(\[AGIF\] cgif error \d+ when adding a frame\. Halting GIF recording\.)")))
        << log.Lines()[0].text;
    EXPECT_EQ(log.Lines()[0].level, 1);
    // A failed recording must leave the old file whole and take its own partial file away.
    EXPECT_EQ(ReadAll(Gif("full.gif")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_FALSE(std::filesystem::exists(Gif("full.gif.lumo-save.tmp")));
}

TEST_F(GifRecordingTest, TheHostsDestructionFinishesTheFile)
{
    ASSERT_EQ(host->StartGifRecording(GifPath("last.gif"), 50, false), LS_OK);
    RunFrames(2);
    // Nothing has stopped the recording, so the finished file below can come only from the host's
    // destructor.
    host.reset();
    EXPECT_TRUE(IsFinishedGif(Gif("last.gif")));
}

TEST_F(GifRecordingTest, IndependentReadersSeeTheFramesTheirTimingAndTheirPixels)
{
    LUMO_REQUIRE_TOOL("gifsicle");
    LUMO_REQUIRE_TOOL("giftopnm");
    // After the boot: HALT, a blue border, about 20,000 T-states later red for as long
    // again, then blue to the end of the frame; the top-left screen cell is bright red
    // ink on bright cyan paper, four pixels of each.
    const std::vector<uint8_t> program = {
        0x76,                         // HALT
        0x3E, 0x01, 0xD3, 0xFE,       // LD A,1 : OUT (254),A
        0x01, 0x02, 0x03,             // LD BC,770
        0x0B, 0x78, 0xB1, 0x20, 0xFB, // DEC BC : LD A,B : OR C : JR NZ,-5
        0x3E, 0x02, 0xD3, 0xFE,       // LD A,2 : OUT (254),A
        0x01, 0x02, 0x03,             // LD BC,770
        0x0B, 0x78, 0xB1, 0x20, 0xFB, // DEC BC : LD A,B : OR C : JR NZ,-5
        0x3E, 0x01, 0xD3, 0xFE,       // LD A,1 : OUT (254),A
        0x18, 0xE1,                   // JR 0x8000
    };
    const std::filesystem::path gif = Gif("boot.gif");
    ASSERT_EQ(host->StartGifRecording(GifPath("boot.gif"), 25, true), LS_OK);
    // 90 + 10 frames at 25 a second, which captures every second frame, make the 50 images
    // expected below.
    constexpr int kBootFrames = 90;
    constexpr int kProgramFrames = 10;
    RunFrames(kBootFrames);
    Machine& machine = *host->GetMachine();
    // Written after the boot, because the ROM's start-up clears memory. Each delay loop makes 770
    // passes of 26 T-states, about 20,020, or some 89 lines of 224. That leaves picture row 40
    // blue, row 130 red and row 295 blue again. The last jump goes back 31 bytes, the length of
    // the program, to the HALT.
    for (size_t i = 0; i < program.size(); ++i) machine.WriteByte(static_cast<uint16_t>(0x8000 + i), program[i]);
    // The top-left cell's first row: 0xF0 sets the left four pixels to ink and leaves the right
    // four as paper.
    machine.WriteByte(0x4000, 0xF0);
    // 0x6A is bright, paper 5, ink 2. Bright adds 8 to the palette index, giving 10 for ink and 13
    // for paper.
    machine.WriteByte(0x5800, 0x6A);
    // The HALT resumes only on an interrupt, which the booted ROM has left enabled, so the stripes
    // start at the same place in each frame.
    host->SetRegister(zude80::Z80Register::Pc, 0x8000);
    RunFrames(kProgramFrames);
    // The target appears under its own name when the recording ends, so this must come before the
    // tools read it.
    host->StopGifRecording();

    const std::optional<GifInfo> info = GifsicleInfo(gif);
    ASSERT_TRUE(info);
    constexpr int kCaptured = (kBootFrames + kProgramFrames) / 2;
    EXPECT_EQ(info->images, kCaptured);
    EXPECT_EQ(info->screen, "352x296");
    EXPECT_GT(info->globalColours, 0);
    EXPECT_LE(info->globalColours, 16);
    EXPECT_TRUE(info->loopsForever);
    // Two frames of 20 ms make 0.04 seconds for each image.
    EXPECT_EQ(info->delays, std::vector<std::string>(kCaptured, "0.04s")) << "25 frames a second, real time";

    const std::optional<Picture> frame = ExtractFrame(gif, kCaptured - 1, folder / "last.ppm");
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->width, 352u);
    ASSERT_EQ(frame->height, 296u);
    const SpeccyDisplayFrame& display = *machine.GetDisplay();
    // The list opens with the colour at the start of the frame, so two changes within the frame
    // make at least three entries. Without them the stripe points below would prove nothing.
    ASSERT_GT(display.borderChanges.size(), 2u) << "the last frame has stripes";
    struct Point {
        uint32_t x;
        uint32_t y;
        uint8_t index;
    };
    // The screen starts 48 pixels from the left and 56 from the top, so the painted cell covers x
    // 48 to 55: ink up to 51, paper from 52.
    const Point points[] = {
        {0, 0, 1},     {351, 40, 1},  {20, 130, 2}, {340, 130, 2}, {0, 295, 1}, // border stripes
        {48, 56, 10},  {51, 56, 10},  {52, 56, 13}, {55, 56, 13},               // the painted cell
        {100, 100, 7},                                                          // white paper
    };
    for (const Point& p : points) {
        EXPECT_EQ(frame->At(p.x, p.y), PaletteRgb(p.index)) << p.x << "," << p.y;
    }
}

TEST_F(GifRecordingTest, PausedFlashStepsAreCaptured)
{
    LUMO_REQUIRE_TOOL("gifsicle");
    ASSERT_EQ(host->StartGifRecording(GifPath("paused.gif"), 50, false), LS_OK);
    host->SetPaused(true);
    // 40 frames cross two phase changes at least. The pictures between changes are alike, yet each
    // must still be captured for the timing to hold.
    RunFrames(40); // FLASH changes phase every 16 frames
    host->StopGifRecording();
    const std::optional<GifInfo> info = GifsicleInfo(Gif("paused.gif"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->images, 40);
    int hundredths = 0;
    // stod stops at the s of "0.02s". Adding 0.5 rounds to the nearest hundredth, as the product
    // may fall just below 2 and the cast would cut it to 1.
    for (const std::string& delay : info->delays) hundredths += static_cast<int>(std::stod(delay) * 100 + 0.5);
    EXPECT_EQ(hundredths, 80) << "every paused frame lasts its 2 hundredths";
}

} // namespace
