#pragma once
// Screen images of the ZX Spectrum, loaded as snapshots without machine state. An SCR
// file is the 6,912 bytes of screen memory; an MLT file (12,288 bytes) is a multicolour
// screen: the same bitmap, then one row of 32 attributes for every pixel line instead of
// one for every 8 lines. The picture goes into the running Spectrum (a 48K is made when
// the machine is something else), the border takes the colour most of the picture
// shows, and the host pauses the machine so the picture stays as loaded.
#include <cstddef>
#include <memory>
#include <string_view>

#include "snapshot/SnapshotReader.h"

namespace scr {

inline constexpr size_t kScreenSize = 6912;
inline constexpr size_t kBitmapSize = 6144;
inline constexpr size_t kMultiColourSize = 12288;

} // namespace scr

class SnapshotSCR final : public SnapshotReader {
public:
    static constexpr std::string_view kTag = "[SCRR] ";

    SnapshotSCR(SnapshotHostServices* host, std::shared_ptr<DataSource> data);

private:
    LSError Decode() override;
    // The bitmap into screen memory and every line with its own attributes into the
    // display; screen memory keeps the attributes of each character row's last line.
    void LoadMultiColour(Speccy& speccy);
};
