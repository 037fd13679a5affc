#include "foundation/Sha1.h"

#include <array>
#include <fstream>
#include <vector>

#include <gcrypt.h>

#include "foundation/FileUtils.h"
#include "foundation/FsPath.h"

namespace utils {

namespace {

constexpr size_t kDigestSize = 20;
constexpr size_t kFileChunkSize = 64 * 1024;

// libgcrypt refuses to work until somebody has checked its version; the program has
// no other user of it, so the first digest does that.
void EnsureGcryptReady()
{
    static const bool ready = [] {
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            gcry_check_version(nullptr);
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
        return true;
    }();
    (void)ready;
}

std::string DigestToHex(const unsigned char* digest)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(kDigestSize * 2);
    for (size_t i = 0; i < kDigestSize; ++i) {
        hex.push_back(kDigits[digest[i] >> 4]);
        hex.push_back(kDigits[digest[i] & 0xF]);
    }
    return hex;
}

} // namespace

std::string SHA1Hex(ByteSpan bytes)
{
    EnsureGcryptReady();
    std::array<unsigned char, kDigestSize> digest{};
    gcry_md_hash_buffer(GCRY_MD_SHA1, digest.data(), bytes.data, bytes.size);
    return DigestToHex(digest.data());
}

// The file is hashed in chunks so that a large file needs no buffer of its own size.
bool FileSHA1(const std::wstring& path, std::string& hex)
{
    if (CheckFileToRead(path) != FileKind::Regular) return false;
    std::ifstream file(platform::ToFsPath(path), std::ios::binary);
    if (!file) return false;
    EnsureGcryptReady();
    gcry_md_hd_t hash = nullptr;
    if (gcry_md_open(&hash, GCRY_MD_SHA1, 0) != 0) return false;
    std::vector<char> chunk(kFileChunkSize);
    while (file.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || file.gcount() > 0) {
        gcry_md_write(hash, chunk.data(), static_cast<size_t>(file.gcount()));
    }
    const bool complete = file.eof() && !file.bad();
    if (complete) hex = DigestToHex(gcry_md_read(hash, GCRY_MD_SHA1));
    gcry_md_close(hash);
    return complete;
}

} // namespace utils
