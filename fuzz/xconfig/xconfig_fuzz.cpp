// Fuzz target for the element-tree reader (scene files are shared between hosts), built as a
// libFuzzer target (fuzz/xconfig) and into the replay test of tests/base.
//
// Besides not crashing, a tree must survive its own text form: whatever was read (all of a
// good file, or what came before the fault of a damaged one) is written, read back without
// a fault, and written again to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/xconfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    XElement root("root", nullptr);
    int errorLine = 0;
    std::string errorText;
    if (!XConfig::ParseText(text, root, errorLine, errorText) &&
        (errorLine < 1 || errorText.empty()))
        std::abort();
    const std::string once = XConfig::Serialize(root);
    XElement again("root", nullptr);
    if (!XConfig::ParseText(once, again, errorLine, errorText))
        std::abort();
    if (XConfig::Serialize(again) != once)
        std::abort();
    return 0;
}
