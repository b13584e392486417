// RTMPPublisher: queues packets for a send delay (dropBufferTime) so that, when the uplink
// is too slow, the least important video can be dropped before it is sent; opens the
// connection on a thread of its own shortly before the delay runs out and sends from a
// second thread.
//
// A video message must carry a whole picture, while the video encoder hands out one packet
// per NAL unit: consecutive units of one timestamp join one queued packet (of the highest
// type among them), so frame dropping also takes or keeps a picture whole.
//
// The socket keeps only a little unsent data (TCP_NOTSENT_LOWAT, and a send buffer of the
// configured size), so that on a slow uplink the backlog waits in the queue, where the drop
// policy can work on it, and not in the kernel. The rate that policy compares against is
// what the peer acknowledged per second of wall time. Dropping takes disposable, then low,
// then high pictures with what depends on them, and key frames only last; never sound.
//
// A connection lost while live is made again with back-off for up to [Publish]
// "ReconnectTimeout" seconds; the resumed stream starts with the headers and a key frame.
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
#include "output/link_rate.h"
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
    uint32_t reconnectTimeout = 300; // seconds; 0: a lost connection ends the output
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

// The waits between reconnection attempts: 1, 2, 4, 8, then 15 s each (attempt from 1).
uint32_t ReconnectDelayMs(uint32_t attempt);

class RTMPPublisher final : public NetworkStream {
public:
    // bFollowMediaClock: the send delay is kept behind the host's media clock (see
    // ProcessPackets); off where the packets come in later than their times say by design
    // (the delayed publisher's).
    explicit RTMPPublisher(OutputHost& host, bool bFollowMediaClock = true);
    ~RTMPPublisher() override;
    RTMPPublisher(const RTMPPublisher&) = delete;
    RTMPPublisher& operator=(const RTMPPublisher&) = delete;

    void SendPacket(const uint8_t* data, uint32_t size, uint32_t timestamp,
                    PacketType type) override;
    double GetPacketStrain() const override;
    uint64_t GetCurrentSentBytes() const override;
    uint32_t NumDroppedFrames() const override;
    uint32_t ReconnectAttempt() const override { return reconnectAttempt; }

    // Takes over a connected session and starts the send thread.
    void SetupConnection(RTMPSession session, uint32_t tcpBufferSize, bool bUseSendBuffer,
                         uint32_t sendBufferSize);

    bool IsStopping() const { return bStopping; }
    bool IsConnecting() const { return bConnecting; }
    bool IsConnected() const { return bConnected; }
    bool IsReconnecting() const { return reconnectAttempt != 0; }
    // Bytes written to the socket that the kernel has not yet sent (0 without a socket).
    uint32_t UnsentSocketBytes() const;
    // Pictures offered and pictures dropped, for the closing drop share.
    uint32_t TotalPictures() const; // lock held

    // The frame-dropping steps, exposed for callers that inspect the queue (tests, tools).
    // Both expect hDataMutex to be held by the caller (LockForInspection).
    bool DropFrames(bool keyFramesToo = true);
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
    // Drops by priority while the queue holds more than the link carries by the time the
    // newest packet is due (newestTimestamp: the packet arriving).
    void DropWhileBehind(uint32_t newestTimestamp); // lock held
    bool AppendToPicture(const uint8_t* data, uint32_t size, uint32_t timestamp, PacketType type);
    bool SendHeaders();
    bool SendHeaderPackets(); // the kept headers, on the session in use; false when lost
    void SendLoop();
    // Sends every packet that is due; false when the connection was lost.
    bool SendDuePackets();
    void ConnectionThread();
    // Opens, connects and sets up a publishing session; on failure null, with the reason.
    RTMPSession OpenSession(std::string& reason, std::string& detail);
    bool ConnectSocket(RTMP* session, std::string& why);
    void ForgetConnectingSocket();
    void AbortConnecting();
    // After a lost connection: tries again with back-off; false when it gave up.
    bool Reconnect();
    // Drops what waits from the front up to the first key frame (a resumed stream must
    // start with one); without one in the queue, video is refused until one arrives.
    void StartAtKeyFrame();       // lock held
    void TrimWhileDisconnected(); // lock held
    void SampleSentBytes();       // lock held
    bool LinkMeasured() const;    // lock held
    bool FlushSendBuffer();
    uint32_t SendClock(uint32_t timestamp);
    // bDropOld: the queue holds more than the link carries in time, so the first lowered rate
    // may drop the old rate's pictures.
    void FollowLink(bool bBacklog, bool bDropOld = true);
    void DropVideoOfTheOldRate(); // lock held
    void DropAllVideo();          // lock held
    void CountDropped(PacketType type);
    void CountRefused(PacketType type, uint32_t timestamp);
    void UncountRefused(uint32_t timestamp);
    void Fail(uintptr_t wParam, const std::string& detail = {});

    OutputHost& host;
    PublisherSettings settings;
    bool bFollowMediaClock = true;

    List<PacketTimeSize> outputRateWindow;
    uint32_t bytesInWindow = 0;
    // The most the link was seen to carry in a window (see SampleSentBytes), and when the
    // send thread last had nothing due (ms on the rate window's time base).
    uint32_t linkBytesInWindow = 0;
    uint32_t lastSenderIdle = 0;
    bool bSenderHasPacket = false; // the send thread is writing a packet it took
    // When the media began to go out on the connection (rate window's time base), and the
    // time and acknowledged count the link's rate in its first window counts from.
    uint32_t mediaSendStart = 0;
    bool bRateBaseTaken = false;
    uint32_t rateBaseTime = 0;
    uint64_t rateBaseAcked = 0;
    // The rate was lowered: the next drop that leaves the pictures waiting for a key frame
    // asks for one.
    bool bKeyframeForNewRate = false;
    bool bLoweredOnce = false;
    bool bStartTold = false; // the first measurement of the link has been acted on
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
    std::optional<LinkRate> linkRate; // from the stream's rates, once the stream starts
    std::atomic<uint32_t> reconnectAttempt{0};
    bool bDisconnected = false; // lock held: the session is gone, a new one is being made
    std::string serverAddress;  // URL and masked play path, for messages
    // The header packets as first sent, for a resumed stream.
    std::vector<uint8_t> metaHeader, audioHeaderCopy, videoHeaderCopy;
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
    std::condition_variable stopCond; // with sendDoneMutex: wakes a back-off wait
    // The socket of the session in use, for the sent-byte figures and for breaking off a
    // blocked write at destruction (hDataMutex).
    int socketFd = -1;
    uint64_t startTime = 0;    // wall clock (ms) at creation: the rate window's time base
    uint64_t ackedEarlier = 0; // acknowledged on earlier connections
    uint64_t ackedNow = 0;     // acknowledged on this one

    int32_t minFramePriority = 0;
    uint64_t bytesSent = 0;
    uint32_t totalFrames = 0;
    uint32_t totalPictures = 0;
    uint32_t lastRefusedTimestamp = 0xFFFFFFFF; // the NAL units of one refused picture count once
    PacketType lastRefusedType = PacketType_VideoDisposable;
    uint32_t lastPictureTimestamp = 0xFFFFFFFF; // of the newest picture offered
    uint32_t numPFramesDumped = 0;
    uint32_t numBFramesDumped = 0;

    bool bUseSendBuffer = false;
    uint32_t sendBufferSize = 0;
    uint32_t curSendBufferLen = 0;
    uint32_t firstBufferedTimestamp = 0;
    bool bBufferEmpty = true;
};
