// Makes the snapshots and the tape of the out-of-the-box demo with the program's own
// tools: the assembler's code placed in a 48K machine and saved by the snapshot
// writers, and a BASIC program built line by line and written by the tape writer.
//
//   lumo_demo_maker <source folder> <output folder>
//
// writes Rainbow.z80, Bars.sna and Circles.tap into the output folder. The programs
// run without a ROM, so no ROM image is needed to make them; the tape needs one to load.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "basictext/BasicProgramBuilder.h"
#include "devtools/Z80Assembler.h"
#include "emulation/Machine.h"
#include "emulation/MachineInput.h"
#include "foundation/DataSource.h"
#include "foundation/TextEncoding.h"
#include "host/MachineHost.h"
#include "tape/TapeImageWriter.h"

namespace {

struct AssembledDemo {
    const char* source;
    const wchar_t* snapshot;
};

constexpr AssembledDemo kAssembledDemos[] = {
    {"Rainbow.asm", L"Rainbow.z80"},
    {"Bars.asm", L"Bars.sna"},
};

bool ReadText(const std::string& path, std::string& text)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

bool Fail(const std::string& text)
{
    std::fprintf(stderr, "lumo_demo_maker: %s\n", text.c_str());
    return false;
}

// Assembles the source, lays its bytes into a new 48K machine and saves the machine
// about to run it from its start label, interrupts off.
bool MakeSnapshot(MachineHost& host, const std::string& sourceFolder, const std::string& outputFolder,
                  const AssembledDemo& demo)
{
    // From the file, so that its INCLUDE finds the file beside it.
    auto source = std::make_shared<DataSource>(sourceFolder + "/" + demo.source);
    zude80::Z80Assembler assembler([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    zude80::Z80Assembler::Options options;
    options.source = source;
    options.readOnly = true;
    if (assembler.Assemble(options) != LS_OK) {
        return Fail(std::string("cannot assemble ") + demo.source + ": " + assembler.GetErrorMessage());
    }
    uint64_t start = 0;
    const auto flat = assembler.GetPages().find(255);
    if (flat == assembler.GetPages().end() || !assembler.ResolveSymbol("Start", start)) {
        return Fail(std::string("nothing assembled in ") + demo.source);
    }

    Machine* machine = host.SwitchToMachine(MACHINE_ZXSPECTRUM48);
    if (machine == nullptr) return Fail("no 48K machine");
    const AssembledMemory& memory = flat->second;
    const ByteSpan code = memory.GetWrittenBytes();
    for (size_t i = 0; i < code.size; ++i) {
        machine->WriteByte(static_cast<uint16_t>(memory.GetStartAddress() + i), code.data[i]);
    }
    host.SetRegister(zude80::Z80Register::Pc, static_cast<uint16_t>(start));
    host.SetRegister(zude80::Z80Register::Sp, static_cast<uint16_t>(start));
    host.SetRegister(zude80::Z80Register::Iff1, 0);
    host.SetRegister(zude80::Z80Register::Iff2, 0);
    const std::wstring path = utils::Utf8ToWide(outputFolder) + L"/" + demo.snapshot;
    if (host.SaveSnapshot(path, false) != LS_OK) return Fail("cannot save " + utils::WideToUtf8(path));
    return true;
}

// The BASIC program, one statement line per text line, saved to run from its first line.
bool MakeTape(const std::string& sourceFolder, const std::string& outputFolder)
{
    std::string text;
    if (!ReadText(sourceFolder + "/Circles.bas", text)) return Fail("cannot read Circles.bas");
    BasicProgramBuilder program;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::string error;
        if (!line.empty() && program.AddLine(line, error) != LS_OK) return Fail("Circles.bas: " + error);
    }
    TapeImageWriter tape(utils::Utf8ToWide(outputFolder) + L"/Circles.tap");
    if (tape.AddProgram(ByteSpan(program.Program()), "Circles", BasicProgramBuilder::kFirstLine) != LS_OK ||
        tape.Save() != LS_OK) {
        return Fail("cannot write Circles.tap");
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: lumo_demo_maker <source folder> <output folder>\n");
        return 2;
    }
    const std::string sourceFolder = argv[1];
    const std::string outputFolder = argv[2];
    MachineInput input{};
    // A fixed seed: the machines' power-up memory, and so the files, are the same from
    // build to build.
    constexpr uint32_t kDemoHostSeed = 1;
    MachineHost host(&input, kDemoHostSeed);
    for (const AssembledDemo& demo : kAssembledDemos) {
        if (!MakeSnapshot(host, sourceFolder, outputFolder, demo)) return 1;
    }
    return MakeTape(sourceFolder, outputFolder) ? 0 : 1;
}
