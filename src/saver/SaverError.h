#pragma once
// The framework's status codes and the texts it shows for them. Callbacks return
// HRESULT-style codes: 0 for success, a value with the top bit set for a failure; a
// failure during start-up or device handling becomes the one pending error, which the
// saver shows instead of running (a message box in Settings mode, the bouncing error box
// in the saver windows).
#include <cstdint>
#include <string>

using HResult = int32_t;

inline constexpr HResult kOk = 0;
inline constexpr HResult kErrorFail = static_cast<HResult>(0x80004005u);
inline constexpr HResult kErrorOutOfMemory = static_cast<HResult>(0x8007000Eu);
inline constexpr HResult kErrorOutOfVideoMemory = static_cast<HResult>(0x8876017Cu);

constexpr bool Failed(HResult code) { return code < 0; }

struct SaverError {
    static constexpr HResult NoDirect3D = static_cast<HResult>(0x82000001u);
    static constexpr HResult NoCompatibleDevices = static_cast<HResult>(0x82000003u);
    static constexpr HResult NoHardwareDevice = static_cast<HResult>(0x82000005u);
    static constexpr HResult HardwareLacksFeatures = static_cast<HResult>(0x82000006u);
    static constexpr HResult InitFailed = static_cast<HResult>(0x82000007u);
    static constexpr HResult HardwareLacksFeaturesInThisMode = static_cast<HResult>(0x82000009u);
    static constexpr HResult MediaNotFound = static_cast<HResult>(0x8200000Bu);
    static constexpr HResult ResetFailed = static_cast<HResult>(0x8200000Cu);
    static constexpr HResult DeviceObjectsFailed = static_cast<HResult>(0x8200000Du);
    static constexpr HResult CreateDeviceFailed = static_cast<HResult>(0x8200000Eu);
    static constexpr HResult NoPreview = static_cast<HResult>(0x8200000Fu);
};

// The text shown for `code`. Returns false when that is the text for an unspecified
// problem, which every code without a text of its own gets (0 included).
bool GetErrorMessage(HResult code, std::wstring& text);
