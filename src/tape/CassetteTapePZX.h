#pragma once
// A .pzx image: blocks of a four-character tag, a little-endian body size and the body,
// starting with the PZXT header. PZXT (version, title, key and value texts), BRWS
// (browse point), PULS (pulse runs), DATA (bits with their pulse patterns and a tail),
// PAUS (a level held for a time) and STOP become one deck block each. A block that runs
// past the end of the file ends the reading with a warning; an unknown tag, a PULS
// body that stops inside a word pair, or a body shorter than its own fixed fields
// refuses the image. Messages go to the load messages and to the log behind "[PZXC] ".
#include <any>
#include <cstdint>
#include <string>

#include "tape/CassetteBlock.h"
#include "tape/CassetteTape.h"

class CassetteTapePZX final : public CassetteTape {
public:
    using CassetteTape::CassetteTape;

    // LS_OK when all blocks were read or reading stopped at a block past the end of the
    // file; LS_BAD_SNAPSHOT for a file that is not a PZX image, a malformed block or a
    // pulse list past the expansion budget; else the first failure of AddBlock.
    LSError Parse() override;

private:
    using BlockParser = LSError (CassetteTapePZX::*)(const uint8_t* body, uint32_t size);
    struct BlockParserEntry {
        const char* tag;
        BlockParser parse;
    };
    static const BlockParserEntry kBlockParsers[];

    LSError ParsePZXT(const uint8_t* body, uint32_t size);
    LSError ParseBRWS(const uint8_t* body, uint32_t size);
    LSError ParsePULS(const uint8_t* body, uint32_t size);
    LSError ParseDATA(const uint8_t* body, uint32_t size);
    LSError ParsePAUS(const uint8_t* body, uint32_t size);
    LSError ParseSTOP(const uint8_t* body, uint32_t size);

    LSError AddBlock(CassetteBlockKind kind, uint32_t size, std::any&& payload);
    // Refuses a body too short for the fields its tag always has.
    LSError RefuseShortBody(const char* tag, uint32_t size);
    LSError Refuse(const std::string& text);
    void Report(const std::string& text);

    uint64_t m_cursor = 0;     // the next block's tag
    uint64_t m_bodyOffset = 0; // the body of the block being read
};
