#pragma once
// Saves a ZX Spectrum (16K to +3) as an SZX snapshot: the file header, then one chunk
// per block in a fixed order (the creator with its manifest, the CPU, the ports, the
// keyboard and joysticks, custom ROMs, the RAM pages, then the attached devices and
// media). Each block is built zero-filled at its final size.
//
// A step that cannot build its block throws; Write catches it, logs why and returns
// LS_ERROR_GENERATING_SNAPSHOT, and the chunks built so far must not be written. The
// machine is only read, never changed.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "snapshot/SZXFormat.h"
#include "snapshot/SnapshotWriter.h"

class Speccy;
class ZXPrinter;

class SnapshotWriterSZX final : public SnapshotWriter {
public:
    static constexpr std::string_view kTag = "[SZXW] ";

    SnapshotWriterSZX(SnapshotHostServices* host, FileType type, bool embedTapeImages);

    LSError Write() override;

    // The whole "ZXPP" block of the printer's roll, its lines compressed when that
    // is asked for and pays.
    static std::vector<uint8_t> BuildPrinterPaperBlock(const ZXPrinter& printer, bool compress);

private:
    void WriteBlocks(Speccy& speccy);
    // Appends a zero-filled block of `bodySize` data bytes with its header; the
    // reference is valid until the next chunk is added.
    std::vector<uint8_t>& AddBlock(szx::SZXBlockType type, size_t bodySize);
    // Appends a block whose data is `fixed` bytes to be filled in, then `payload`.
    std::vector<uint8_t>& AddBlock(szx::SZXBlockType type, size_t fixed, const std::vector<uint8_t>& payload);
    static void SetChunkHeader(std::vector<uint8_t>& chunk, szx::SZXBlockType type, size_t totalLength);
    void Log(const std::string& text) const;

    // ---- Header and core blocks (SnapshotWriterSZX.cpp) ------------------------------
    void WriteHeader(Speccy& speccy);
    void WriteCreator();
    void WriteCPURegisters(Speccy& speccy);
    void WriteSpecRegisters(Speccy& speccy);
    void WriteKeyboard(Speccy& speccy);
    void WriteJoystick();
    void WriteROM(Speccy& speccy);
    void WriteRAMPage(Speccy& speccy, uint8_t page);

    // ---- Devices (SnapshotWriterSZXDevices.cpp) --------------------------------------
    void WriteAY(Speccy& speccy);
    void WriteInterface1();
    void WriteInterface2ROM();
    void WriteMultiface();
    void WritePrinter();
    // The one-byte-state add-ons: uSpeech, mouse, Fuller Orator, SpecDrum.
    void WriteSmallDevice(szx::SZXBlockType type);

    // ---- Media (SnapshotWriterSZXMedia.cpp) ------------------------------------------
    void WriteMicrodrives();
    void WritePlus3Drives();
    void WriteTape();
};
