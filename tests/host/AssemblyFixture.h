#pragma once
// A host for the assembly tests: sources written into the test's folder and loaded as
// the user loads them, and a look into the log.
//   ASSERT_EQ(LoadSource("game.asm", "\torg 8000h\n\tret\n"), LS_OK);
//   EXPECT_TRUE(Logged("[HOST] ..."));
#include <algorithm>
#include <string>
#include <vector>

#include "LumsFixture.h"

namespace lumo::test {

class AssemblyFixture : public LumsFixture {
protected:
    // Writes a source file and loads it, remembered in the recent list.
    LSError LoadSource(const std::string& name, const std::string& text)
    {
        return host->LoadFile(WriteFile(name, std::vector<uint8_t>(text.begin(), text.end())), true);
    }

    // Whether a line of the log is exactly `text`.
    bool Logged(const std::string& text) const
    {
        const std::vector<std::string> texts = log.Texts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

} // namespace lumo::test
