/*
 * Sorts a path into one of the check results by ever costlier steps: stat, the stb header probe,
 * the size limits, then a full decode. When the probe fails, the raw header is read here instead,
 * to tell an oversized picture from a file that is no image. Width and height are filled in only
 * after the probe succeeds, so a TooLarge result may still carry 0 × 0.
 */
#include "sources/image_file_info.h"

#include <cstdint>
#include <fstream>
#include <memory>
#include <stb/stb_image.h>
#include <sys/stat.h>

namespace {

// Big-endian, as PNG and JPEG store numbers: the bytes 01 02 give 258. More than 4 bytes would
// overflow the result.
uint32_t Be(const unsigned char* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | p[i];
    return v;
}
uint32_t Le(const unsigned char* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// The picture size a PNG, GIF, BMP or JPEG header states. The image reader refuses a header
// whose picture would not fit in memory without saying its size, and then a huge picture
// must not be reported as a file of another kind.
bool HeaderSize(const std::string& path, long long& width, long long& height) {
    std::ifstream in(path, std::ios::binary);
    unsigned char h[32] = {};
    // A file shorter than 32 bytes fails the read but still passes with 26, which covers the last
    // fixed field used, the BMP height at bytes 22 to 25.
    if (!in.read(reinterpret_cast<char*>(h), sizeof h) && in.gcount() < 26)
        return false;
    if (Be(h, 4) == 0x89504E47 && Be(h + 12, 4) == 0x49484452) { // PNG, IHDR first
        width = Be(h + 16, 4);
        height = Be(h + 20, 4);
        return true;
    }
    if (h[0] == 'G' && h[1] == 'I' && h[2] == 'F') {
        width = Le(h + 6, 2);
        height = Le(h + 8, 2);
        return true;
    }
    if (h[0] == 'B' && h[1] == 'M' && Le(h + 14, 4) >= 40) {
        width = int32_t(Le(h + 18, 4));
        height = int32_t(Le(h + 22, 4));
        // Negated as long long, so even -2147483648 has a positive counterpart.
        height = height < 0 ? -height : height; // top-down rows
        return true;
    }
    if (h[0] == 0xFF && h[1] == 0xD8) { // JPEG: walk the segments to the frame header
        // A short file has left the stream failed, and seekg does nothing until that is cleared.
        // Offset 2 is just past the FF D8 mark.
        in.clear();
        in.seekg(2);
        unsigned char m[9];
        while (in.read(reinterpret_cast<char*>(m), 4) && m[0] == 0xFF) {
            const int marker = m[1];
            const uint32_t length = Be(m + 2, 2);
            // The length counts its own two bytes; a smaller value would make the unsigned length
            // - 2 below wrap round.
            if (length < 2)
                return false;
            // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC
            // (arithmetic coding conditioning).
            const bool bFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                                marker != 0xC8 && marker != 0xCC;
            if (bFrame) {
                if (!in.read(reinterpret_cast<char*>(m), 5))
                    return false;
                height = Be(m + 1, 2);
                width = Be(m + 3, 2);
                return true;
            }
            // The two length bytes are already read, so a length of 16 skips 14 more.
            in.seekg(std::streamoff(length - 2), std::ios::cur);
        }
    }
    return false;
}

bool TooLarge(long long w, long long h) {
    // 8192 × 8192 is exactly the pixel limit and passes; 16384 × 16384 passes the side test but
    // not this one.
    return w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImagePixels;
}

} // namespace

ImageFileCheck CheckImageFile(const std::string& path) {
    ImageFileCheck check;
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return check;
    int w = 0, h = 0, comp = 0;
    if (!stbi_info(path.c_str(), &w, &h, &comp)) {
        long long stated = 0, statedHeight = 0;
        check.result = HeaderSize(path, stated, statedHeight) && TooLarge(stated, statedHeight)
                           ? ImageFileCheck::Result::TooLarge
                           : ImageFileCheck::Result::NotAnImage;
        return check;
    }
    check.width = w;
    check.height = h;
    if (TooLarge(w, h)) {
        check.result = ImageFileCheck::Result::TooLarge;
        return check;
    }
    // The decode overwrites w and h, so they are compared with the header's size kept in check.
    // The 4 asks for RGBA whatever the file holds.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load(path.c_str(), &w, &h, &comp, 4),
                                                     stbi_image_free);
    check.result = pixels && w == check.width && h == check.height
                       ? ImageFileCheck::Result::Ok
                       : ImageFileCheck::Result::Damaged;
    return check;
}
