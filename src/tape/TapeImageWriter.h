#pragma once
// Turns a BASIC program and blocks of machine code into a tape image, TAP, TZX or PZX as
// the output file's extension says. Every item becomes the pair of standard ROM blocks
// the ROM's own SAVE would make, a 17-byte header and the data, so the tape loads with
// LOAD. A TZX image begins with an archive-info block and a PZX image with its header
// block, both holding the caller's archive entries and the writer's own comments (the
// program's version, when the image was made, the source file). The image is built in
// memory item by item and written in one piece by Save, beside the old file and renamed
// over it, so a failed save leaves what was there.
//
// Call order: construct, SetSourceFile and SetArchiveInfo, the items, Save. The first
// item fixes a TZX or PZX header: entries and a source name given later are not used.
#include <cstdint>
#include <string>
#include <vector>

#include "emulation/MachineTapeImageWriter.h"
#include "foundation/ByteSpan.h"
#include "foundation/LSError.h"
#include "foundation/NameTables.h"
#include "tape/CassetteBlock.h"

class TapeImageWriter final : public MachineTapeImageWriter {
public:
    using ArchiveInfoEntry = CassetteBlock::ArchiveInfoEntry;

    // The largest item: its TAP block (flag, bytes, checksum) must leave the length word
    // below 0xFF01.
    static constexpr size_t kMaxItemSize = 65278;

    explicit TapeImageWriter(const std::wstring& fileName);

    const std::wstring& GetFileName() const override { return m_fileName; }
    // LS_OK for a .tap, .tzx or .pzx file name, else LS_NOT_SUPPORTED.
    LSError CheckFileType() const override;
    void SetSourceFile(const std::wstring& name) override { m_sourceFile = name; }
    // The archive entries, in order; LS_IN_USE, changing nothing, once an item was added.
    LSError SetArchiveInfo(const std::vector<ArchiveInfoEntry>& entries);
    // An item of no bytes or of more than kMaxItemSize is refused with LS_BAD_PARAM,
    // then one for a file type the writer does not know with LS_NOT_SUPPORTED. The
    // first item of a TZX image is refused with LS_BAD_PARAM when the archive entries
    // and the writer's comments do not fit one archive-info block (255 entries, 65,535
    // bytes); nothing is added then.
    LSError AddProgram(ByteSpan bytes, const std::string& name, uint16_t autostartLine) override;
    LSError AddCode(ByteSpan bytes, const std::string& name, uint16_t address) override;
    // LS_ERROR_SAVING_FILE when the file cannot be written, LS_NOT_SUPPORTED for a file
    // type the writer does not know. The image is kept, so Save may be repeated.
    LSError Save() override;

    const std::vector<uint8_t>& Image() const { return m_image; }

private:
    LSError AddItem(uint8_t headerType, ByteSpan bytes, const std::string& name, uint16_t parameter);
    // TAP: each ROM block after its length word.
    void WriteTapBlock(const std::vector<uint8_t>& block);
    // TZX: each ROM block as a standard speed data block with a one-second pause.
    bool WriteTZXHeader();
    void WriteTZXBlock(const std::vector<uint8_t>& block);
    // PZX: each ROM block as its pilot and sync pulses, its data and a one-second pause.
    void WritePZXHeader();
    void WritePZXBlocks(const std::vector<uint8_t>& block);
    void WritePZXChunk(const char tag[4], const std::vector<uint8_t>& body);
    // The writer's own comments: the generator, the date and, with a source, the source.
    std::vector<ArchiveInfoEntry> OwnComments() const;

    std::wstring m_fileName;
    std::wstring m_sourceFile;
    FileType m_fileType;
    std::vector<uint8_t> m_image;
    std::vector<ArchiveInfoEntry> m_archiveInfo;
};
