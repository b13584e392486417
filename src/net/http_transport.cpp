#include "net/http_transport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "base/diag_log.h"
#include "base/log.h"
#include "base/paths.h"
#include "net/curl_handle.h"
#include "net/platform_settings.h"

namespace {

constexpr long kConnectTimeoutSeconds = 10;
constexpr long kTotalTimeoutSeconds = 100;
constexpr const char* kHttpProtocols = "http,https";

void SetCommonOptions(CURL* handle, const std::string& url, curl_slist* headers) {
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, kTotalTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, kHttpProtocols);
    // Refused before the body when the server says how long it is; the write callbacks
    // bound the rest.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kMaxApiReplyBytes));
}

// Set by the write callback when it refused a reply for its size (per thread: every
// transfer runs on the calling thread).
thread_local bool tReplyTooLarge = false;

// Runs a path-level request and applies the end-of-transfer cut to what it appended.
template <typename Transfer>
int RunPathLevel(const std::string& path, std::string& response, Transfer transfer) {
    try {
        size_t from = response.size();
        tReplyTooLarge = false;
        int result = transfer();
        if (tReplyTooLarge || result == CURLE_FILESIZE_EXCEEDED) {
            response.resize(from);
            AppWarning("HTTP: the reply to '%s' is larger than %zu bytes; refused", path.c_str(),
                       kMaxApiReplyBytes);
            return static_cast<int>(response.size());
        }
        KeepUpToLastBrace(response, from);
        return static_cast<int>(response.size());
    } catch (...) {
        return -1;
    }
}

std::string ClientKeyLine() {
    return "JOKE: " + PlatformClientKey();
}

} // namespace

HttpHeaderLines FormHeaderSet(const HttpHeaderLines* extra) {
    HttpHeaderLines lines{ClientKeyLine(), "Accept: application/json", "charset: utf-8"};
    if (extra != nullptr)
        lines.insert(lines.end(), extra->begin(), extra->end());
    lines.push_back("Cache-Control: no-cache");
    lines.push_back("Postman-Token: 7b1d0f3e-9a2c-4e85-b6d0-13f9c2a7e4b8");
    lines.push_back("Expect:");
    lines.push_back(std::string("Content-Type:multipart/form-data; boundary=") + kFormBoundary);
    return lines;
}

HttpHeaderLines BasicHeaderSet(const HttpHeaderLines& extra) {
    HttpHeaderLines lines{ClientKeyLine(), "Accept: application/json", "charset: utf-8"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    return lines;
}

size_t OnDefaultHttpComplete(char* block, size_t size, size_t count, void* response) {
    if (response == nullptr || block == nullptr)
        return 0;
    try {
        auto* text = static_cast<std::string*>(response);
        if (text->size() + size * count > kMaxApiReplyBytes) {
            tReplyTooLarge = true;
            return 0;
        }
        text->append(block, size * count);
        return size * count;
    } catch (...) {
        DebugPrint("OnDefaultHttpComplete Exception check!\r\n");
        return 0;
    }
}

void KeepUpToLastBrace(std::string& text, size_t from) {
    if (from > text.size())
        return;
    size_t brace = text.find_last_of('}');
    if (brace == std::string::npos || brace < from)
        text.resize(from);
    else
        text.resize(brace + 1);
}

int HttpPostTransfer(const std::string& url, const std::string& body,
                     const HttpHeaderLines* headers, std::string& response,
                     HttpWriteCallback callback) {
    CurlEasy handle = MakeCurlEasy();
    if (!handle)
        return 2;
    if (url.empty() || (headers == nullptr && body.empty()))
        return -1;
    CurlList list = MakeCurlList(FormHeaderSet(headers));
    SetCommonOptions(handle.get(), url, list.get());
    curl_easy_setopt(handle.get(), CURLOPT_POST, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle.get(), CURLOPT_READFUNCTION, nullptr);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, callback);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &response);
    return curl_easy_perform(handle.get());
}

int HttpGetTransfer(const std::string& url, const HttpHeaderLines& headers, std::string& response,
                    HttpWriteCallback callback) {
    CurlEasy handle = MakeCurlEasy();
    if (!handle)
        return 2;
    if (url.empty())
        return -1;
    CurlList list = MakeCurlList(BasicHeaderSet(headers));
    SetCommonOptions(handle.get(), url, list.get());
    curl_easy_setopt(handle.get(), CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, callback);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &response);
    return curl_easy_perform(handle.get());
}

int HttpPostForm(const std::string& path, const std::string& body, std::string& response) {
    if (body.empty())
        return -1;
    return RunPathLevel(path, response, [&] {
        return HttpPostTransfer(PlatformApiAddress() + path, body, nullptr, response,
                                OnDefaultHttpComplete);
    });
}

int HttpPostFormWithHeaders(const std::string& path, const std::string& body,
                            const HttpHeaderLines& headers, std::string& response) {
    return RunPathLevel(path, response, [&] {
        return HttpPostTransfer(PlatformApiAddress() + path, body, &headers, response,
                                OnDefaultHttpComplete);
    });
}

int HttpGetWithHeaders(const std::string& path, const HttpHeaderLines& headers,
                       std::string& response) {
    return RunPathLevel(path, response, [&] {
        return HttpGetTransfer(PlatformApiAddress() + path, headers, response,
                               OnDefaultHttpComplete);
    });
}

// ---- image download ----

namespace {

constexpr const char* kFallbackImageName = "user.png";
constexpr size_t kMaxFileNameBytes = 255;

struct ImageTarget {
    std::FILE* file = nullptr;
    uint64_t written = 0;
    bool bTooLarge = false;
};

size_t WriteToFile(char* block, size_t size, size_t count, void* target) {
    auto* t = static_cast<ImageTarget*>(target);
    if (t->written + size * count > kMaxImageBytes) {
        t->bTooLarge = true;
        return 0;
    }
    t->written += size * count;
    return std::fwrite(block, size, count, t->file) * size;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileOwner = std::unique_ptr<std::FILE, FileCloser>;

// Fetches the address into an open file; true for a complete transfer with a success status.
bool FetchToFile(const std::string& address, std::FILE* file) {
    CurlEasy handle = MakeCurlEasy();
    if (!handle)
        return false;
    SetCommonOptions(handle.get(), address, nullptr);
    curl_easy_setopt(handle.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle.get(), CURLOPT_REDIR_PROTOCOLS_STR, kHttpProtocols);
    curl_easy_setopt(handle.get(), CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, WriteToFile);
    ImageTarget target{file};
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &target);
    curl_easy_setopt(handle.get(), CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kMaxImageBytes));
    CURLcode result = curl_easy_perform(handle.get());
    if (result == CURLE_FILESIZE_EXCEEDED || target.bTooLarge)
        AppWarning("HTTP: the image '%s' is larger than %zu bytes; not downloaded", address.c_str(),
                   kMaxImageBytes);
    return result == CURLE_OK;
}

} // namespace

std::string ImageFolder() {
    std::string folder = AppFile("head");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder;
}

std::string ImageFileName(const std::string& address) {
    size_t slash = address.find_last_of('/');
    if (slash == std::string::npos)
        return kFallbackImageName;
    std::string name = address.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxFileNameBytes ||
        name.find_first_of(std::string("\\\0", 2)) != std::string::npos)
        return kFallbackImageName;
    return name;
}

int DownloadImage(std::string& address) {
    if (address.empty())
        return -1;
    try {
        std::string folder = ImageFolder();
        std::string target = folder + "/" + ImageFileName(address);
        // Download beside the target and move it into place only when complete, so a failed
        // or concurrent download never leaves a cut image under the final name.
        std::string temporary = folder + "/.download-XXXXXX";
        int fd = mkstemp(temporary.data());
        if (fd < 0)
            return 0;
        FileOwner file(fdopen(fd, "wb"));
        if (!file) {
            close(fd);
            unlink(temporary.c_str());
            return 0;
        }
        bool fetched = FetchToFile(address, file.get());
        bool written = std::fflush(file.get()) == 0;
        fchmod(fd, 0644);
        file.reset();
        if (!fetched || !written || std::rename(temporary.c_str(), target.c_str()) != 0) {
            unlink(temporary.c_str());
            return 0;
        }
        address = target;
        return 1;
    } catch (...) {
        return 0;
    }
}
