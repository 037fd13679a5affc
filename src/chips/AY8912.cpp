#include "chips/AY8912.h"

#include <algorithm>
#include <string>

#include "foundation/HexText.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"

namespace {

const std::string kAyTag = "[AY  ] ";

// The width of each register; a store keeps only these bits.
constexpr std::array<uint8_t, AY8912::kRegisterCount> kRegisterMasks = {
    0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF, 0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};

// The chip's logarithmic volume curve, as fractions of 65535.
constexpr std::array<uint32_t, 16> kLevelCurve = {0,     867,   1127,  1725,  2767,  4345,
                                                  6546,  9449,  13130, 17659, 23107, 29539,
                                                  37018, 45607, 55367, 65535};

enum Register : uint8_t {
    kNoisePeriod = 6,
    kMixer = 7,
    kVolumeA = 8,
    kEnvelopeFine = 11,
    kEnvelopeCoarse = 12,
    kEnvelopeShape = 13,
    kPortA = 14,
    kPortB = 15,
};

constexpr uint8_t kUseEnvelope = 0x10;
constexpr uint8_t kPortAOutput = 0x40;
constexpr uint8_t kPortBOutput = 0x80;

// Envelope shape bits.
constexpr uint32_t kHold = 1;
constexpr uint32_t kAlternate = 2;
constexpr uint32_t kAttack = 4;
constexpr uint32_t kContinue = 8;

constexpr uint32_t kToneFractionBits = 19;
constexpr uint32_t kToneFractionMask = (1u << kToneFractionBits) - 1;
// The envelope and noise clock keeps one more fraction bit, so it runs at half the
// tone clock's rate.
constexpr uint32_t kEnvelopeTick = 1u << 20;
constexpr uint32_t kNoiseFeedback = 0x24000;

constexpr int32_t kMaxEnvelopeVolume = 15;

void LogAy(const std::string& text) { GetLogger()->Write(0, kAyTag + text); }

std::string RegisterLine(const std::array<uint8_t, AY8912::kRegisterCount>& registers, size_t first)
{
    std::string line = "  ";
    for (size_t reg = first; reg < first + 8; ++reg) {
        line.append("R").append(utils::Hex2(static_cast<uint8_t>(reg)));
        line.append(":").append(utils::DollarHex2(registers[reg])).append(" ");
    }
    return line;
}

} // namespace

AY8912::AY8912(uint32_t tstatesPerFrame, uint32_t clockHz, uint32_t step)
    : EmulatedAudioDevice(AudioRole::AY), m_tstatesPerFrame(tstatesPerFrame), m_clockHz(clockHz),
      m_step(step)
{
    // A busy tune writes a few dozen registers a frame; the queue grows beyond this
    // once and then keeps its capacity.
    m_changes.reserve(40);
    SetVolume(Volume());
    Reset();
}

AY8912::~AY8912()
{
    if (LogLevelAtLeast(&Settings::AYLogLevel, 1)) LogAy("Highest change count = " + std::to_string(m_highestChangeCount));
}

void AY8912::SetVolume(uint32_t volume)
{
    EmulatedAudioDevice::SetVolume(volume);
    const uint32_t scale = Volume() * kFullLevel / kMaxVolume;
    for (size_t i = 0; i < m_levels.size(); ++i) {
        m_levels[i] = static_cast<int16_t>(i == 0 ? 0 : (scale * kLevelCurve[i] + 32768) / 65535);
    }
}

void AY8912::Reset()
{
    if (LogLevelAtLeast(&Settings::AYLogLevel, 1)) LogAy("Reset");
    m_selectedRegister = 0;
    m_registers.fill(0);
    m_played.fill(0);
    m_changes.clear();
    m_playedChanges = 0;
    m_envelopePeriod = 0;
    m_envelopeFirstCycle = true;
    m_envelopePosition = 0;
    m_envelopeVolume = 0;
    m_envelopeCounter = 0;
    m_envelopeAccumulator = 0;
    m_envelopeShape = 0;
    m_toneAccumulator = 0;
    m_channels.fill(ToneChannel{});
    m_noiseCounter = 0;
    m_noiseOutput = 0;
    m_noiseShift = 1;
    for (uint8_t reg = 0; reg < kRegisterCount; ++reg) Play(reg, 0);
}

uint8_t AY8912::ReadData() const
{
    if (m_selectedRegister >= kRegisterCount) return 0xFF;
    if (m_selectedRegister == kPortA && (m_registers[kMixer] & kPortAOutput) == 0) return 0xFF;
    if (m_selectedRegister == kPortB && (m_registers[kMixer] & kPortBOutput) == 0) return 0xFF;
    return m_registers[m_selectedRegister];
}

void AY8912::WriteData(uint8_t value, uint32_t tstate)
{
    if (LogLevelAtLeast(&Settings::AYLogLevel, 2)) {
        LogAy("Setting register " + std::to_string(m_selectedRegister) + " data " + std::to_string(value));
    }
    if (m_selectedRegister >= kRegisterCount) return;
    m_registers[m_selectedRegister] = value & kRegisterMasks[m_selectedRegister];
    // Without a frame length there is no time to place the write at: it counts from
    // the frame's start.
    const uint32_t position = m_tstatesPerFrame == 0 ? 0 : SamplePosition(tstate, m_tstatesPerFrame);
    m_changes.push_back({static_cast<uint16_t>(position), m_selectedRegister, value});
}

void AY8912::WriteRegisterNow(uint8_t reg, uint8_t value)
{
    if (reg >= kRegisterCount) return;
    m_registers[reg] = value & kRegisterMasks[reg];
    Play(reg, value);
}

void AY8912::Play(uint8_t reg, uint8_t value)
{
    m_played[reg] = value & kRegisterMasks[reg];
    if (reg < kNoisePeriod) {
        ToneChannel& channel = m_channels[reg / 2];
        const size_t fine = reg & ~size_t{1};
        channel.period = std::max<uint32_t>(1, m_played[fine] + 256u * m_played[fine + 1]);
        channel.counter %= channel.period;
    } else if (reg == kNoisePeriod) {
        m_noiseCounter = 0;
    } else if (reg == kEnvelopeFine || reg == kEnvelopeCoarse) {
        m_envelopePeriod = m_played[kEnvelopeFine] + 256u * m_played[kEnvelopeCoarse];
        // Keeping the counter below the new period keeps the next tick to one step;
        // a counter left far above a shortened period would race the envelope through
        // thousands of steps at once.
        m_envelopeCounter = m_envelopePeriod == 0 ? 0 : m_envelopeCounter % m_envelopePeriod;
    } else if (reg == kEnvelopeShape) {
        // The shape starts over; the output keeps its volume until the first step.
        m_envelopeFirstCycle = true;
        m_envelopePosition = 0;
        m_envelopeCounter = 0;
        m_envelopeShape = m_played[kEnvelopeShape];
    }
}

void AY8912::PlayQueuedUpTo(size_t position)
{
    while (m_playedChanges < m_changes.size() && m_changes[m_playedChanges].position <= position) {
        const Change& change = m_changes[m_playedChanges++];
        Play(change.reg, change.value);
    }
}

void AY8912::StartFrame()
{
    // Writes the last frame did not reach (it was not mixed, or they came at or after
    // its end) still set the pitch and the envelope from now on.
    PlayQueuedUpTo(SIZE_MAX);
    m_highestChangeCount = std::max(m_highestChangeCount, m_changes.size());
    m_changes.clear();
    m_playedChanges = 0;
    if (LogLevelAtLeast(&Settings::AYLogLevel, 3)) {
        std::vector<std::string> lines;
        Dump(lines);
        for (const std::string& line : lines) LogAy(line);
    }
}

void AY8912::MixInto(AudioFrame& frame)
{
    for (size_t i = 0; i < frame.size(); ++i) {
        PlayQueuedUpTo(i);
        const int32_t sum = frame[i] + RenderSample();
        frame[i] = static_cast<int16_t>(std::clamp<int32_t>(sum, INT16_MIN, INT16_MAX));
    }
}

int32_t AY8912::RenderSample()
{
    ClockEnvelope();

    m_toneAccumulator += m_step;
    const uint32_t toneTicks = m_toneAccumulator >> kToneFractionBits;
    m_toneAccumulator &= kToneFractionMask;

    const uint8_t mixer = m_played[kMixer];
    int32_t sample = 0;
    for (size_t index = 0; index < m_channels.size(); ++index) {
        ToneChannel& channel = m_channels[index];
        channel.counter += toneTicks;
        if (channel.counter >= channel.period) {
            channel.counter -= channel.period;
            channel.output ^= 1;
        }
        const bool toneOff = (mixer & (1u << index)) != 0;
        const bool noiseOff = (mixer & (8u << index)) != 0;
        if ((channel.output != 0 || toneOff) && (m_noiseOutput != 0 || noiseOff)) {
            const uint8_t volume = m_played[kVolumeA + index];
            sample += (volume & kUseEnvelope) != 0 ? m_levels[m_envelopeVolume] : m_levels[volume & 0x0F];
        }
    }
    return sample;
}

void AY8912::ClockEnvelope()
{
    m_envelopeAccumulator += m_step;
    uint32_t ticks = 0;
    while (m_envelopeAccumulator >= kEnvelopeTick) {
        m_envelopeAccumulator -= kEnvelopeTick;
        ++ticks;
        ++m_envelopeCounter;
        if (m_envelopeCounter >= m_envelopePeriod) {
            // A period of 0 steps once per tick, like a period of 1.
            do {
                m_envelopeCounter -= m_envelopePeriod;
                StepEnvelope();
            } while (m_envelopePeriod != 0 && m_envelopeCounter >= m_envelopePeriod);
        }
    }
    ClockNoise(ticks);
}

void AY8912::ClockNoise(uint32_t ticks)
{
    const uint32_t period = m_played[kNoisePeriod];
    m_noiseCounter += ticks;
    while (m_noiseCounter >= period) {
        m_noiseCounter -= period;
        m_noiseOutput = static_cast<uint8_t>(m_noiseShift & 1);
        if ((m_noiseShift & 1) != 0) m_noiseShift ^= kNoiseFeedback;
        m_noiseShift >>= 1;
        // A period of 0 shifts once per sample, however many ticks passed.
        if (period == 0) break;
    }
}

void AY8912::StepEnvelope()
{
    const bool rising = (m_envelopeShape & kAttack) != 0;
    if (m_envelopePosition == 0) {
        m_envelopeVolume = m_envelopeFirstCycle ? (rising ? 0 : kMaxEnvelopeVolume) : EnvelopeRestartVolume();
    } else if (m_envelopeFirstCycle || ((m_envelopeShape & kContinue) != 0 && (m_envelopeShape & kHold) == 0)) {
        m_envelopeVolume = std::clamp(m_envelopeVolume + (rising ? 1 : -1), 0, kMaxEnvelopeVolume);
    }
    if (++m_envelopePosition == 16) {
        m_envelopePosition = 0;
        m_envelopeFirstCycle = false;
        if ((m_envelopeShape & kAlternate) != 0) m_envelopeShape ^= kAttack;
    }
}

// The volume at the start of every cycle after the first.
int32_t AY8912::EnvelopeRestartVolume() const
{
    if ((m_envelopeShape & kContinue) == 0) return 0;
    if ((m_envelopeShape & kHold) != 0) {
        // A held shape rests on the level its first cycle ended at, or on the other
        // one when it alternates.
        const bool written = (m_played[kEnvelopeShape] & kAttack) != 0;
        const bool endsHigh = (m_envelopeShape & kAlternate) != 0 ? !written : written;
        return endsHigh ? kMaxEnvelopeVolume : 0;
    }
    return (m_envelopeShape & kAttack) != 0 ? 0 : kMaxEnvelopeVolume;
}

void AY8912::Dump(std::vector<std::string>& lines) const
{
    static constexpr char kNames[] = {'A', 'B', 'C'};
    for (size_t index = 0; index < m_channels.size(); ++index) {
        const ToneChannel& channel = m_channels[index];
        const std::string name(1, kNames[index]);
        lines.push_back("  " + name + "cu " + std::to_string(channel.counter) + " " + name + "p " +
                        std::to_string(channel.period) + " " + name + "o " + std::to_string(channel.output));
    }
    lines.push_back("  Ncu " + std::to_string(m_noiseCounter) + " No " + std::to_string(m_noiseOutput) +
                    ", Ecu " + std::to_string(m_envelopeCounter) + " El " + std::to_string(m_envelopeVolume) +
                    " Ectrl " + utils::LowerHex(m_envelopeShape));
    lines.push_back(RegisterLine(m_registers, 0));
    lines.push_back(RegisterLine(m_registers, 8));
    std::string mixer = "  Mixer: ";
    for (int bit = 7; bit >= 0; --bit) mixer += ((m_registers[kMixer] >> bit) & 1) != 0 ? '1' : '0';
    lines.push_back(mixer);
    lines.push_back("  Clock speed: " + std::to_string(m_clockHz) + " hz");
    lines.push_back("  Max register changes in a frame: " + std::to_string(m_highestChangeCount));
}
