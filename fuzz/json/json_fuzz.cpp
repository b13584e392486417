// Fuzz target for Json::Parse, built two ways: as a libFuzzer target (fuzz/json, clang,
// -DTIDRA_FUZZ=ON) and into the replay test of tests/net, which feeds it the corpus and
// a fixed series of mutations under the normal compilers and sanitizers.
//
// Besides not crashing or leaking, a parsed document must survive its own text form:
// serialising, parsing that text and serialising again gives the same text (the one text
// that does not parse back is a non-finite number, which serialises as "inf" or "nan").
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    Json value;
    try {
        value = Json::Parse(text);
    } catch (const Json::UnexpectedTokenException& e) {
        if (e.position < -1 || static_cast<size_t>(e.position) > size)
            std::abort();
        return 0;
    }
    std::string once = value.ToString();
    try {
        std::string twice = Json::Parse(once).ToString();
        if (twice != once)
            std::abort();
    } catch (const Json::UnexpectedTokenException&) {
        if (once.find("inf") == std::string::npos && once.find("nan") == std::string::npos)
            std::abort();
    }
    Json copy = value;
    if (copy.ToString() != once)
        std::abort();
    return 0;
}
