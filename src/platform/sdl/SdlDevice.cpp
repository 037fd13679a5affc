/*
 * Turns the saver's drawing calls into frames on an SDL renderer and decides which of them reach
 * the window. Clear and DrawRects record into m_scene; EndScene compares that with m_shown, draws
 * it if needed, swaps the two and sets m_frameIsNew, which Present reads and clears. Present also
 * empties m_scene, so it has to come between one scene and the next. Texels take a separate path:
 * UpdateTexture copies from a system-memory texture into a default-pool one and has it uploaded.
 */
#include "platform/sdl/SdlDevice.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "platform/GraphicsSystem.h"
#include "platform/sdl/SdlTexture.h"
#include "platform/sdl/SdlWindows.h"

namespace platform::sdl {
namespace {

// A renderer that names no limit takes textures this wide.
constexpr uint32_t kSdlDefaultMaxTexture = 4096;
constexpr uint64_t kSdlNanosecondsPerSecond = 1'000'000'000;
// Every emulated machine makes 50 pictures a second (the PAL television's rate).
constexpr uint32_t kSdlMostFramesPerSecond = 50;

uint64_t SdlNowNanoseconds()
{
    const uint64_t counter = SDL_GetPerformanceCounter();
    const uint64_t frequency = SDL_GetPerformanceFrequency();
    // Whole seconds and the remainder are scaled apart, because counter times a thousand million
    // would overflow 64 bits: at a 1 GHz counter, after about 18 seconds. With counter 25 and
    // frequency 10 this gives 2 s plus 5/10 s, 2,500,000,000 ns.
    return counter / frequency * kSdlNanosecondsPerSecond + counter % frequency * kSdlNanosecondsPerSecond / frequency;
}

} // namespace

SdlDevice::SdlDevice(SdlWindows& windows, SDL_Renderer* renderer, WindowId focusWindow,
                     const PresentParameters& parameters, uint32_t refreshRate)
    : m_windows(windows),
      m_renderer(renderer),
      m_focusWindow(focusWindow),
      m_deviceWindow(parameters.deviceWindow != 0 ? parameters.deviceWindow : focusWindow),
      m_refreshRate(refreshRate)
{
    m_windows.SetDeviceShowing(m_deviceWindow, true);
    ApplyParameters(parameters);
}

SdlDevice::~SdlDevice() { m_windows.SetDeviceShowing(m_deviceWindow, false); }

// Shared by the constructor and Reset, so the logical size, the vertical sync and the pacing
// change together.
void SdlDevice::ApplyParameters(const PresentParameters& parameters)
{
    m_parameters = parameters;
    SDL_RenderSetLogicalSize(m_renderer, static_cast<int>(parameters.backBufferWidth),
                             static_cast<int>(parameters.backBufferHeight));
    SDL_RendererInfo info{};
    // A renderer that cannot be queried is treated as software, and so is paced here.
    const bool software = SDL_GetRendererInfo(m_renderer, &info) != 0 || (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    // SDL's software renderer would only imitate the wait with a sleep of its own.
    const bool waitForRefresh = parameters.presentationInterval != d3d::kPresentIntervalImmediate && !software;
    // SDL_RenderSetVSync comes first in the chain so that it also runs to switch the wait off. The
    // flags are then read again, since they may have changed with it, and the wait counts only if
    // the renderer reports it.
    const bool rendererWaits = SDL_RenderSetVSync(m_renderer, waitForRefresh ? 1 : 0) == 0 && waitForRefresh &&
                               SDL_GetRendererInfo(m_renderer, &info) == 0 &&
                               (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    // Frames faster than the display shows them, or than the emulated machines make
    // pictures, are work nobody sees, whatever the presentation interval asked for.
    const uint32_t framesPerSecond = std::clamp(m_refreshRate, 1u, kSdlMostFramesPerSecond);
    // A 60 Hz display is held to 50 frames, a period of 20,000,000 ns; a 30 Hz one gets 33,333,333
    // ns. The clamp's lower end of 1 keeps a refresh rate of 0 from dividing by zero.
    m_presentPeriod = rendererWaits ? 0 : kSdlNanosecondsPerSecond / framesPerSecond;
}

bool SdlDevice::BackBufferSize(SdlWindows& windows, WindowId window, PresentParameters& parameters)
{
    // Both sides must be zero to be filled in: a width given with a zero height is left alone and
    // refused below. The size found is written to the caller's parameters.
    if (parameters.windowed && parameters.backBufferWidth == 0 && parameters.backBufferHeight == 0) {
        const Rect client = windows.ClientRect(window);
        parameters.backBufferWidth = static_cast<uint32_t>(std::max(client.Width(), 0));
        parameters.backBufferHeight = static_cast<uint32_t>(std::max(client.Height(), 0));
    }
    return parameters.backBufferWidth != 0 && parameters.backBufferHeight != 0;
}

int32_t SdlDevice::Reset(PresentParameters& parameters)
{
    if (!BackBufferSize(m_windows, m_deviceWindow, parameters)) return d3d::kResultInvalidCall;
    ApplyParameters(parameters);
    m_inScene = false;
    // With the shown frame forgotten, the next scene is not compared with a picture drawn at the
    // old size.
    m_shown.Reset();
    m_scene.Reset();
    return 0;
}

int32_t SdlDevice::Present()
{
    if (m_presentPeriod != 0) {
        const uint64_t now = SdlNowNanoseconds();
        if (now < m_nextPresent) {
            // The division rounds the wait down to whole milliseconds. The next due time is
            // counted from the due time, not from the moment of waking, so the rounding does not
            // add up. With a 20 ms period and a present due at 100 ms, a call at 93 ms waits 7 and
            // the next is due at 120; a call at 130 ms goes straight on and the next is due at
            // 150.
            SDL_Delay(static_cast<Uint32>((m_nextPresent - now) / 1'000'000));
        }
        // A late present starts the count anew, a whole period on, rather than hurrying
        // to catch up: a starved saver spends no more than one that had its turn.
        m_nextPresent = std::max(m_nextPresent, now) + m_presentPeriod;
    }
    if (m_frameIsNew) SDL_RenderPresent(m_renderer);
    m_frameIsNew = false;
    m_scene.Reset();
    return 0;
}

Rect SdlDevice::FocusClientRect() { return m_windows.ClientRect(m_focusWindow); }

uint32_t SdlDevice::MaxTextureWidth()
{
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(m_renderer, &info) != 0 || info.max_texture_width <= 0) return kSdlDefaultMaxTexture;
    return static_cast<uint32_t>(info.max_texture_width);
}

int32_t SdlDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t format, TexturePool pool,
                                 bool nearestFormat, std::unique_ptr<Texture>& texture)
{
    texture.reset();
    if (nearestFormat) {
        format = NearestFormat(format);
    } else if (SdlPixelFormat(format) == SDL_PIXELFORMAT_UNKNOWN) {
        return d3d::kResultNotAvailable;
    }
    if (width == 0 || height == 0 || width > MaxTextureWidth() || height > MaxTextureWidth()) {
        return d3d::kResultInvalidCall;
    }
    SDL_Texture* handle = nullptr;
    // A system-memory texture has no SDL texture behind it, so it can be the source of
    // UpdateTexture but DrawRects refuses it.
    if (pool != TexturePool::SystemMemory) {
        handle = SDL_CreateTexture(m_renderer, SdlPixelFormat(format), SDL_TEXTUREACCESS_STATIC,
                                   static_cast<int>(width), static_cast<int>(height));
        if (handle == nullptr) return d3d::kResultNotAvailable;
        SDL_SetTextureScaleMode(handle, SDL_ScaleModeNearest);
    }
    texture = std::make_unique<SdlTexture>(format, width, height, pool, handle);
    return 0;
}

// Keeps the asked format if the renderer lists it. Otherwise an opaque format becomes X8R8G8B8
// where RGB888 is listed, and the rest, unknown formats included, become A8R8G8B8. If the renderer
// cannot be queried, a format SDL knows is kept.
uint32_t SdlDevice::NearestFormat(uint32_t format)
{
    const Uint32 asked = SdlPixelFormat(format);
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(m_renderer, &info) != 0) {
        return asked != SDL_PIXELFORMAT_UNKNOWN ? format : d3d::kFormatA8R8G8B8;
    }
    const Uint32* listed = info.texture_formats;
    const Uint32* listedEnd = listed + std::min<Uint32>(info.num_texture_formats, std::size(info.texture_formats));
    const auto lists = [&](Uint32 sdlFormat) { return std::find(listed, listedEnd, sdlFormat) != listedEnd; };
    if (asked != SDL_PIXELFORMAT_UNKNOWN && lists(asked)) return format;
    const bool opaque = asked != SDL_PIXELFORMAT_UNKNOWN && !SDL_ISPIXELFORMAT_ALPHA(asked);
    return opaque && lists(SDL_PIXELFORMAT_RGB888) ? d3d::kFormatX8R8G8B8 : d3d::kFormatA8R8G8B8;
}

int32_t SdlDevice::UpdateTexture(Texture& source, Texture& destination, const Rect& area)
{
    auto* from = dynamic_cast<SdlTexture*>(&source);
    auto* to = dynamic_cast<SdlTexture*>(&destination);
    // The formats must be equal because rows are copied as raw bytes, without conversion.
    if (from == nullptr || to == nullptr || from->Pool() != TexturePool::SystemMemory ||
        to->Pool() != TexturePool::Default || from->Format() != to->Format()) {
        return d3d::kResultInvalidCall;
    }
    // The area has the same position in both textures, so it is cut to the smaller of them: a
    // right edge of 300 between widths 256 and 512 becomes 256.
    const int32_t right = std::min({area.right, static_cast<int32_t>(from->Width()), static_cast<int32_t>(to->Width())});
    const int32_t bottom =
        std::min({area.bottom, static_cast<int32_t>(from->Height()), static_cast<int32_t>(to->Height())});
    const Rect copied{std::max(area.left, 0), std::max(area.top, 0), right, bottom};
    if (copied.IsEmpty()) return 0;
    const uint32_t bytesPerTexel = SdlTexelBytes(from->Format());
    const size_t rowBytes = size_t{bytesPerTexel} * static_cast<uint32_t>(copied.Width());
    // Starts upside down so that the first differing row sets both edges. For rows 10 to 19 it
    // starts with top 20 and bottom 10; if rows 12 and 15 differ it ends as 12 to 16, bottom
    // excluded, and the equal rows between them are uploaded too.
    Rect changed{copied.left, copied.bottom, copied.right, copied.top};
    for (int32_t y = copied.top; y < copied.bottom; ++y) {
        uint8_t* target =
            to->Bits() + size_t{to->Pitch()} * static_cast<uint32_t>(y) + size_t{bytesPerTexel} * copied.left;
        const uint8_t* source =
            from->Bits() + size_t{from->Pitch()} * static_cast<uint32_t>(y) + size_t{bytesPerTexel} * copied.left;
        if (std::memcmp(target, source, rowBytes) == 0) continue;
        std::memcpy(target, source, rowBytes);
        changed.top = std::min(changed.top, y);
        changed.bottom = y + 1;
    }
    to->Upload(changed);
    return 0;
}

int32_t SdlDevice::Clear(uint32_t colour)
{
    m_scene.SetClearColour(colour);
    return 0;
}

// Does not empty m_scene, so a clear colour recorded just before it still belongs to this scene.
int32_t SdlDevice::BeginScene()
{
    if (m_inScene) return d3d::kResultInvalidCall;
    m_inScene = true;
    return 0;
}

int32_t SdlDevice::EndScene()
{
    if (!m_inScene) return d3d::kResultInvalidCall;
    m_inScene = false;
    // Asked before the comparison, so that the call is made for a changed scene as well as for a
    // repeated one.
    const bool uncovered = m_windows.TakeUncovered(m_deviceWindow);
    if (m_scene == m_shown && !uncovered) return 0;
    m_scene.Draw(m_renderer);
    std::swap(m_scene, m_shown);
    m_frameIsNew = true;
    return 0;
}

int32_t SdlDevice::DrawRects(const Texture& texture, std::span<const TexturedRect> rects, DrawStyle style)
{
    const auto* own = dynamic_cast<const SdlTexture*>(&texture);
    // Drawing is accepted only between BeginScene and EndScene.
    if (!m_inScene || own == nullptr || own->Handle() == nullptr) return d3d::kResultInvalidCall;
    m_scene.AddDraw(*own, rects, style.alphaBlend);
    return 0;
}

} // namespace platform::sdl
