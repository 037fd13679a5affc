/*
 * Converts between one 32-bit word per pixel and the packed three-byte rows that libpng's
 * simplified API reads and writes. A failure reaches the caller as an empty optional or as false.
 */
#include "PngImage.h"

#include <png.h>

namespace lumo::test {

std::optional<PngImage> ReadPng(const std::filesystem::path& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return std::nullopt;
    // Set only after the header is read, since that call fills in the file's own format; the
    // buffer size and the decoding below both follow from this field.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) return std::nullopt;
    PngImage result{image.width, image.height, {}};
    result.pixels.reserve(size_t{image.width} * image.height);
    // The bytes 12 34 56 (hex) become 0xFF123456.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        result.pixels.push_back(0xFF000000u | uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]);
    }
    return result;
}

bool WritePng(const std::filesystem::path& path, const PngImage& image)
{
    std::vector<uint8_t> rgb;
    rgb.reserve(image.pixels.size() * 3);
    for (const uint32_t pixel : image.pixels) {
        rgb.push_back(static_cast<uint8_t>(pixel >> 16));
        rgb.push_back(static_cast<uint8_t>(pixel >> 8));
        rgb.push_back(static_cast<uint8_t>(pixel));
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGB;
    // A row stride of 0 means rows without padding, as they were packed above.
    return png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

} // namespace lumo::test
