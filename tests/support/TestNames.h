#pragma once
// Every parameterised suite names its cases with a generator: gtest's default is the
// case's index, and ctest would show the parameter's bytes (padding and pointers
// included), which differ from build to build. A name says which case failed and lets
// `ctest -R` and `--gtest_filter` pick it.
#include <cctype>
#include <string>
#include <string_view>

namespace lumo::test {

// `text` as a test name: its letters and digits, each run of anything else between
// them one '_' ("dd cb __ 06" is "dd_cb_06", "'/home/x'" is "home_x").
inline std::string TestName(std::string_view text)
{
    std::string name;
    bool separated = false;
    for (char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            separated = !name.empty();
            continue;
        }
        if (separated) name += '_';
        name += c;
        separated = false;
    }
    return name;
}

} // namespace lumo::test
