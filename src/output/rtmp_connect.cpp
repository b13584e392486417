// The connection step of RTMPPublisher: works out the server address, opens the librtmp
// session, connects, announces the chunk size, creates the publishing stream and hands the
// session over; any failure ends the output with a reason for the host.
#include "output/rtmp_publisher.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <librtmp/rtmp.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <vector>

#include "app/settings.h"
#include "base/locale_lookup.h"
#include "base/log.h"
#include "base/os.h"
#include "base/text_convert.h"
#include "base/xconfig.h"
#include "output/rtmp_log.h"

namespace {

constexpr int kOutChunkSize = 4096;
// A server that takes the connection and then stays silent fails within this time: the
// TCP connect, then each read of the handshake and the connect replies.
constexpr int kConnectTimeoutMs = 8000;
constexpr int kReplyTimeoutSeconds = 8;
constexpr char kFlashVersion[] = "FMLE/3.0 (compatible; FMSc/1.0)";

// Finds the address of server `name` of service number `service` (1-based); on failure
// returns false with the reason.
bool LookUpService(int service, const std::string& name, std::string& address,
                   std::string& reason) {
    const std::string path = "services.xconfig";
    XConfig config;
    if (!OSFileExists(path) || !config.Open(path)) {
        reason = "Could not open services.xconfig";
        return false;
    }
    XElement* services = config.GetElement("services");
    if (!services) {
        reason = "Could not any services in services.xconfig";
        return false;
    }
    XElement* chosen = service >= 1 ? services->GetElementByID(size_t(service - 1)) : nullptr;
    if (!chosen) {
        reason = "Could not find the service specified in services.xconfig";
        return false;
    }
    XElement* servers = chosen->GetElement("servers");
    auto items =
        servers ? servers->GetDataItems() : std::vector<std::pair<std::string, std::string>>{};
    if (items.empty()) {
        reason = "Could not find any servers for the service specified in services.xconfig";
        return false;
    }
    address = items.front().second;
    for (const auto& [serverName, serverAddress] : items) {
        if (serverName == name) {
            address = serverAddress;
            break;
        }
    }
    return true;
}

// Sends the Set Chunk Size control message and switches librtmp's writer to that size.
bool AnnounceChunkSize(RTMP* rtmp, int chunkSize) {
    std::vector<char> buffer(kPacketReserve + 4);
    char* body = buffer.data() + kPacketReserve;
    body[0] = char(chunkSize >> 24);
    body[1] = char(chunkSize >> 16);
    body[2] = char(chunkSize >> 8);
    body[3] = char(chunkSize);
    RTMPPacket packet{};
    packet.m_nChannel = 2;
    packet.m_headerType = RTMP_PACKET_SIZE_LARGE;
    packet.m_packetType = RTMP_PACKET_TYPE_CHUNK_SIZE;
    packet.m_nBodySize = 4;
    packet.m_body = body;
    if (!RTMP_SendPacket(rtmp, &packet, 0))
        return false;
    rtmp->m_outChunkSize = chunkSize;
    return true;
}

} // namespace

namespace {

std::string ConnectErrorText(int error) {
    switch (error) {
    case ECONNREFUSED:
        return "refused";
    case ENETUNREACH:
    case EHOSTUNREACH:
        return "no route to the server";
    case ETIMEDOUT:
        return "timed out";
    default:
        return std::strerror(error);
    }
}

} // namespace

bool RTMPPublisher::ConnectSocket(RTMP* session, std::string& why) {
    const std::string hostName(session->Link.hostname.av_val,
                               size_t(session->Link.hostname.av_len));
    const std::string port = std::to_string(session->Link.port ? session->Link.port : 1935);
    addrinfo hints{};
    hints.ai_family = AF_INET; // librtmp's own connect is IPv4 only too
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int error = getaddrinfo(hostName.c_str(), port.c_str(), &hints, &found);
        error != 0 || !found) {
        why = "name not found (" + std::string(error ? gai_strerror(error) : "no address") + ")";
        return false;
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, &freeaddrinfo);

    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    session->m_sb.sb_socket = fd; // closed with the session from here on
    {
        std::lock_guard<std::mutex> lock(connectMutex);
        if (bStopping)
            return false;
        connectingSocket = fd;
    }
    if (connect(fd, addresses->ai_addr, addresses->ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            why = ConnectErrorText(errno);
            return false;
        }
        // Waits in slices, so that a publisher being destroyed is not held up by a server
        // that never answers.
        for (int waited = 0;; waited += 100) {
            if (bStopping)
                return false;
            if (waited >= kConnectTimeoutMs) {
                why = "timed out";
                return false;
            }
            pollfd p{fd, POLLOUT, 0};
            int ready = poll(&p, 1, 100);
            if (ready < 0 && errno != EINTR) {
                why = std::strerror(errno);
                return false;
            }
            if (ready > 0)
                break;
        }
        int error = 0;
        socklen_t len = sizeof(error);
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
            why = ConnectErrorText(error ? error : errno);
            return false;
        }
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    session->Link.timeout = kReplyTimeoutSeconds;
    timeval timeout{kReplyTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    session->m_bSendCounter = 1;
    return true;
}

void RTMPPublisher::ForgetConnectingSocket() {
    std::lock_guard<std::mutex> lock(connectMutex);
    connectingSocket = -1;
}

void RTMPPublisher::AbortConnecting() {
    std::lock_guard<std::mutex> lock(connectMutex);
    if (connectingSocket >= 0)
        shutdown(connectingSocket, SHUT_RDWR);
}

std::string MaskPlayPath(const std::string& playPath) {
    const size_t shown = playPath.size() > 8 ? 4 : playPath.size() / 2;
    return playPath.substr(0, shown) + std::string(playPath.size() - shown, '*');
}

std::string JoinRTMPUrl(const std::string& url, const std::string& playPath) {
    std::string joined = url;
    while (!joined.empty() && joined.back() == '/')
        joined.pop_back();
    if (!playPath.empty())
        joined += "/" + playPath;
    return joined;
}

bool SetupRTMPUrl(RTMP* rtmp, const std::string& url, const std::string& playPath,
                  RTMPUrlStorage& storage) {
    // With a '/' in the play path the joined URL would move part of it into the
    // application; a stand-in name keeps the application right and is replaced below.
    const bool slash = playPath.find('/') != std::string::npos;
    const std::string joined = JoinRTMPUrl(url, slash ? "x" : playPath);
    storage.url.assign(joined.begin(), joined.end());
    storage.url.push_back('\0');
    storage.playPath = playPath;
    if (!RTMP_SetupURL(rtmp, storage.url.data()) || !rtmp->Link.hostname.av_len)
        return false;
    const AVal& parsed = rtmp->Link.playpath;
    if (!playPath.empty() && std::string(parsed.av_val ? parsed.av_val : "",
                                         size_t(std::max(parsed.av_len, 0))) != playPath) {
        // Only the working pointer changes; librtmp frees its own parsed copy itself.
        rtmp->Link.playpath.av_val = storage.playPath.data();
        rtmp->Link.playpath.av_len = int(storage.playPath.size());
    }
    return true;
}

RTMPSession RTMPPublisher::OpenSession(std::string& reason, std::string& detail) {
    reason.clear();
    detail.clear();
    RTMPSession session;
    // Declared after the session, so it runs first: the socket is forgotten before a failed
    // session closes it, and a shutdown at destruction can never reach a reused number.
    struct Forget {
        RTMPPublisher& publisher;
        ~Forget() { publisher.ForgetConnectingSocket(); }
    } forget{*this};
    std::string strURL = ProfileString("Publish", "URL");
    std::string strPlayPath = ProfileString("Publish", "PlayPath");
    const int service = ProfileInt("Publish", "Service");
    if (strURL.empty()) {
        reason = detail = "No server specified to connect to";
        return nullptr;
    }
    if (service != 0) {
        std::string address;
        if (!LookUpService(service, strURL, address, reason)) {
            detail = reason;
            return nullptr;
        }
        strURL = address;
    }
    strURL = AnsiToUtf8(strURL);
    strPlayPath = AnsiToUtf8(strPlayPath);
    if (!playPathSecret)
        playPathSecret = std::make_unique<ScopedRTMPSecret>(strPlayPath);
    serverAddress = JoinRTMPUrl(strURL, MaskPlayPath(strPlayPath));
    auto fail = [&](const char* localised, const std::string& why) {
        reason = localised;
        detail = serverAddress + ": " + why;
        return nullptr;
    };

    session.reset(RTMP_Alloc());
    if (!session)
        return fail("Connection.CouldNotConnect", "out of memory");
    RTMP_Init(session.get());
    if (!SetupRTMPUrl(session.get(), strURL, strPlayPath, rtmpUrl))
        return fail("Connection.CouldNotParseURL", "not an RTMP address librtmp can read");
    RTMP_EnableWrite(session.get());
    session->Link.flashVer.av_val = const_cast<char*>(kFlashVersion);
    session->Link.flashVer.av_len = int(sizeof(kFlashVersion) - 1);

    // The TCP connection is made here rather than in RTMP_Connect so that it can be
    // abandoned when the publisher goes away; librtmp then does the handshake and the
    // connect request on it. Nagle stays on (RTMP_Connect would switch it off).
    std::string why;
    TakeRTMPServerStatus();
    if (!ConnectSocket(session.get(), why))
        return fail("Connection.CouldNotConnect", why.empty() ? "given up" : why);
    if (!RTMP_Connect1(session.get(), nullptr) ||
        !AnnounceChunkSize(session.get(), kOutChunkSize)) {
        const std::string status = TakeRTMPServerStatus();
        if (!status.empty())
            return fail("Connection.CouldNotConnect", "rejected by the server: " + status);
        return fail("Connection.CouldNotConnect",
                    session->m_sb.sb_timedout
                        ? "handshake failed: timed out waiting for the server's answer"
                        : "handshake failed: the server closed the connection");
    }
    if (!RTMP_ConnectStream(session.get(), 0)) {
        const std::string status = TakeRTMPServerStatus();
        if (!status.empty())
            return fail("Connection.InvalidStream", "rejected by the server: " + status);
        return fail("Connection.InvalidStream",
                    session->m_sb.sb_timedout
                        ? "timed out waiting for the server to accept the stream"
                        : "the server closed the connection before accepting the stream");
    }
    const std::string dashes(42, '-');
    Log("%s", dashes.c_str());
    Log("RTMP PushStream :\r\n    Url:%s\r\n    Link:%s\n", strURL.c_str(),
        MaskPlayPath(strPlayPath).c_str());
    Log("%s", dashes.c_str());
    return session;
}

void RTMPPublisher::ConnectionThread() {
    std::string reason, detail;
    RTMPSession session = OpenSession(reason, detail);
    if (session) {
        SetupConnection(std::move(session), settings.tcpBufferSize, settings.bUseSendBuffer,
                        settings.sendBufferSize);
        bConnected = true;
        bConnecting = false;
        return;
    }

    if (bStopping) {
        // The publisher is being destroyed: nothing failed, nobody is to be told.
        Log("RTMPPublisher: connecting given up, the output is stopping");
        return;
    }
    if (!reason.empty()) {
        bool localised = reason.starts_with("Connection.");
        host.SetStreamFailureText(localised ? Str(reason) : reason);
    }
    Fail(1, "could not connect to " + detail);
}
