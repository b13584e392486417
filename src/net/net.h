// Network services: JSON documents, HTTP over libcurl, and the platform API client.
//
//   net/json.h               Json: value, parser (Json::Parse), one-line serialiser
//   net/http_transport.h     HttpPostForm, HttpPostFormWithHeaders, HttpGetWithHeaders,
//                            DownloadImage into the "head" folder
//   net/client_context.h     CClientContext: logins, code request, room list, live start
//   net/platform_settings.h  the API and image server addresses (Application.ini)
#pragma once

#include "net/client_context.h"
#include "net/http_transport.h"
#include "net/json.h"
#include "net/platform_settings.h"
