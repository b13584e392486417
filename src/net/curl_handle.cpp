#include "net/curl_handle.h"

#include <mutex>

void EnsureCurlInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlEasy MakeCurlEasy() {
    EnsureCurlInitialised();
    return CurlEasy(curl_easy_init());
}

CurlList MakeCurlList(const std::vector<std::string>& lines) {
    CurlList list;
    for (const auto& line : lines) {
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (grown == nullptr)
            return nullptr;
        (void)list.release();
        list.reset(grown);
    }
    return list;
}
