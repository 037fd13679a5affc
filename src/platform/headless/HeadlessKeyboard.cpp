/*
 * Plays a scripted keyboard against the run's clock: HeadlessInputSystem creates it or returns the
 * configured error, and a read works out from the configured times which keys are down. Reading
 * needs a successful Acquire first; a configured loss ends the acquisition, and the caller must
 * then acquire again. Configuration, clock and journal are held by reference and must outlive the
 * keyboard.
 */
#include "platform/headless/HeadlessKeyboard.h"

#include <algorithm>

namespace platform::headless {
namespace {

// DIERR_NOTACQUIRED.
constexpr int32_t kResultNotAcquired = static_cast<int32_t>(0x8007000Cu);

class HeadlessKeyboard final : public KeyboardDevice {
public:
    HeadlessKeyboard(const HeadlessKeyboardConfig& config, HeadlessClock& clock, std::vector<std::string>& journal)
        : m_config(config), m_clock(clock), m_journal(journal), m_failedAcquisitions(config.failedAcquisitions)
    {
    }
    ~HeadlessKeyboard() override { m_journal.push_back("ReleaseKeyboard"); }

    int32_t SetKeyStateFormat() override
    {
        m_journal.push_back("SetKeyStateFormat");
        return m_config.setKeyStateFormat;
    }

    int32_t SetCooperativeLevel(WindowId) override
    {
        m_journal.push_back("SetCooperativeLevel " + std::to_string(dinput::kCooperativeLevel));
        return m_config.setCooperativeLevel;
    }

    int32_t Acquire() override
    {
        m_journal.push_back("AcquireKeyboard");
        if (m_failedAcquisitions > 0) {
            --m_failedAcquisitions;
            return dinput::kResultInputLost;
        }
        m_acquiredAt = m_clock.Milliseconds();
        m_acquired = true;
        return 0;
    }

    int32_t Unacquire() override
    {
        m_journal.push_back("UnacquireKeyboard");
        m_acquired = false;
        return 0;
    }

    int32_t ReadKeyState(std::span<uint8_t, dinput::kKeyStateBytes> keys) override
    {
        const int64_t now = m_clock.Milliseconds();
        if (!m_acquired) return kResultNotAcquired;
        const auto& losses = m_config.lossMilliseconds;
        // A loss counts if it falls after the last successful Acquire and no later than now.
        // Acquired at 100 with a loss at 250, a read at 300 reports it; once acquired again at
        // 300, the loss lies in the past and is not reported twice.
        if (std::any_of(losses.begin(), losses.end(), [&](int64_t at) { return at > m_acquiredAt && at <= now; })) {
            m_acquired = false;
            return dinput::kResultInputLost;
        }
        std::fill(keys.begin(), keys.end(), uint8_t{0});
        for (const KeyHold& hold : m_config.holds) {
            // The end is exclusive: a hold from 100 to 200 is down at 199 and up at 200.
            if (hold.fromMilliseconds <= now && now < hold.untilMilliseconds) keys[hold.code] = 0x80;
        }
        return 0;
    }

private:
    const HeadlessKeyboardConfig& m_config;
    HeadlessClock& m_clock;
    std::vector<std::string>& m_journal;
    // Counted down on a copy, so another keyboard made from the same configuration starts with the
    // full number of failures.
    uint32_t m_failedAcquisitions;
    bool m_acquired = false;
    int64_t m_acquiredAt = 0;
};

} // namespace

int32_t HeadlessInputSystem::CreateKeyboard(std::unique_ptr<KeyboardDevice>& keyboard)
{
    m_journal.push_back("CreateKeyboard");
    keyboard.reset();
    if (m_config.createKeyboard != 0) return m_config.createKeyboard;
    keyboard = std::make_unique<HeadlessKeyboard>(m_config, m_clock, m_journal);
    return 0;
}

} // namespace platform::headless
