/*
 * Builds the simulated machine and hands out its parts: WithMonitors turns screen rectangles into
 * a matching configuration, and the Create functions make graphics, audio and input from the
 * platform's own members. The graphics and input objects keep references to the configuration,
 * clock and journal, so they must be destroyed before the platform.
 */
#include "platform/headless/HeadlessPlatform.h"

#include <utility>

#include "platform/headless/HeadlessGraphics.h"
#include "platform/headless/HeadlessKeyboard.h"

namespace platform::headless {

HeadlessConfig HeadlessConfig::WithMonitors(const std::vector<Rect>& screens)
{
    HeadlessConfig config;
    for (size_t i = 0; i < screens.size(); ++i) {
        const Rect& screen = screens[i];
        DisplayDevice display;
        display.description = L"Headless Display " + std::to_wstring(i + 1);
        display.monitorDescription = L"Headless Monitor";
        display.attachedToDesktop = true;
        display.primary = i == 0;
        display.x = screen.left;
        display.y = screen.top;
        display.width = screen.Width();
        display.height = screen.Height();
        config.displays.push_back(display);

        HeadlessAdapter adapter;
        adapter.identifier.description = "Headless Adapter " + std::to_string(i + 1);
        adapter.identifier.deviceIdentifier[0] = static_cast<uint8_t>(i + 1);
        // Display i and adapter i describe the same screen; HeadlessGraphics::AdapterMonitor
        // follows this index back to the display.
        adapter.displayIndex = i;
        const uint32_t width = static_cast<uint32_t>(screen.Width());
        const uint32_t height = static_cast<uint32_t>(screen.Height());
        adapter.desktopMode = {width, height, 60, d3d::kFormatX8R8G8B8};
        for (const uint32_t format : {d3d::kFormatX8R8G8B8, d3d::kFormatR5G6B5}) {
            for (const auto& [modeWidth, modeHeight] : {std::pair{640u, 480u}, {800u, 600u}, {1024u, 768u}}) {
                adapter.modes.push_back({modeWidth, modeHeight, 60, format});
            }
            // The screen's own size is added without a check for duplicates, so an 800x600 screen
            // lists that mode twice in each format.
            adapter.modes.push_back({width, height, 60, format});
        }
        adapter.deviceTypes = {d3d::kDeviceHal};
        adapter.caps.deviceCaps = d3d::kCapsHwTransformAndLight | d3d::kCapsPureDevice;
        adapter.depthFormats = {d3d::kFormatD16, d3d::kFormatD24X8};
        config.adapters.push_back(adapter);
    }
    return config;
}

// Members are built in the order the class declares them, which puts the configuration before the
// clock that takes its start time, and the journal before the system and desktop that are given
// it.
HeadlessPlatform::HeadlessPlatform(HeadlessConfig config)
    : m_config(std::move(config)),
      m_clock(m_config.startMilliseconds),
      m_system(m_config, m_journal),
      m_desktop(m_config, m_clock, m_journal)
{
}

std::unique_ptr<GraphicsSystem> HeadlessPlatform::CreateGraphics()
{
    if (!m_config.hasGraphics) return nullptr;
    return std::make_unique<HeadlessGraphics>(m_config, m_desktop, m_clock, m_journal);
}

std::unique_ptr<AudioDevice> HeadlessPlatform::CreateAudioDevice()
{
    if (!m_config.hasAudio) return nullptr;
    return std::make_unique<HeadlessAudioDevice>(m_config, m_clock, m_audioWrites);
}

int32_t HeadlessPlatform::CreateInputSystem(std::unique_ptr<InputSystem>& input)
{
    m_journal.push_back("CreateInputSystem");
    input.reset();
    // The request is already journalled when the configured error is returned, and the caller's
    // pointer is null by then.
    if (m_config.keyboard.createInputSystem != 0) return m_config.keyboard.createInputSystem;
    input = std::make_unique<HeadlessInputSystem>(m_config.keyboard, m_clock, m_journal);
    return 0;
}

} // namespace platform::headless
