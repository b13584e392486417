// What the image dialog asks of an image file before the image source draws it: whether
// the program's image reader can decode it and at what size.
#pragma once

#include <string>

struct ImageFileCheck {
    enum class Result { Ok, Missing, NotAnImage, Damaged, TooLarge } result = Result::Missing;
    int width = 0, height = 0;
};

// The largest picture the image source is given: each side within a GL texture's limit
// and the decoded RGBA within 256 MiB.
inline constexpr int kMaxImageSide = 16384;
inline constexpr long long kMaxImagePixels = 64LL * 1024 * 1024;

// Reads the header and, when the size is within the limits, decodes the whole picture so a
// damaged body is found now rather than at the next session. UTF-8 path.
ImageFileCheck CheckImageFile(const std::string& path);
