// Where the platform lives: Application.ini, section "System", so one build can talk to
// the local simulator or to the production platform. Read on every call, so a changed file
// takes effect at the next request.
//
//   "apiaddr"    API base address without a trailing slash; when absent, the environment's
//                TIDRA_PLATFORM_URL, else kDefaultApiAddress
//   "imageaddr"  image server base address; when absent, the API address
//   "clientkey"  the value of the client's "JOKE" header; when absent, kDefaultClientKey
#pragma once

#include <string>

inline constexpr const char* kDefaultApiAddress = "http://127.0.0.1:18080";
inline constexpr const char* kDefaultClientKey = "corvanelive!";

std::string PlatformApiAddress();
std::string PlatformImageAddress();
std::string PlatformClientKey();
