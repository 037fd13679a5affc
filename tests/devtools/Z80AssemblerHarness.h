#pragma once
// An assembler for the tests, with its log lines collected and the sources given as
// text or as files of a temporary folder.
//
//   AssemblerHarness asm80;
//   asm80.Assemble("\torg 8000h\n\tld a,5\n");     LS_OK or LS_ASSEMBLER_ERROR
//   asm80.Written()                                "3E 05": the flat page's written range
//   asm80.Value("$")                               an expression with the last assembly's symbols
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Z80EncoderHarness.h"
#include "devtools/Z80AsmExpressionEvaluator.h"
#include "devtools/Z80Assembler.h"
#include "foundation/DataSource.h"
#include "foundation/TextEncoding.h"
#include "support/SharedData.h"

namespace zude80::test {

class AssemblerHarness {
public:
    static constexpr uint8_t kFlatPage = 0xFF;

    // A memory source named ":memory:", as scripts give their text.
    LSError Assemble(const std::string& text, Z80Assembler::Options options = {})
    {
        auto source = std::make_shared<DataSource>();
        source->SetMemory(ByteSpan(std::string_view(text)), L":memory:");
        options.source = source;
        if (options.baseFolder.empty()) options.baseFolder = utils::Utf8ToWide(Folder());
        return Run(options);
    }

    // Writes `text` to `name` in the temporary folder and assembles that file.
    LSError AssembleFile(const std::string& name, const std::string& text, Z80Assembler::Options options = {})
    {
        WriteFile(name, text);
        options.source = std::make_shared<DataSource>(Path(name).string());
        return Run(options);
    }

    LSError Run(const Z80Assembler::Options& options)
    {
        m_log.clear();
        return m_assembler.Assemble(options);
    }

    void WriteFile(const std::string& name, const std::string& bytes) const
    {
        std::filesystem::create_directories(Path(name).parent_path());
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }

    std::filesystem::path Path(const std::string& name) const { return m_folder / name; }
    // The temporary folder as the assembler names files in it.
    std::string Folder() const { return std::filesystem::canonical(m_folder.Path()).string(); }

    // The bytes of a page from its lowest to its highest written address, as hex text.
    std::string Written(uint8_t page = kFlatPage) const
    {
        const auto found = m_assembler.GetPages().find(page);
        if (found == m_assembler.GetPages().end()) return "<no page>";
        const ByteSpan bytes = found->second.GetWrittenBytes();
        return HexText(std::vector<uint8_t>(bytes.data, bytes.data + bytes.size));
    }

    // The lowest written address of a page, -1 when nothing was written.
    int32_t Start(uint8_t page = kFlatPage) const
    {
        const auto found = m_assembler.GetPages().find(page);
        return found == m_assembler.GetPages().end() ? -1 : found->second.lowestWritten;
    }

    // An expression with the symbols of the last assembly; -1 when it does not evaluate.
    int64_t Value(const std::string& expression)
    {
        int64_t value = -1;
        if (!m_assembler.GetEvaluator().Evaluate(expression, value)) return -1;
        return value;
    }

    const std::vector<std::string>& Log() const { return m_log; }

    lumo::test::TempFolder m_folder;
    std::vector<std::string> m_log;
    Z80Assembler m_assembler{[this](const std::string& line) { m_log.push_back(line); }};
};

} // namespace zude80::test
