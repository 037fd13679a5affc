/*
 * Turns the Jupiter's memory into one run-coded chunk. Write copies the RAM into a private image,
 * lays the RAM top and registers over it, then codes everything from kImageStart on. The state has
 * to go in before the coding, and the chunk is added only once coding has succeeded.
 */
#include "snapshot/SnapshotWriterACE.h"

#include <algorithm>
#include <string>

#include "emulation/Jupiter.h"
#include "foundation/LittleEndian.h"
#include "foundation/Logger.h"
#include "snapshot/SnapshotACE.h"

SnapshotWriterACE::SnapshotWriterACE(SnapshotHostServices* host, FileType type, bool embedTapeImages)
    : SnapshotWriter(host, type, embedTapeImages)
{
}

LSError SnapshotWriterACE::Write()
{
    auto* jupiter = dynamic_cast<Jupiter*>(GetMachine());
    if (jupiter == nullptr) return LS_CANCELLED;
    std::vector<uint8_t> image;
    jupiter->GetRAMImage(image);
    FillStateBlock(image, jupiter->GetRamTop());
    std::vector<uint8_t> coded;
    if (!CompressImage(std::span<const uint8_t>(image).subspan(ace::kImageStart), coded)) {
        GetLogger()->Write(0, std::string(kTag) + "Unable to compress the Jupiter memory image");
        return LS_OUT_OF_MEMORY;
    }
    AddChunk(coded.data(), coded.size());
    return LS_OK;
}

void SnapshotWriterACE::FillStateBlock(std::vector<uint8_t>& image, uint16_t ramTop)
{
    const zude80::Z80& cpu = *GetMachine()->GetZ80Const();
    // The field holds the first address above RAM top: 0x7FFF is stored as 0x8000, and 0xFFFF
    // wraps to 0.
    utils::WriteLE16(image.data() + ace::kRamTopField, static_cast<uint16_t>(ramTop + 1));
    uint8_t* fields = image.data() + ace::kRegisterFields;
    // Each value below fills only the low two bytes of a four-byte slot, so the upper halves must
    // be zeroed first.
    std::fill_n(fields, ace::kRegisterFieldsSize, 0);
    const uint16_t values[] = {cpu.m_af,    cpu.m_bc,    cpu.m_de,    cpu.m_hl,   cpu.m_ix,   cpu.m_iy,
                               cpu.m_sp,    cpu.m_pc,    cpu.m_afAlt, cpu.m_bcAlt, cpu.m_deAlt, cpu.m_hlAlt,
                               cpu.m_im,    cpu.m_iff1,  cpu.m_iff2,  cpu.m_i,    cpu.VisibleR()};
    for (uint16_t value : values) {
        utils::WriteLE16(fields, value);
        fields += 4;
    }
}

bool SnapshotWriterACE::CompressImage(std::span<const uint8_t> image, std::vector<uint8_t>& out)
{
    out.clear();
    const size_t limit = image.size();
    const auto put = [&](std::initializer_list<uint8_t> code) {
        // Testing before inserting means a code is added whole or not at all.
        if (out.size() + code.size() > limit) return false;
        out.insert(out.end(), code);
        return true;
    };
    size_t at = 0;
    while (at < image.size()) {
        const uint8_t value = image[at];
        const size_t most = std::min(ace::kMaxRun, image.size() - at);
        size_t run = 1;
        while (run < most && image[at + run] == value) ++run;
        bool fits;
        // A run code costs three bytes, so it never loses on three or more equal bytes. The escape
        // value takes it even for a single byte, which becomes escape, 1, escape.
        if (run >= 3 || value == ace::kEscape) {
            fits = put({ace::kEscape, static_cast<uint8_t>(run), value});
        } else if (run == 2) {
            fits = put({value, value});
        } else {
            fits = put({value});
        }
        if (!fits) {
            out.clear();
            return false;
        }
        at += run;
    }
    // Runs in the loop count at least 1, so a count of 0 can only mean the end.
    if (!put({ace::kEscape, 0})) {
        out.clear();
        return false;
    }
    return true;
}
