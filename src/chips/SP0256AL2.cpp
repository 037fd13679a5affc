#include "chips/SP0256AL2.h"

#include <algorithm>
#include <span>
#include <sstream>

#include "foundation/Logger.h"
#include "foundation/Settings.h"

namespace {

const std::string kSpeechTag = "[AL2 ] ";

constexpr uint32_t kAllophoneMask = kChipAllophoneCount - 1;
// Allophones 0-4 are the pauses, where the speech text is written out.
constexpr uint32_t kPauseCount = 5;
// A longer speech text is written out at the next allophone.
constexpr size_t kSpeechLineLength = 73;
// From this many starts in a row an allophone is summed up instead of repeated.
constexpr uint32_t kRepeatSummary = 10;
// Frames without speech after which the speech text is written out.
constexpr uint32_t kIdleFlushFrames = 10;
// A pack sample of 255 at volume 100 gives 8160.
constexpr uint32_t kSampleScale = 32;
constexpr float kOutputRate = 44100.0f;

void LogSpeechChip(const std::string& text) { GetLogger()->Write(0, kSpeechTag + text); }

} // namespace

SP0256AL2::SP0256AL2(const SpeechClock& clock, const AllophonePack& pack)
    : EmulatedAudioDevice(AudioRole::Speech), m_clock(clock), m_pack(pack), m_samples(kAudioFrameSamples, 0)
{
    // Room for the longest text between two flushes, so speaking never allocates.
    m_speechText.reserve(2 * kSpeechLineLength);
    SetSpeed(kNormalSpeed);
}

SP0256AL2::~SP0256AL2()
{
    FlushSpeechLog();
}

void SP0256AL2::SetSpeed(uint32_t percent)
{
    m_speed = percent;
    m_step = static_cast<float>(m_pack.SampleRate()) / kOutputRate * static_cast<float>(percent) / 100.0f;
}

void SP0256AL2::Reset()
{
    m_position = kIdle;
    m_current = 0;
    m_fillPosition = 0;
    m_lastSpoken = kNoAllophone;
    m_repeatCount = 0;
    m_idleFrames = 0;
    m_speechText.clear();
    SetSpeed(kNormalSpeed);
}

void SP0256AL2::StartFrame()
{
    m_fillPosition = 0;
    std::fill(m_samples.begin(), m_samples.end(), int16_t{0});
}

void SP0256AL2::FinishFrame()
{
    RenderTo(kAudioFrameSamples);
    if (IsPlaying()) {
        m_idleFrames = 0;
    } else if (++m_idleFrames == kIdleFlushFrames) {
        FlushSpeechLog();
    }
}

void SP0256AL2::MixInto(AudioFrame& frame)
{
    MixSaturating(frame, m_samples);
}

size_t SP0256AL2::CurrentSample() const
{
    const uint32_t tstatesPerFrame = m_clock.TStatesPerFrame();
    if (tstatesPerFrame == 0) return 0;
    return SamplePosition(m_clock.FrameTState(), tstatesPerFrame);
}

void SP0256AL2::WriteAllophone(uint8_t value)
{
    if (!m_pack.IsLoaded()) return;
    if (m_queueSize >= kQueueCapacity) {
        if (GetSettings().AYLogLevel >= 2) LogDiscarded(value);
        return;
    }
    m_queue[m_queueSize++] = static_cast<uint8_t>(value & kAllophoneMask);
    if (!IsPlaying()) {
        // The samples between the old and the new fill position stay silent.
        m_fillPosition = std::min(CurrentSample(), kAudioFrameSamples - 1);
        StartNextAllophone();
    }
}

void SP0256AL2::StartNextAllophone()
{
    if (m_queueSize == 0) return;
    m_current = m_queue[0];
    m_queue[0] = m_queue[1];
    --m_queueSize;
    m_startTState = m_clock.AbsoluteTState();
    AppendToSpeechText(m_current);
    if (m_current < kPauseCount || m_speechText.size() > kSpeechLineLength) FlushSpeechLog();
    m_position = 0;
}

// A run of one allophone is written out at most nine times; from the tenth start on it
// is summed up with its length once a different allophone starts.
void SP0256AL2::AppendToSpeechText(uint32_t allophone)
{
    if (allophone == m_lastSpoken) {
        if (++m_repeatCount >= kRepeatSummary) return;
    } else {
        if (m_repeatCount >= kRepeatSummary) {
            m_speechText += AllophoneName(m_lastSpoken);
            m_speechText += " x ";
            m_speechText += std::to_string(m_repeatCount);
            m_speechText += ' ';
        }
        m_lastSpoken = allophone;
        m_repeatCount = 1;
    }
    m_speechText += AllophoneName(allophone);
}

void SP0256AL2::CatchUp()
{
    RenderTo(CurrentSample());
}

// Every output sample is written once and moves the read position once, so how often
// the owner catches up (a program polling the busy line) never changes the sound.
void SP0256AL2::RenderTo(size_t end)
{
    if (!IsPlaying()) {
        // The new allophone sounds from the next call on.
        StartNextAllophone();
        return;
    }
    const int32_t scale = static_cast<int32_t>(Volume() * kSampleScale / kMaxVolume);
    size_t i = m_fillPosition;
    // Each turn either writes a sample or takes an allophone from the queue, so the
    // loop ends after at most the frame's samples plus the queue's length.
    while (i < end && IsPlaying()) {
        // An allophone the pack's table does not reach has no samples and plays nothing.
        const std::span<const uint8_t> samples = m_pack.Samples(m_current);
        if (m_position >= static_cast<double>(samples.size())) {
            m_position = kIdle;
            StartNextAllophone();
            continue;
        }
        m_samples[i++] = static_cast<int16_t>(samples[static_cast<size_t>(m_position)] * scale);
        m_position += m_step;
    }
    m_fillPosition = std::max(m_fillPosition, end);
}

void SP0256AL2::FlushSpeechLog()
{
    if (m_speechText.empty()) return;
    if (m_logSpeech) LogSpeechChip(m_speechText);
    m_speechText.clear();
}

void SP0256AL2::LogDiscarded(uint8_t value)
{
    FlushSpeechLog();
    LogSpeechChip("Discarding allophone #" + std::to_string(value) + " " + std::string(AllophoneName(value & kAllophoneMask)));
    if (!IsPlaying()) return;

    const AllophoneEntry entry = m_current < m_pack.Count() ? m_pack.Entries()[m_current] : AllophoneEntry{};
    std::ostringstream current;
    current << "  Current allophone #" << m_current << " " << AllophoneName(m_current)
            << " sample pos: " << m_position << " / " << entry.length << ", blocking " << entry.blockingTime;
    LogSpeechChip(current.str());
    const uint64_t now = m_clock.AbsoluteTState();
    LogSpeechChip("  Which started playing at " + std::to_string(m_startTState) + ", " + std::to_string(now - m_startTState) +
        " t-states ago");
    LogSpeechChip("  Queued allophone: " +
        (m_queueSize > 0 ? std::string(AllophoneName(m_queue[0])) : std::string("None")));
}

void SP0256AL2::Dump(std::vector<std::string>& lines) const
{
    lines.push_back(std::string("  Playing allophone: ") + (IsPlaying() ? "true" : "false"));
    lines.push_back("  Current allophone: " + std::to_string(m_current));
    lines.push_back("  Last allophone: " + std::to_string(m_lastSpoken));
}
