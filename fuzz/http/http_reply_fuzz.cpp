// Fuzz target for the framing of HTTP replies: the write callback's blocks and the cut after
// the last '}' (fuzz/http, and the replay test of tests/net). The input's first byte says
// how the rest is split into blocks, as a server's packets would split it.
//
// The text kept must be the reply up to and including its last '}' (nothing without one),
// whatever the blocks, and never more than the reply limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/http_transport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t step = 1 + data[0] % 64;
    std::string reply(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string response = "kept";
    const size_t from = response.size();
    for (size_t at = 0; at < reply.size(); at += step) {
        std::string block = reply.substr(at, step);
        if (OnDefaultHttpComplete(block.data(), 1, block.size(), &response) != block.size())
            std::abort();
    }
    KeepUpToLastBrace(response, from);
    size_t brace = reply.find_last_of('}');
    std::string expected = "kept" + (brace == std::string::npos ? "" : reply.substr(0, brace + 1));
    if (response != expected || response.size() > kMaxApiReplyBytes)
        std::abort();
    return 0;
}
