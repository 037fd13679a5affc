#include <algorithm>
#include <array>
#include <utility>

#include "chips/EmulatedAudioDevice.h"
#include "emulation/Machine.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "host/MachineHost.h"
#include "platform/Clock.h"
#include "saver/BitmapFont.h"
#include "saver/KeyboardInput.h"
#include "saver/SaverLuaInterface.h"
#include "saver/LumoScrive.h"
#include "saver/ScreenQuad.h"
#include "saver/SoundOutput.h"
#include "saver/SpectrumDisplay.h"
#include "saver/SqliteErrorLog.h"
#include "saver/TextOverlay.h"

namespace {

constexpr uint32_t kFontPoints = 12;
// The statistics line sits at the bottom left, away from the scripts' titles at the
// top, and has a black outline so that it stays readable over any text or picture.
constexpr float kStatisticsX = 20;
constexpr float kStatisticsFromBottom = 40;
constexpr uint32_t kStatisticsColour = 0xFFFFFF00;
constexpr uint32_t kStatisticsOutlineColour = 0xFF000000;
constexpr std::array<std::pair<float, float>, 4> kStatisticsOutline = {{{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}};

} // namespace

HResult CLumoScrive::OnSceneInit()
{
    const SaverMode mode = GetMode();
    Settings& settings = GetSettings();
    if (mode != SaverMode::Full && mode != SaverMode::Test) {
        // A preview is silent.
        settings.EmulateBeeper = false;
        settings.EmulateAY = false;
        settings.TapeHearNoises = false;
    }

    m_keyboard.reset();
    m_keyboard = std::make_unique<KeyboardInput>(GetPlatform());
    // A preview lives in another program's window, whose keys are not the saver's.
    if (mode != SaverMode::Preview) m_keyboard->Init(GetMainWindow());

    if (settings.EmulateBeeper || settings.EmulateAY) {
        m_soundStream.reset();
        m_soundOutput = std::make_unique<SoundOutput>(GetPlatform());
        m_soundOutput->Init(GetMainWindow());
        m_soundStream = m_soundOutput->CreateStream();
    }

    m_font = std::make_unique<BitmapFont>(L"Arial", kFontPoints, BitmapFont::kBold);
    m_display = std::make_unique<SpectrumDisplay>();
    m_screenReady = false;
    return kOk;
}

HResult CLumoScrive::OnDeviceCreated()
{
    if (m_font) m_font->CreateGlyphTexture(*GetCurrentDevice());
    return kOk;
}

HResult CLumoScrive::OnDeviceRestored()
{
    platform::RenderDevice* device = GetCurrentDevice();
    if (device == nullptr) return kOk;
    if (m_font) m_font->Restore();
    if (m_display) m_display->RestoreScreenTexture(*device);
    return kOk;
}

HResult CLumoScrive::OnDeviceLost()
{
    m_screenReady = false;
    if (m_display) m_display->ReleaseTextures();
    return kOk;
}

HResult CLumoScrive::OnDeviceDestroyed()
{
    if (m_font) m_font->ReleaseDevice();
    if (m_display) m_display->ReleaseDevice();
    m_font.reset();
    m_screenQuad.reset();
    return kOk;
}

HResult CLumoScrive::OnFrameMove()
{
    LogKeptSqliteMessages();
    WriteDeferredToDatabase();
    SaverLuaInterface& runtime = m_packageManager->GetRuntime();
    // While an abandoned script's call may still run, the machine and the scripts wait.
    if (!m_packageManager->WorldIsFree()) return kOk;
    const bool started = m_packageManager->Update();
    // Each press of F11 switches the statistics line on or off.
    const bool statisticsKeyDown = m_keyboard && m_keyboard->Poll(m_inputBlock);
    if (statisticsKeyDown && !m_statisticsKeyDown) m_showStatistics = !m_showStatistics;
    m_statisticsKeyDown = statisticsKeyDown;
    // A script started this frame has had its step: one step a frame keeps a key answered.
    if (!started) runtime.Resume();
    if (!m_packageManager->WorldIsFree()) return kOk;
    if (m_host->Update(platform::GetClock().SteadyNanoseconds()) && m_soundStream) MixSound();
    return kOk;
}

void CLumoScrive::OnErrorStateTurn()
{
    // No script plays, but the selections of the last one's picks and the run's lines are
    // written at their pace still, as while a script sleeps: otherwise they would wait for
    // the end, which writes only what its short time and the writes' bound allow. Before
    // the settings were loaded there is no file to write to.
    if (!m_database.IsOpen()) return;
    LogKeptSqliteMessages();
    WriteDeferredToDatabase();
}

void CLumoScrive::MixSound()
{
    AudioFrame& frame = m_host->GetAudioFrame();
    std::fill(frame.begin(), frame.end(), int16_t{0});
    Machine* machine = m_host->GetMachine();
    if (!m_host->IsAudioMuted() && machine != nullptr) {
        for (EmulatedAudioDevice* device : machine->GetAudioDevices()) {
            if (m_host->IsHeard(device->Role())) device->MixInto(frame);
        }
    }
    m_soundStream->Write(frame);
}

HResult CLumoScrive::OnFrameRender()
{
    platform::RenderDevice& device = *GetCurrentDevice();
    if (!m_screenReady) {
        if (!m_display) m_display = std::make_unique<SpectrumDisplay>();
        if (!m_screenQuad) m_screenQuad = std::make_unique<ScreenQuad>();
        m_screenQuad->SetUp(device, SpectrumDisplay::kAreaWidth, SpectrumDisplay::kAreaHeight);
        m_screenReady = true;
    }
    // The machine, the texts and the background belong to a script while its step runs
    // and while an abandoned script's call may run: the screens show the last picture.
    const bool worldFree = m_packageManager->WorldIsFree();
    if (worldFree) m_shownBackgroundColour = m_backgroundColour;
    device.Clear(m_shownBackgroundColour);
    if (Failed(device.BeginScene())) return kOk;
    DrawScreen(worldFree);
    if (m_font) {
        if (m_showStatistics) DrawStatistics(device);
        if (worldFree) m_textOverlay->Draw(*m_font);
    }
    device.EndScene();
    return kOk;
}

void CLumoScrive::DrawStatistics(platform::RenderDevice& device)
{
    const float y = static_cast<float>(device.FocusClientRect().Height()) - kStatisticsFromBottom;
    const std::wstring& statistics = GetFrameStatistics();
    for (const auto& [dx, dy] : kStatisticsOutline) {
        m_font->DrawString(kStatisticsX + dx, y + dy, kStatisticsOutlineColour, statistics);
    }
    m_font->DrawString(kStatisticsX, y, kStatisticsColour, statistics);
}

void CLumoScrive::DrawScreen(bool worldFree)
{
    if (!m_display) return;
    Machine* machine = worldFree ? m_host->GetMachine() : nullptr;
    if (machine != nullptr && machine->m_displayChanged) {
        machine->m_displayChanged = false;
        m_display->ConvertFrame(*machine);
    }
    const platform::Texture* texture = m_display->DisplayTexture();
    if (texture != nullptr && m_screenQuad) m_screenQuad->Draw(*texture);
}

HResult CLumoScrive::OnFinalCleanup()
{
    m_endStartedNanoseconds = platform::GetClock().SteadyNanoseconds();
    const bool worldFree = m_packageManager->WorldIsFree();
    // The step this end cuts short, or an abandoned script's call, may be using the
    // connection: the end's lines wait until the end has the world again.
    if (!worldFree) KeepDatabaseLogBack(true);
    LogKeptSqliteMessages(true);
    GetLogger()->Write(0, "[SCRN] Peforming final cleanup");
    if (worldFree) {
        m_textOverlay->Clear();
        m_packageManager->Reset();
    }
    m_soundStream.reset();
    m_soundOutput.reset();
    m_font.reset();
    m_keyboard.reset();
    return kOk;
}
