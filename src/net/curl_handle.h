// Owners for libcurl's C objects, shared by the transfers of this folder.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// libcurl's global set-up, done once per process before the first handle.
void EnsureCurlInitialised();

// A new easy handle (null when libcurl cannot make one).
CurlEasy MakeCurlEasy();

// A header list holding the lines in order; null for no lines, or when one cannot be added.
CurlList MakeCurlList(const std::vector<std::string>& lines);
