/*
 * Renders textured rectangles in software into a back buffer and shows it in a window of the
 * headless desktop. Drawing belongs between BeginScene and EndScene, and Present then copies the
 * buffer to the window and lets the clock run on by one refresh period. Losses come from the
 * adapter's list and are noticed when Present, TestCooperativeLevel or Reset asks for them; from
 * then on the device stays lost until a Reset succeeds. Textures share a resource record with the
 * device, which Reset consults before it agrees.
 */
#include "platform/headless/HeadlessDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/headless/HeadlessDesktop.h"

namespace platform::headless {
namespace {

constexpr uint32_t kOpaque = 0xFF000000;

// The first pixel whose centre lies at or after `edge`, within [0, limit].
int32_t FirstPixelFrom(double edge, int32_t limit)
{
    // An edge at 1.5 gives pixel 1 and one at 1.6 gives pixel 2. Used for both edges, with the
    // right one exclusive, it makes rectangles that share an edge meet without gap or overlap.
    return static_cast<int32_t>(std::clamp(std::ceil(edge - 0.5), 0.0, static_cast<double>(limit)));
}

// The texel under texture coordinate `coordinate` in a texture `size` texels wide.
uint32_t TexelAt(double coordinate, uint32_t size)
{
    const double texel = std::floor(coordinate * size);
    // Coordinate 0.6 in 4 texels gives 2.4, so texel 2; coordinate 1.0 would give 4 and is held at
    // 3. The size must not be 0, which CreateTexture ensures.
    return static_cast<uint32_t>(std::clamp(texel, 0.0, static_cast<double>(size - 1)));
}

uint32_t ChannelOf(uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

// Texel times colour, channel by channel, rounded.
uint32_t Modulate(uint32_t texel, uint32_t colour)
{
    uint32_t result = 0;
    for (const int shift : {24, 16, 8, 0}) {
        // Adding 127 before dividing by 255 rounds to nearest, and 255 acts as one: a white,
        // opaque colour returns the texel unchanged.
        result |= ((ChannelOf(texel, shift) * ChannelOf(colour, shift) + 127) / 255) << shift;
    }
    return result;
}

// `source` over `target` by the source's alpha.
uint32_t Blend(uint32_t source, uint32_t target)
{
    const uint32_t alpha = source >> 24;
    uint32_t result = kOpaque;
    for (const int shift : {16, 8, 0}) {
        // For 200 over 100 at alpha 128: (25600 + 12700 + 127) / 255 = 150. The weights add up to
        // 255, so a channel cannot spill into its neighbour.
        result |= ((ChannelOf(source, shift) * alpha + ChannelOf(target, shift) * (255 - alpha) + 127) / 255) << shift;
    }
    return result;
}

bool IsFinite(const TexturedRect& rect)
{
    // A NaN would pass through the clamping above and make the conversion to an integer undefined.
    for (const float value : {rect.left, rect.top, rect.right, rect.bottom, rect.textureLeft, rect.textureTop,
                              rect.textureRight, rect.textureBottom}) {
        if (!std::isfinite(value)) return false;
    }
    return true;
}

} // namespace

HeadlessDevice::HeadlessDevice(const HeadlessAdapter& adapter, HeadlessDesktop& desktop, HeadlessClock& clock,
                               std::vector<std::string>& journal, WindowId focusWindow,
                               const PresentParameters& parameters)
    : m_adapter(adapter),
      m_desktop(desktop),
      m_clock(clock),
      m_journal(journal),
      m_focusWindow(focusWindow),
      m_parameters(parameters),
      m_backBuffer(size_t{parameters.backBufferWidth} * parameters.backBufferHeight, kOpaque)
{
    // A loss that began before the device existed is not this device's.
    while (m_loss < m_adapter.losses.size() && m_adapter.losses[m_loss].atMilliseconds < m_clock.Milliseconds()) {
        // With losses at 1000 and 5000, a device made at 2000 starts at the second. The list has
        // to be in time order, as only the entry at m_loss is ever looked at.
        ++m_loss;
    }
}

HeadlessDevice::~HeadlessDevice() { m_journal.push_back("ReleaseDevice"); }

bool HeadlessDevice::BackBufferSize(HeadlessDesktop& desktop, WindowId focusWindow, PresentParameters& parameters)
{
    // Only a windowed device with both sizes 0 takes the client area's size; a single 0 is
    // refused. The caller's parameters are changed in place, so it learns the size chosen.
    if (parameters.windowed && parameters.backBufferWidth == 0 && parameters.backBufferHeight == 0) {
        const Rect client = desktop.ClientRect(parameters.deviceWindow != 0 ? parameters.deviceWindow : focusWindow);
        parameters.backBufferWidth = static_cast<uint32_t>(std::max(client.Width(), 0));
        parameters.backBufferHeight = static_cast<uint32_t>(std::max(client.Height(), 0));
    }
    return parameters.backBufferWidth != 0 && parameters.backBufferHeight != 0;
}

bool HeadlessDevice::InLoss()
{
    // The count of failing resets is loaded once, when the loss is first noticed, so that later
    // calls do not refill it.
    if (!m_lost && m_loss < m_adapter.losses.size() && m_clock.Milliseconds() >= m_adapter.losses[m_loss].atMilliseconds) {
        m_lost = true;
        m_failedResetsLeft = m_adapter.losses[m_loss].failedResets;
    }
    return m_lost;
}

int32_t HeadlessDevice::TestCooperativeLevel()
{
    if (!InLoss()) return 0;
    // The frame that cannot be shown takes its refresh period all the same, so that a
    // run whose only wait is the present still moves on while the device is lost.
    m_clock.SleepMilliseconds(m_adapter.presentMilliseconds);
    const DeviceLoss& loss = m_adapter.losses[m_loss];
    // The loss lasts from its scheduled start, not from when it was noticed: one at 1000 lasting
    // 500 reports DeviceLost before 1500 and DeviceNotReset from then on.
    return m_clock.Milliseconds() < loss.atMilliseconds + loss.lostMilliseconds ? d3d::kResultDeviceLost
                                                                                  : d3d::kResultDeviceNotReset;
}

int32_t HeadlessDevice::Reset(PresentParameters& parameters)
{
    // While the device is lost, this check also costs a refresh period of clock time.
    if (TestCooperativeLevel() == d3d::kResultDeviceLost) return d3d::kResultDeviceLost;
    if (m_resources->defaultTextures != 0 || !BackBufferSize(m_desktop, m_focusWindow, parameters)) {
        m_journal.push_back("ResetDevice refused");
        return d3d::kResultInvalidCall;
    }
    // Tested after the refusals above, so a refused call uses up none of the resets that are due
    // to fail.
    if (m_failedResetsLeft != 0) {
        --m_failedResetsLeft;
        m_journal.push_back("ResetDevice failed");
        return d3d::kResultNotAvailable;
    }
    if (m_lost) {
        // Moves on to the next loss only if one was in progress; a reset of a working device
        // leaves the coming loss in place.
        m_lost = false;
        ++m_loss;
    }
    m_parameters = parameters;
    // The old picture is gone after a reset, and an open scene counts as ended.
    m_backBuffer.assign(size_t{parameters.backBufferWidth} * parameters.backBufferHeight, kOpaque);
    m_inScene = false;
    m_journal.push_back("ResetDevice");
    return 0;
}

int32_t HeadlessDevice::Present()
{
    // Nothing is shown and no time passes here; a caller retrying during a loss advances the clock
    // through TestCooperativeLevel.
    if (InLoss()) return d3d::kResultDeviceLost;
    const WindowId window = m_parameters.deviceWindow != 0 ? m_parameters.deviceWindow : m_focusWindow;
    m_desktop.ShowFrame(window, m_backBuffer, m_parameters.backBufferWidth, m_parameters.backBufferHeight);
    m_clock.SleepMilliseconds(m_adapter.presentMilliseconds);
    return 0;
}

Rect HeadlessDevice::FocusClientRect() { return m_desktop.ClientRect(m_focusWindow); }

int32_t HeadlessDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t format, TexturePool pool,
                                      bool nearestFormat, std::unique_ptr<Texture>& texture)
{
    // Cleared first, so that the caller holds no texture after any of the failures below.
    texture.reset();
    const std::vector<uint32_t>& offered = m_adapter.textureFormats;
    if (std::find(offered.begin(), offered.end(), format) == offered.end()) {
        if (!nearestFormat || offered.empty()) return d3d::kResultNotAvailable;
        // The substitute is simply the first format the adapter offers.
        format = offered.front();
    }
    const TexelFormat* layout = FindTexelFormat(format);
    if (layout == nullptr) return d3d::kResultNotAvailable;
    // The one limit holds for width and height alike.
    if (width == 0 || height == 0 || width > m_adapter.maxTextureWidth || height > m_adapter.maxTextureWidth) {
        return d3d::kResultInvalidCall;
    }
    texture = std::make_unique<HeadlessTexture>(*layout, width, height, pool, m_resources);
    return 0;
}

int32_t HeadlessDevice::UpdateTexture(Texture& source, Texture& destination, const Rect& area)
{
    const HeadlessTexture* from = OwnTexture(source);
    HeadlessTexture* to = OwnTexture(destination);
    // Copies run only from system memory to the default pool and never convert between formats.
    if (from == nullptr || to == nullptr || from->Pool() != TexturePool::SystemMemory ||
        to->Pool() != TexturePool::Default || from->Format() != to->Format()) {
        return d3d::kResultInvalidCall;
    }
    // The area is cut to what both textures have, as texels keep their position. Negative edges
    // become 0 before the conversion to unsigned, where they would turn into huge values.
    const uint32_t right = std::min({static_cast<uint32_t>(std::max(area.right, 0)), from->Width(), to->Width()});
    const uint32_t bottom = std::min({static_cast<uint32_t>(std::max(area.bottom, 0)), from->Height(), to->Height()});
    const uint32_t left = static_cast<uint32_t>(std::max(area.left, 0));
    // Checked here because right - left would wrap around; an empty height just gives the loop
    // below no rows.
    if (left >= right) return 0;
    const uint32_t bytesPerTexel = from->Pitch() / from->Width();
    for (uint32_t y = static_cast<uint32_t>(std::max(area.top, 0)); y < bottom; ++y) {
        std::memcpy(to->Bits() + size_t{to->Pitch()} * y + size_t{bytesPerTexel} * left,
                    from->Bits() + size_t{from->Pitch()} * y + size_t{bytesPerTexel} * left,
                    size_t{bytesPerTexel} * (right - left));
    }
    return 0;
}

int32_t HeadlessDevice::Clear(uint32_t colour)
{
    // The back buffer stays opaque whatever alpha the caller passes.
    std::fill(m_backBuffer.begin(), m_backBuffer.end(), colour | kOpaque);
    return 0;
}

int32_t HeadlessDevice::BeginScene()
{
    if (m_inScene) return d3d::kResultInvalidCall;
    m_inScene = true;
    return 0;
}

int32_t HeadlessDevice::EndScene()
{
    if (!m_inScene) return d3d::kResultInvalidCall;
    m_inScene = false;
    return 0;
}

int32_t HeadlessDevice::DrawRects(const Texture& texture, std::span<const TexturedRect> rects, DrawStyle style)
{
    const HeadlessTexture* own = OwnTexture(texture);
    if (!m_inScene || own == nullptr || own->Pool() == TexturePool::SystemMemory) return d3d::kResultInvalidCall;
    for (const TexturedRect& rect : rects) {
        // A rectangle that is not finite is skipped without failing the call; the others are still
        // drawn.
        if (IsFinite(rect)) DrawRect(*own, rect, style);
    }
    return 0;
}

void HeadlessDevice::DrawRect(const HeadlessTexture& texture, const TexturedRect& rect, DrawStyle style)
{
    const int32_t width = static_cast<int32_t>(m_parameters.backBufferWidth);
    const int32_t height = static_cast<int32_t>(m_parameters.backBufferHeight);
    const int32_t left = FirstPixelFrom(rect.left, width);
    const int32_t right = FirstPixelFrom(rect.right, width);
    const int32_t top = FirstPixelFrom(rect.top, height);
    const int32_t bottom = FirstPixelFrom(rect.bottom, height);
    // A rectangle covering no pixel centre draws nothing. Passing this test also means right >
    // left and bottom > top, so the divisions below cannot be by zero.
    if (left >= right || top >= bottom) return;

    // Each covered pixel takes the texel under its centre.
    const double texelsPerPixelX = (double{rect.textureRight} - rect.textureLeft) / (double{rect.right} - rect.left);
    // A rectangle from 10 to 14 showing 0 to 1 of a texture moves 0.25 per pixel. Pixel 10 has its
    // centre at 0.125, which is texel 1 of 8, and pixel 11 at 0.375, texel 3.
    const double texelsPerPixelY = (double{rect.textureBottom} - rect.textureTop) / (double{rect.bottom} - rect.top);
    // The columns are the same for each row, so they are worked out once; the member vector keeps
    // its memory between calls.
    m_columnTexels.clear();
    for (int32_t x = left; x < right; ++x) {
        m_columnTexels.push_back(
            TexelAt(rect.textureLeft + (x + 0.5 - rect.left) * texelsPerPixelX, texture.Width()));
    }
    for (int32_t y = top; y < bottom; ++y) {
        const uint32_t row = TexelAt(rect.textureTop + (y + 0.5 - rect.top) * texelsPerPixelY, texture.Height());
        uint32_t* pixel = m_backBuffer.data() + size_t{static_cast<uint32_t>(y)} * static_cast<uint32_t>(width) +
                          static_cast<uint32_t>(left);
        for (const uint32_t column : m_columnTexels) {
            const uint32_t colour = Modulate(texture.ReadArgb(column, row), rect.colour);
            // The test uses the alpha after modulation. A pixel that fails keeps its old colour,
            // but the pointer still has to advance.
            if ((colour >> 24) >= style.alphaReference) {
                *pixel = style.alphaBlend ? Blend(colour, *pixel) : colour | kOpaque;
            }
            ++pixel;
        }
    }
}

} // namespace platform::headless
