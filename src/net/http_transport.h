// The synchronous HTTP layer under the platform API, on libcurl's easy interface.
//
// Every call builds a fresh handle, performs one blocking transfer, frees everything and
// returns: no connection reuse, no cookies, no retries, 10 s to connect and 100 s in all.
// Calls keep no shared state and may run on any thread, but they block: the windows run
// them on a worker. HTTPS keeps libcurl's certificate and host checks.
//
// The response text is the caller's; a transfer appends to it. When the transfer ends,
// what it appended is cut after its last '}' (the platform's replies are JSON objects),
// and a reply without any '}' (an HTML or plain-text error page) leaves nothing.
//
// Replies are bounded: an API reply larger than kMaxApiReplyBytes, or an image larger than
// kMaxImageBytes, ends the transfer; nothing of it is kept and a warning names the address.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

inline constexpr const char* kFormBoundary = "----WebKitFormBoundary7MA4YWxkTrZu0gW";

inline constexpr size_t kMaxApiReplyBytes = size_t(4) << 20;
inline constexpr size_t kMaxImageBytes = size_t(32) << 20;

using HttpHeaderLines = std::vector<std::string>;
using HttpWriteCallback = size_t (*)(char* block, size_t size, size_t count, void* response);

// Path-level operations: the address is the API base address (platform_settings.h) + path.
// Each returns the length of the response text afterwards, or -1 when an exception was
// raised; the HTTP status and libcurl's result are not reported (a failed transfer shows
// as a short or empty text).
//
// POST with the form header set; an empty body sends nothing and returns -1.
int HttpPostForm(const std::string& path, const std::string& body, std::string& response);
// POST with the form header set and the extra lines fourth; an empty body is sent as is.
int HttpPostFormWithHeaders(const std::string& path, const std::string& body,
                            const HttpHeaderLines& headers, std::string& response);
// GET with the basic header set and the extra lines after it.
int HttpGetWithHeaders(const std::string& path, const HttpHeaderLines& headers,
                       std::string& response);

// The transfers underneath, on a full address. Without extra headers (null) an empty body
// is refused. Result: 2 when no handle could be made, -1 for an empty address (or the
// refused body), else libcurl's result code. The response is appended to as it arrives.
int HttpPostTransfer(const std::string& url, const std::string& body,
                     const HttpHeaderLines* headers, std::string& response,
                     HttpWriteCallback callback);
int HttpGetTransfer(const std::string& url, const HttpHeaderLines& headers, std::string& response,
                    HttpWriteCallback callback);

// The header lines of each set, in the order they are sent.
HttpHeaderLines FormHeaderSet(const HttpHeaderLines* extra);
HttpHeaderLines BasicHeaderSet(const HttpHeaderLines& extra);

// The write callback: appends the whole block to the std::string behind `response`.
// Returns size * count, or 0 (libcurl then ends the transfer) when the text or the block
// is missing, appending fails, or the text would grow beyond kMaxApiReplyBytes.
size_t OnDefaultHttpComplete(char* block, size_t size, size_t count, void* response);

// Cuts the text after its last '}' from `from` on; no '}' there leaves only text[0, from).
void KeepUpToLastBrace(std::string& text, size_t from = 0);

// Downloads an image into the "head" folder of the program directory, named after the
// address's last '/'-segment ("user.png" when there is no '/', or when the segment is empty,
// ".", "..", longer than a file name may be, or holds '\\' or NUL). An existing file is
// replaced only by a complete download. Redirects are followed (HTTP and HTTPS only); an
// HTTP error status is a failure.
// Result: -1 for an empty address; 0 on failure (address unchanged); 1 on success, the
// address then being the full local path.
int DownloadImage(std::string& address);
// The folder DownloadImage stores into (created when missing), with no trailing slash.
std::string ImageFolder();
// The local file name DownloadImage would use for the address.
std::string ImageFileName(const std::string& address);
