/*
 * Plays sound through DirectSound and hands its result codes back, negative ones being failures.
 * The device creates the buffers; a buffer is filled with Write, started with PlayLooping and
 * asked for its cursors with GetPositions. DirectSound wants the cooperative level set before a
 * buffer plays.
 */
#include "platform/windows/WindowsAudio.h"

#include <algorithm>
#include <cstring>

namespace platform::windows {

int32_t WindowsAudioBuffer::GetPositions(uint32_t& play, uint32_t& write)
{
    // DWORD and uint32_t are different types even at the same size, so the cursors need locals.
    DWORD playCursor = 0;
    DWORD writeCursor = 0;
    const HRESULT result = m_buffer->GetCurrentPosition(&playCursor, &writeCursor);
    play = playCursor;
    write = writeCursor;
    return result;
}

int32_t WindowsAudioBuffer::Write(uint32_t offset, std::span<const uint8_t> bytes)
{
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0;
    DWORD secondBytes = 0;
    const DWORD size = static_cast<DWORD>(bytes.size());
    HRESULT result = m_buffer->Lock(offset, size, &first, &firstBytes, &second, &secondBytes, 0);
    // Another program took the sound hardware; the buffer comes back for this write.
    if (result == DSERR_BUFFERLOST && SUCCEEDED(m_buffer->Restore())) {
        result = m_buffer->Lock(offset, size, &first, &firstBytes, &second, &secondBytes, 0);
    }
    if (FAILED(result)) return result;
    // The buffer is a ring, so a write past its end comes back in two parts: 300 bytes at offset
    // 900 of 1000 give 100 at the end and 200 at the start. Without a wrap the second pointer is
    // null.
    const size_t firstCopy = std::min<size_t>(firstBytes, bytes.size());
    std::memcpy(first, bytes.data(), firstCopy);
    if (second != nullptr) {
        std::memcpy(second, bytes.data() + firstCopy, std::min<size_t>(secondBytes, bytes.size() - firstCopy));
    }
    // Unlock takes the same pointers and sizes that Lock gave.
    return m_buffer->Unlock(first, firstBytes, second, secondBytes);
}

int32_t WindowsAudioBuffer::PlayLooping() { return m_buffer->Play(0, 0, DSBPLAY_LOOPING); }

int32_t WindowsAudioDevice::GetCapabilities()
{
    // DirectSound reads the size first and refuses a structure without it.
    m_capabilities.dwSize = sizeof(m_capabilities);
    return m_sound->GetCaps(&m_capabilities);
}

int32_t WindowsAudioDevice::SetCooperativeLevel(WindowId window)
{
    return m_sound->SetCooperativeLevel(reinterpret_cast<HWND>(window), DSSCL_NORMAL);
}

int32_t WindowsAudioDevice::CreateBuffer(const AudioFormat& format, uint32_t bytes, std::unique_ptr<AudioBuffer>& buffer)
{
    // Emptied first, so a failure leaves the caller with null and not an earlier buffer.
    buffer.reset();
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = format.channels;
    wave.nSamplesPerSec = format.samplesPerSecond;
    wave.wBitsPerSample = format.bitsPerSample;
    // Bytes for one sample across all channels: 16-bit stereo gives 2 * 16 / 8 = 4, and at 44100
    // samples 176400 bytes a second.
    wave.nBlockAlign = static_cast<WORD>(format.channels * format.bitsPerSample / 8);
    wave.nAvgBytesPerSec = format.samplesPerSecond * wave.nBlockAlign;
    DSBUFFERDESC description{};
    description.dwSize = sizeof(description);
    description.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME;
    description.dwBufferBytes = bytes;
    description.lpwfxFormat = &wave;
    description.guid3DAlgorithm = GUID_NULL;
    Microsoft::WRL::ComPtr<IDirectSoundBuffer> created;
    const HRESULT result = m_sound->CreateSoundBuffer(&description, created.GetAddressOf(), nullptr);
    if (FAILED(result)) return result;
    buffer = std::make_unique<WindowsAudioBuffer>(std::move(created));
    return 0;
}

} // namespace platform::windows
