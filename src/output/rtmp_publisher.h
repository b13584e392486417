// RTMPPublisher: queues packets for a send delay (dropBufferTime) so that, when the uplink
// is too slow, the least important video can be dropped before it is sent; opens the
// connection on a thread of its own shortly before the delay runs out and sends from a
// second thread.
//
// A video message must carry a whole picture, while the video encoder hands out one packet
// per NAL unit: consecutive units of one timestamp join one queued packet (of the highest
// type among them), so frame dropping also takes or keeps a picture whole.
//
// Locking: hDataMutex guards the queue, the counters, the rate window and the strain
// figures. The send thread holds it only while taking a packet off the queue or booking a
// sent one, so network writes never block SendPacket.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "base/list.h"
#include "output/network_stream.h"
#include "output/output_host.h"
#include "output/rtmp_log.h"

struct RTMP;

struct RTMPDeleter {
    void operator()(RTMP* rtmp) const;
};
using RTMPSession = std::unique_ptr<RTMP, RTMPDeleter>;

// The [Publish] settings the publisher and its connection step read, clamped.
struct PublisherSettings {
    uint32_t dropBufferTime = 2000;
    uint32_t outputRateWindowTime = 1000;
    uint32_t dropThreshold = 2500; // includes dropBufferTime
    bool bUseSendBuffer = false;
    uint32_t sendBufferSize = 5840;
    uint32_t tcpBufferSize = 65536;
};
PublisherSettings ReadPublisherSettings();

// "abcd********": the play path is the publishing credential and never reaches a log.
std::string MaskPlayPath(const std::string& playPath);

// Joins the server URL and the play path into the one URL librtmp takes.
std::string JoinRTMPUrl(const std::string& url, const std::string& playPath);

// The strings a session's URL points into; they must outlive the session.
struct RTMPUrlStorage {
    std::vector<char> url;
    std::string playPath;
};
// Sets up the session from the server URL and the separate play path so that the server
// sees the URL's application and the play path exactly as given. librtmp reads the
// application up to the last '/' and strips ".flv"/".mp4" from the stream name, so a play
// path with a '/' or an extension is set on the session after parsing. False when librtmp
// cannot parse the URL.
bool SetupRTMPUrl(RTMP* rtmp, const std::string& url, const std::string& playPath,
                  RTMPUrlStorage& storage);

class RTMPPublisher final : public NetworkStream {
public:
    explicit RTMPPublisher(OutputHost& host);
    ~RTMPPublisher() override;
    RTMPPublisher(const RTMPPublisher&) = delete;
    RTMPPublisher& operator=(const RTMPPublisher&) = delete;

    void SendPacket(const uint8_t* data, uint32_t size, uint32_t timestamp,
                    PacketType type) override;
    double GetPacketStrain() const override;
    uint64_t GetCurrentSentBytes() const override;
    uint32_t NumDroppedFrames() const override;

    // Takes over a connected session and starts the send thread.
    void SetupConnection(RTMPSession session, uint32_t tcpBufferSize, bool bUseSendBuffer,
                         uint32_t sendBufferSize);

    bool IsStopping() const { return bStopping; }
    bool IsConnecting() const { return bConnecting; }
    bool IsConnected() const { return bConnected; }

    // The frame-dropping steps, exposed for callers that inspect the queue (tests, tools).
    // Both expect hDataMutex to be held by the caller (LockForInspection).
    bool DropFrames();
    void DropFrame(size_t index);

    struct QueueView {
        uint32_t timestamp;
        PacketType type;
        uint32_t distanceFromDroppedFrame;
    };
    std::unique_lock<std::mutex> LockForInspection() const {
        return std::unique_lock<std::mutex>(hDataMutex);
    }
    List<QueueView> QueuedPackets() const;                           // lock held
    int MinFramePriority() const { return minFramePriority; }        // lock held
    uint32_t CurrentBufferSize() const { return currentBufferSize; } // lock held
    uint32_t QueueDuration() const;                                  // lock held
    const PublisherSettings& Settings() const { return settings; }

private:
    void ProcessPackets(uint32_t timestamp);
    bool AppendToPicture(const uint8_t* data, uint32_t size, uint32_t timestamp, PacketType type);
    bool SendHeaders();
    void SendLoop();
    // Sends every packet that is due; false when the thread must end.
    bool SendDuePackets();
    void ConnectionThread();
    bool ConnectSocket(RTMP* session);
    void ForgetConnectingSocket();
    void AbortConnecting();
    bool FlushSendBuffer();
    void CountDropped(PacketType type);
    void Fail(uintptr_t wParam);

    OutputHost& host;
    PublisherSettings settings;

    List<PacketTimeSize> outputRateWindow;
    uint32_t bytesInWindow = 0;
    bool bRecentlyDropped = false;
    double bufferFullness = 0.0;
    int32_t packetsBeforeNextCheck = 0;
    uint32_t currentBufferSize = 0;
    uint32_t sendTimeLimit = 0;
    uint32_t dropBufferTime = 0;
    uint32_t outputRateWindowTime = 0;
    uint32_t dropThreshold = 0;
    uint32_t connectTime = 0;
    List<NetworkPacket> queuedPackets;

    bool bStreamStarted = false;
    std::atomic<bool> bConnecting{false};
    std::atomic<bool> bConnected{false};
    std::atomic<bool> bStopping{false};

    std::unique_ptr<ScopedRTMPSecret> playPathSecret; // masked in librtmp's messages
    RTMPSession rtmp;
    RTMPUrlStorage rtmpUrl; // librtmp points into the URL it parsed
    std::counting_semaphore<0x7FFFFFFF> hSendSemaphore{0};
    mutable std::mutex hDataMutex;
    std::thread hSendThread;
    std::thread hConnectThread;
    // The socket the connection thread works on until it hands the session over; the
    // destructor shuts it down so a silent server cannot hold the destruction up.
    std::mutex connectMutex;
    int connectingSocket = -1;
    // Lets the destructor wait a bounded time for the send thread before forcing it.
    std::mutex sendDoneMutex;
    std::condition_variable sendDoneCond;
    bool bSendThreadDone = false;

    int32_t minFramePriority = 0;
    uint64_t bytesSent = 0;
    uint32_t totalFrames = 0;
    uint32_t numPFramesDumped = 0;
    uint32_t numBFramesDumped = 0;

    bool bUseSendBuffer = false;
    uint32_t sendBufferSize = 0;
    uint32_t curSendBufferLen = 0;
    uint32_t firstBufferedTimestamp = 0;
    bool bBufferEmpty = true;
};
