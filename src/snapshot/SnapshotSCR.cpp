/*
 * Puts a bare screen picture into the current Spectrum. Decode tells the two layouts apart by file
 * size alone, then either copies the plain screen and refreshes the display from it, or leaves
 * both screen memory and display lines to LoadMultiColour. The border follows once the picture is
 * in place, because its colour is taken from the screen.
 */
#include "snapshot/SnapshotSCR.h"

#include <algorithm>
#include <string>
#include <utility>

#include "emulation/Speccy.h"
#include "emulation/SpeccyDisplayFrame.h"

SnapshotSCR::SnapshotSCR(SnapshotHostServices* host, std::shared_ptr<DataSource> data)
    : SnapshotReader(host, FILETYPE_SCR, std::move(data))
{
}

LSError SnapshotSCR::Decode()
{
    const size_t size = DataSize();
    if (size != scr::kScreenSize && size != scr::kMultiColourSize) {
        Report(kTag, "The snapshot is " + std::to_string(size) + " bytes in size. Expected " +
                         std::to_string(scr::kScreenSize) + " or " + std::to_string(scr::kMultiColourSize));
        return LS_SNAPSHOT_BAD_SIZE;
    }
    // A Spectrum of any model shows the picture in the screen it displays.
    if (GetSpeccy() == nullptr && !PowerOnNewMachine(MACHINE_ZXSPECTRUM48)) return LS_ERROR_CREATING_MACHINE;
    // Not null here: either the machine was a Spectrum already, or PowerOnNewMachine has confirmed
    // a 48K.
    Speccy& speccy = *GetSpeccy();
    if (size == scr::kScreenSize) {
        std::copy_n(Data(), scr::kScreenSize, speccy.GetScreenMemory());
        speccy.RefreshDisplay();
    } else {
        LoadMultiColour(speccy);
    }
    m_displayFilled = true;

    SpeccyDisplayFrame& display = *speccy.GetDisplay();
    display.RestartBorder(0, speccy.GetDominantScreenColour());
    display.SummariseBorder();
    m_pauseAfterLoad = true;
    return LS_OK;
}

void SnapshotSCR::LoadMultiColour(Speccy& speccy)
{
    const uint8_t* bitmap = Data();
    uint8_t* screen = speccy.GetScreenMemory();
    std::copy_n(bitmap, scr::kBitmapSize, screen);
    SpeccyDisplayFrame& display = *speccy.GetDisplay();
    for (uint32_t y = 0; y < SpeccyDisplayFrame::kLineCount; ++y) {
        const uint8_t* attributes = bitmap + scr::kBitmapSize + y * 32;
        uint8_t* line = display.Line(y);
        std::copy_n(bitmap + ScreenLineOffset(y), 32, line);
        std::copy_n(attributes, 32, line + SpeccyDisplayFrame::kAttributeOffset);
        if (y % 8 == 7) std::copy_n(attributes, 32, screen + kScreenAttributeOffset + (y / 8) * 32);
    }
    // The lines were written straight into the display: the saver must draw them now.
    speccy.m_displayChanged = true;
}
