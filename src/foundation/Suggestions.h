#pragma once
// "Did you mean ...?" hints for names the program does not know.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace utils {

// The Levenshtein distance of two byte strings, compared exactly.
size_t EditDistance(std::string_view a, std::string_view b);

// Appends a suggestion sentence of every candidate close to `input` (case ignored) to
// `message`, in the candidates' order and in upper case: ". Did you mean LD?" or
// ". Did you mean one of the following? LD, LDD" (no ". " when `message` is empty).
// A candidate is close when it starts with an input of 3 or more bytes, or when its
// distance is at most half the input's length (1 for inputs up to 3 bytes). False,
// with `message` unchanged, when nothing is close or the input is over 32 bytes.
bool SuggestSimilar(const std::vector<std::string>& candidates, const std::string& input, std::string& message);

} // namespace utils
