#pragma once
// The keyboard of a headless run: the keys the configuration holds down at the run's
// time, behind the set-up steps, losses and failed acquisitions it configures. The
// set-up steps and every acquisition go into the run's journal.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/KeyboardDevice.h"
#include "platform/headless/HeadlessClock.h"
#include "platform/headless/HeadlessConfig.h"

namespace platform::headless {

class HeadlessInputSystem final : public InputSystem {
public:
    HeadlessInputSystem(const HeadlessKeyboardConfig& config, HeadlessClock& clock, std::vector<std::string>& journal)
        : m_config(config), m_clock(clock), m_journal(journal)
    {
    }

    int32_t CreateKeyboard(std::unique_ptr<KeyboardDevice>& keyboard) override;

private:
    const HeadlessKeyboardConfig& m_config;
    HeadlessClock& m_clock;
    std::vector<std::string>& m_journal;
};

} // namespace platform::headless
