#include "sources/image_file_info.h"

#include <memory>
#include <stb/stb_image.h>
#include <sys/stat.h>

ImageFileCheck CheckImageFile(const std::string& path) {
    ImageFileCheck check;
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return check;
    int w = 0, h = 0, comp = 0;
    if (!stbi_info(path.c_str(), &w, &h, &comp)) {
        check.result = ImageFileCheck::Result::NotAnImage;
        return check;
    }
    check.width = w;
    check.height = h;
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide ||
        (long long)w * h > kMaxImagePixels) {
        check.result = ImageFileCheck::Result::TooLarge;
        return check;
    }
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load(path.c_str(), &w, &h, &comp, 4),
                                                     stbi_image_free);
    check.result = pixels && w == check.width && h == check.height
                       ? ImageFileCheck::Result::Ok
                       : ImageFileCheck::Result::Damaged;
    return check;
}
