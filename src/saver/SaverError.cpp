/*
 * Turns a status code into the sentence shown to the user, by a linear search of a fixed table.
 * The output text is overwritten on both paths, so a caller can show it without checking the
 * result.
 */
#include "saver/SaverError.h"

#include <array>

namespace {

struct ErrorText {
    HResult code;
    const wchar_t* text;
};

constexpr const wchar_t* kUnspecifiedProblem = L"There was an unspecified problem with this screen saver.";

// The size must match the number of rows. A larger one would add entries of code 0 with a null
// text, and GetErrorMessage(0) would then assign a null pointer to the string.
constexpr std::array<ErrorText, 12> kErrorTexts = {{
    {SaverError::NoDirect3D,
     L"Direct3D 8.0 could not be initialized.  Please install the latest version of DirectX."},
    {SaverError::InitFailed, L"Could not initialize the screen saver."},
    {SaverError::CreateDeviceFailed, L"Could not create the Direct3D device."},
    {SaverError::NoCompatibleDevices, L"Could not find any compatible Direct3D devices."},
    {SaverError::NoHardwareDevice, L"No hardware-accelerated Direct3D devices were found."},
    {SaverError::HardwareLacksFeatures,
     L"This screen saver requires functionality that is not available on your Direct3D hardware accelerator."},
    {SaverError::HardwareLacksFeaturesInThisMode,
     L"This screen saver requires functionality that is not available on your Direct3D hardware accelerator with "
     L"the current desktop display settings."},
    {SaverError::MediaNotFound, L"Could not load required media."},
    {SaverError::ResetFailed, L"Could not reset the Direct3D device."},
    {kErrorOutOfMemory, L"Not enough memory."},
    {kErrorOutOfVideoMemory, L"Not enough video memory."},
    {SaverError::NoPreview, L"No preview available"},
}};

} // namespace

bool GetErrorMessage(HResult code, std::wstring& text)
{
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.code == code) {
            text = entry.text;
            return true;
        }
    }
    // kErrorFail and DeviceObjectsFailed, for example, have no row and end here.
    text = kUnspecifiedProblem;
    return false;
}
