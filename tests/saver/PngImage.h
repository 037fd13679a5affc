#pragma once
// Reads and writes the golden frames of the screen tests: 8-bit RGB PNG files of
// ARGB pixels (alpha is dropped on writing and opaque on reading).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace lumo::test {

struct PngImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels; // ARGB, row by row

    bool operator==(const PngImage&) const = default;
};

std::optional<PngImage> ReadPng(const std::filesystem::path& path);
bool WritePng(const std::filesystem::path& path, const PngImage& image);

} // namespace lumo::test
