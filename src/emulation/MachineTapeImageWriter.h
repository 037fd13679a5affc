#pragma once
// What a machine needs to turn assembled code into a tape image: a writer that takes
// ROM-loadable items and saves them in the format its file name asks for. The writer
// lives in the tape library, above the emulation core, so the machine reaches it only
// through this interface, which the writer implements. Whoever makes the writer names
// the output file and gives it the archive entries of the source before handing it over.
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/ByteSpan.h"
#include "foundation/LSError.h"

// The parts of an assembly that its tape image is made from, besides the assembled
// regions themselves.
struct AssembledTapeOptions {
    // The source file; its last component names the loader program and the tape.
    std::wstring sourcePath;
    // A 6,912-byte screen loaded before the code; empty for none.
    std::wstring loadingScreenPath;
    // Where the loader starts the code; none leaves it to the user.
    std::optional<uint16_t> runAddress;
};

class MachineTapeImageWriter {
public:
    // The file the image goes to.
    virtual const std::wstring& GetFileName() const = 0;
    // LS_NOT_SUPPORTED unless the file name asks for a format the writer knows.
    virtual LSError CheckFileType() const = 0;
    // The source the image is made from, named in the image's comments.
    virtual void SetSourceFile(const std::wstring& name) = 0;
    // A BASIC program that starts at `autostartLine`, and a block of code loaded at
    // `address`, each as a header block and a data block.
    virtual LSError AddProgram(ByteSpan bytes, const std::string& name, uint16_t autostartLine) = 0;
    virtual LSError AddCode(ByteSpan bytes, const std::string& name, uint16_t address) = 0;
    // Writes the image; the file it replaces stays as it was when writing fails.
    virtual LSError Save() = 0;

protected:
    ~MachineTapeImageWriter() = default;
};
