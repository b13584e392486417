#include "output/rtmp_publisher.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <librtmp/rtmp.h>
#include <linux/sockios.h>
#include <linux/tcp.h> // the kernel's tcp_info, with the acknowledged byte count
#include <mutex>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "base/locale_lookup.h"
#include "base/log.h"
#include "base/os.h"
#include "output/metadata.h"

namespace {

constexpr int kChannelData = 3;
constexpr int kChannelVideo = 4;
constexpr int kChannelAudio = 5;
// Coalesced writes go out at least this often (ms of media).
constexpr uint32_t kSendBufferFlushTime = 600;
// Unsent bytes the kernel may hold for the socket beyond what is in flight: about a tenth
// of a second of a 1.3 Mbit/s stream, so the backlog of a slow uplink waits in the queue.
constexpr int kUnsentLowWater = 16384;
// The shortest time of sending the link's first rate is taken over. Until then the pictures
// of the profile's rate go out in order, whole, and the one being written when the old
// rate's pictures are dropped still goes: on a link of a tenth of the stream's rate, 200 ms
// more of them (one big picture) kept the first seconds of the stream behind its bound.
constexpr uint32_t kFirstRateMinMs = 400;
// What the link took in this soon after the media began is taken for the buffers on the way.
constexpr uint32_t kFirstRateBaseMs = 200;
// How much sooner than their times packets may come in the ordinary run (the encoder hands
// out pictures in small bursts), as counted against how long the send thread has been busy.
constexpr uint32_t kArrivalJitterMs = 100;
// How far the queue may run past the buffer time before key frames are dropped too.
constexpr uint32_t kKeyFrameBacklogMs = 1000;
// How long destruction waits for the send thread before breaking off its write.
constexpr auto kSendThreadStopWait = std::chrono::milliseconds(1500);

uint32_t Clamp(int value, int low, int high) {
    return uint32_t(std::clamp(value, low, high));
}

// librtmp writes with send() and no MSG_NOSIGNAL: a peer that went away must give an
// error, not end the process.
void IgnoreSigpipe() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction old {};
        if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
            std::signal(SIGPIPE, SIG_IGN);
    });
}

bool SendRTMPPacket(RTMP* rtmp, uint8_t* reservedStart, uint32_t bodySize, int channel,
                    int headerType, uint8_t packetType, uint32_t timestamp) {
    RTMPPacket packet{};
    packet.m_nChannel = channel;
    packet.m_headerType = uint8_t(headerType);
    packet.m_packetType = packetType;
    packet.m_nTimeStamp = timestamp;
    packet.m_nInfoField2 = rtmp->m_stream_id;
    packet.m_hasAbsTimestamp = 1;
    packet.m_nBodySize = bodySize;
    packet.m_body = reinterpret_cast<char*>(reservedStart + kPacketReserve);
    return RTMP_SendPacket(rtmp, &packet, 0) != 0;
}

// A header packet copied behind the reserved room librtmp writes its chunk header into.
std::vector<uint8_t> Reserved(const uint8_t* data, size_t size) {
    std::vector<uint8_t> buffer(kPacketReserve + size);
    if (size)
        std::memcpy(buffer.data() + kPacketReserve, data, size);
    return buffer;
}

} // namespace

void RTMPDeleter::operator()(RTMP* rtmp) const {
    RTMP_Close(rtmp);
    RTMP_Free(rtmp);
}

PublisherSettings ReadPublisherSettings() {
    PublisherSettings s;
    s.dropBufferTime = Clamp(ProfileInt("Publish", "FrameDropBufferTime"), 1000, 10000);
    s.outputRateWindowTime = Clamp(ProfileInt("Publish", "OutputRateWindowTime"), 200, 4000);
    s.dropThreshold =
        Clamp(ProfileInt("Publish", "FrameDropThreshold"), 50, 1000) + s.dropBufferTime;
    s.bUseSendBuffer = ProfileInt("Publish", "UseSendBuffer") != 0;
    s.sendBufferSize = Clamp(ProfileInt("Publish", "SendBufferSize"), 536, 32120);
    s.tcpBufferSize = Clamp(ProfileInt("Publish", "TCPBufferSize"), 8196, 131072);
    s.reconnectTimeout = Clamp(ProfileInt("Publish", "ReconnectTimeout"), 0, 86400);
    return s;
}

uint32_t ReconnectDelayMs(uint32_t attempt) {
    constexpr uint32_t delays[] = {1000, 2000, 4000, 8000};
    return attempt >= 1 && attempt <= 4 ? delays[attempt - 1] : 15000;
}

RTMPPublisher::RTMPPublisher(OutputHost& outputHost, bool bFollowClock)
    : host(outputHost), settings(ReadPublisherSettings()), bFollowMediaClock(bFollowClock) {
    IgnoreSigpipe();
    RouteRTMPLog();
    dropBufferTime = settings.dropBufferTime;
    outputRateWindowTime = settings.outputRateWindowTime;
    dropThreshold = settings.dropThreshold;
    connectTime = dropBufferTime - 600;
    startTime = OSGetTime();
}

RTMPPublisher::~RTMPPublisher() {
    bStopping = true;
    AbortConnecting();
    if (hConnectThread.joinable())
        hConnectThread.join();
    if (hSendThread.joinable()) {
        hSendSemaphore.release();
        std::unique_lock<std::mutex> lock(sendDoneMutex);
        stopCond.notify_all();
        if (!sendDoneCond.wait_for(lock, kSendThreadStopWait, [this] { return bSendThreadDone; })) {
            // A write blocked on a slow or dead peer: break it off so the thread can end.
            Log("RTMPPublisher: send thread did not end in time, closing the socket");
            std::lock_guard<std::mutex> dataLock(hDataMutex);
            if (socketFd >= 0)
                shutdown(socketFd, SHUT_RDWR);
        }
        lock.unlock();
        AbortConnecting();
        hSendThread.join();
    }
    if (bUseSendBuffer && rtmp && RTMP_IsConnected(rtmp.get()))
        FlushSendBuffer();
    queuedPackets.clear();

    // Shares of the pictures offered: audio is never dropped and does not count.
    const uint32_t dropped = numBFramesDumped + numPFramesDumped;
    double total = totalPictures ? double(totalPictures) : 1.0;
    double bPercent = numBFramesDumped * 100.0 / total;
    double pPercent = numPFramesDumped * 100.0 / total;
    Log("Number of b-frames dropped: %u (%0.2g%%), Number of p-frames dropped: %u (%0.2g%%), "
        "Total %u (%0.2g%%)",
        numBFramesDumped, bPercent, numPFramesDumped, pPercent, dropped, bPercent + pPercent);
    rtmp.reset();
}

void RTMPPublisher::Fail(uintptr_t wParam, const std::string& detail) {
    if (bStopping.exchange(true))
        return;
    if (!detail.empty()) {
        Log("RTMPPublisher: %s", detail.c_str());
        host.SetStreamFailureDetail(detail);
    }
    if (WindowMessageSink* mainWindow = host.MainWindow())
        mainWindow->Post(WindowMessage::OutputFailed, wParam, 0);
}

void RTMPPublisher::CountDropped(PacketType type) {
    if (type < PacketType_VideoHigh)
        ++numBFramesDumped;
    else
        ++numPFramesDumped;
}

// A refused picture may come as several packets (one per NAL unit): it counts once.
void RTMPPublisher::CountRefused(PacketType type, uint32_t timestamp) {
    if (timestamp == lastRefusedTimestamp)
        return;
    lastRefusedTimestamp = timestamp;
    lastRefusedType = type;
    CountDropped(type);
}

// The encoder marks a picture's SEI by its own reference level (disposable, even before a
// key frame), so a picture's SEI may be refused and its slice taken: the picture goes out
// after all and is no longer counted as dropped.
void RTMPPublisher::UncountRefused(uint32_t timestamp) {
    if (timestamp != lastRefusedTimestamp)
        return;
    lastRefusedTimestamp = 0xFFFFFFFF;
    uint32_t& count = lastRefusedType < PacketType_VideoHigh ? numBFramesDumped : numPFramesDumped;
    if (count > 0)
        --count;
}

void RTMPPublisher::SendPacket(const uint8_t* data, uint32_t size, uint32_t timestamp,
                               PacketType type) {
    if (bStopping)
        return;
    std::lock_guard<std::mutex> lock(hDataMutex);
    ++totalFrames;
    // Pictures have strictly rising timestamps; the NAL units of one share its timestamp,
    // whether they are queued, joined or refused.
    const bool newPicture = type != PacketType_Audio && timestamp != lastPictureTimestamp;
    if (newPicture) {
        ++totalPictures;
        lastPictureTimestamp = timestamp;
    }
    // The drop pass runs before a packet that starts something new is queued, so it only
    // ever sees whole pictures: dropping the first unit of a picture still arriving would
    // send the rest of it on its own and count it as dropped.
    SampleSentBytes();
    if (type == PacketType_Audio || newPicture)
        DropWhileBehind(timestamp);
    FollowLink(false);
    bool accepted = type >= minFramePriority;
    if (accepted) {
        if (type != PacketType_Audio) {
            minFramePriority = 0;
            UncountRefused(timestamp);
        }
        if (AppendToPicture(data, size, timestamp, type)) {
            ProcessPackets(timestamp);
            return;
        }
        NetworkPacket packet;
        packet.data.resize(kPacketReserve + size);
        if (size)
            std::memcpy(packet.data.data() + kPacketReserve, data, size);
        packet.timestamp = timestamp;
        packet.type = type;
        packet.distanceFromDroppedFrame =
            queuedPackets.empty() ? 10000 : queuedPackets.back().distanceFromDroppedFrame + 1;
        currentBufferSize += size + kPacketReserve;
        queuedPackets.push_back(std::move(packet));
    } else {
        CountRefused(type, timestamp);
    }
    ProcessPackets(timestamp);
}

// The encoder hands out one packet per NAL unit, but a video message must carry a whole
// picture (viewers cannot decode a message holding only an SEI unit). A unit of the same
// timestamp as the newest queued picture joins it; the send thread never holds that one,
// as it sends only packets older than the send delay.
bool RTMPPublisher::AppendToPicture(const uint8_t* data, uint32_t size, uint32_t timestamp,
                                    PacketType type) {
    if (type == PacketType_Audio || size <= 5 || data[1] != 0x01 || queuedPackets.empty())
        return false;
    NetworkPacket& last = queuedPackets.back();
    if (last.type == PacketType_Audio || last.timestamp != timestamp ||
        last.data.size() <= kPacketReserve + 5 || last.data[kPacketReserve + 1] != 0x01)
        return false;
    last.data.insert(last.data.end(), data + 5, data + size);
    if (data[0] == 0x17)
        last.data[kPacketReserve] = 0x17;
    if (type > last.type)
        last.type = type;
    currentBufferSize += size - 5;
    return true;
}

uint32_t RTMPPublisher::QueueDuration() const {
    if (queuedPackets.empty())
        return 0;
    return queuedPackets.back().timestamp - queuedPackets.front().timestamp;
}

// The acknowledged byte count of the socket: what really left, as the rate window and the
// sent-byte figure count it.
void RTMPPublisher::SampleSentBytes() {
    if (socketFd < 0)
        return;
    tcp_info info{};
    socklen_t len = sizeof(info);
    if (getsockopt(socketFd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
        len < offsetof(tcp_info, tcpi_bytes_acked) + sizeof(info.tcpi_bytes_acked))
        return;
    const uint32_t now = uint32_t(OSGetTime() - startTime);
    if (info.tcpi_bytes_acked > ackedNow) {
        const uint64_t grown = info.tcpi_bytes_acked - ackedNow;
        ackedNow = info.tcpi_bytes_acked;
        bytesInWindow += uint32_t(grown);
        outputRateWindow.push_back({now, uint32_t(grown)});
    }
    size_t expired = 0;
    while (expired < outputRateWindow.size() &&
           now - outputRateWindow[expired].timestamp >= outputRateWindowTime) {
        bytesInWindow -= outputRateWindow[expired].size;
        ++expired;
    }
    outputRateWindow.erase(outputRateWindow.begin(),
                           outputRateWindow.begin() + std::ptrdiff_t(expired));
    bytesSent = ackedEarlier + ackedNow;
    // What the link carries is only seen while there is more to send than it takes: a
    // window in which the send thread ran out of due packets shows the media's rate, and
    // after a drop that is little more than the sound's. Taking that for the link would drop
    // more, leave the link idler still and the rate lower, down to sound alone.
    if (now >= lastSenderIdle && now - lastSenderIdle >= outputRateWindowTime)
        linkBytesInWindow = bytesInWindow;
    else
        linkBytesInWindow = std::max(linkBytesInWindow, bytesInWindow);
    // In the first window of sending, the window holds less than a window's time of it:
    // counted as a whole window it would take a fast link for a slow one. The link's rate
    // from its first bytes is what left since shortly after the media began, over the time
    // since: what left at once was the buffers along the way filling, not the link.
    if (!bRateBaseTaken) {
        if (bStreamStarted && now - mediaSendStart >= kFirstRateBaseMs) {
            bRateBaseTaken = true;
            rateBaseTime = now;
            rateBaseAcked = ackedNow;
        }
    } else if (now - rateBaseTime < outputRateWindowTime && ackedNow >= rateBaseAcked &&
               now - rateBaseTime >= kFirstRateMinMs) {
        linkBytesInWindow =
            uint32_t((ackedNow - rateBaseAcked) * outputRateWindowTime / (now - rateBaseTime));
    }
}

// Until then, what the window holds says too little of the link to act on.
bool RTMPPublisher::LinkMeasured() const {
    return bRateBaseTaken && uint32_t(OSGetTime() - startTime) - rateBaseTime >= kFirstRateMinMs;
}

// Checked at every arrival: waiting for the send thread to work through the packets of the
// last pass would let a slow uplink's backlog grow meanwhile.
void RTMPPublisher::DropWhileBehind(uint32_t newestTimestamp) {
    if (queuedPackets.empty() || !bStreamStarted || bDisconnected)
        return;
    // Both the backlog and the room for it count from the send clock, as the send delay
    // does: the queue spans the buffer time when the oldest packet is just due, and what it
    // holds must go out by the time the newest picture is due. Counted from the newest
    // packet, pictures coming the encoder's delay late, the queue would fall behind by that
    // much more before anything is done, and the room would include time that has passed.
    const uint32_t clock = SendClock(newestTimestamp);
    const uint32_t front = queuedPackets.front().timestamp;
    const uint32_t span = clock > front ? clock - front : 0;
    uint32_t room = dropBufferTime;
    if (bFollowMediaClock && lastPictureTimestamp != 0xFFFFFFFF) {
        // As late as the backlog may run before the rate is lowered.
        const uint64_t due = uint64_t(lastPictureTimestamp) + (dropBufferTime + dropThreshold) / 2;
        room = due > clock ? uint32_t(std::min<uint64_t>(due - clock, dropBufferTime)) : 0;
    }
    const uint64_t maxBytes = uint64_t(linkBytesInWindow) * room / outputRateWindowTime;
    // Nothing was overdue when the send thread last had nothing due (as it has, asleep,
    // while no packets come and none is being written), or when the media began: from then
    // on, a link too slow for the media puts the queue behind at most as fast as the wall
    // clock runs. Further behind than that, the packets came in faster than their times (held
    // up on their way here, then handed over at once), and the send thread has not yet had
    // the time to show whether the link carries them: a link not yet measured, or measured
    // only at the media's pace, would be taken for one that carries nothing, and every
    // picture up to the next key frame would go on a link with room for them all.
    const uint32_t now = uint32_t(OSGetTime() - startTime);
    if (!bSenderHasPacket && front >= sendTimeLimit)
        lastSenderIdle = now;
    const uint32_t clearAt = std::max(lastSenderIdle, mediaSendStart);
    const uint32_t busyFor = now > clearAt ? now - clearAt : 0;
    const uint32_t overdue = span > dropBufferTime ? span - dropBufferTime : 0;
    const bool behindForReal = overdue <= uint64_t(busyFor) + kArrivalJitterMs;
    // Half way from the send delay to the drop threshold the queue is a backlog already: the
    // rate is lowered before pictures must go.
    const uint32_t backlogSpan = (dropBufferTime + dropThreshold) / 2;
    const bool backlog = span > backlogSpan && currentBufferSize > maxBytes && behindForReal;
    // The rate waits for a measurement of the link; it stays lowered for a while. Dropping
    // does not wait, as it takes only what waits now.
    const bool measured = LinkMeasured();
    if (backlog && measured)
        FollowLink(true);
    // Packets fall due at the media's pace, so a send thread that has had no idle moment
    // since the media began is on a link slower than the media, even before a backlog
    // shows: at the first measurement the rate follows the link at once.
    if (!bStartTold && measured) {
        bStartTold = true;
        // The old rate's pictures go only if they cannot go out in time: a send thread
        // starved of the processor is busy too, while what it holds is soon out.
        if (!backlog && now - lastSenderIdle >= kFirstRateMinMs)
            FollowLink(true, currentBufferSize > maxBytes);
    }
    if (span > dropThreshold && currentBufferSize > maxBytes && behindForReal) {
        // A key frame bigger than the buffer time's worth of the link still gets through in
        // a few seconds while the pictures between key frames are dropped; only when the
        // backlog outgrows the buffer time by a second do the key frames go too.
        const bool keyFramesToo = span > dropBufferTime + kKeyFrameBacklogMs;
        while (currentBufferSize > maxBytes && DropFrames(keyFramesToo)) {
        }
        bRecentlyDropped = true;
        packetsBeforeNextCheck = int32_t(queuedPackets.size());
        // The pictures left wait for a key frame, and those of the old rate are gone: a
        // fresh key frame at the lowered rate starts the pictures again, where the encoder's
        // own next one may be seconds away.
        if (minFramePriority >= PacketType_VideoHighest && bKeyframeForNewRate) {
            bKeyframeForNewRate = false;
            host.RequestKeyframeAtNewRate();
            Log("RTMPPublisher: asking for a key frame at the lowered rate");
        }
    }
}

// The send delay is time behind the session's clock, not behind the newest packet: a packet
// reaches us the encoder's delay (its lookahead and reordering, half a second at the usual
// presets) after its time, and counting the delay from the newest packet would put that on
// top of the delay at every viewer. Never past the newest packet, which may still be joined
// by the rest of its picture.
uint32_t RTMPPublisher::SendClock(uint32_t timestamp) {
    if (!bFollowMediaClock)
        return timestamp;
    const std::optional<uint32_t> now = host.MediaTime();
    if (!now || *now <= timestamp)
        return timestamp;
    return uint32_t(std::min<uint64_t>(*now, uint64_t(timestamp) + dropBufferTime));
}

// Dropping alone leaves a slow link with big key frames, each of which holds the sound back
// for as long as it takes to write; the encoder is asked for what the link carries instead.
void RTMPPublisher::FollowLink(bool bBacklog, bool bDropOld) {
    if (!linkRate)
        return;
    const uint32_t now = uint32_t(OSGetTime() - startTime);
    uint32_t linkKbps = uint32_t(uint64_t(linkBytesInWindow) * 8 / outputRateWindowTime);
    // Within the first window the figure comes from the first bytes, which still hold some of
    // the buffers along the way filling: it read 15-20 % over the link. Taken as it is, the
    // rate stepped back up to just under it would be just over the link.
    if (bBacklog && bRateBaseTaken && now - rateBaseTime < outputRateWindowTime)
        linkKbps = linkKbps * 4 / 5;
    const std::optional<uint32_t> rate =
        bBacklog ? linkRate->OnBacklog(now, linkKbps) : linkRate->OnPacket(now);
    if (!rate)
        return;
    if (bBacklog)
        bKeyframeForNewRate = true;
    if (bBacklog)
        Log("RTMPPublisher: the link carries about %u kbit/s; asking for %u kbit/s of video",
            linkKbps, *rate);
    else
        Log("RTMPPublisher: the link kept up; asking for %u kbit/s of video", *rate);
    host.SetVideoBitRate(*rate);
    if (bBacklog && bDropOld && !std::exchange(bLoweredOnce, true) && host.VideoRateFollowsLink())
        DropVideoOfTheOldRate();
}

// The first time the rate is lowered, all that waits was encoded for a link that was never
// there: sent, it would keep the stream behind for as long as the link takes to carry it.
// The pictures go, the sound stays, and a key frame at the new rate starts the pictures again.
void RTMPPublisher::DropVideoOfTheOldRate() {
    DropAllVideo();
    bKeyframeForNewRate = false;
    host.RequestKeyframeAtNewRate();
    Log("RTMPPublisher: dropped the pictures of the old rate; asking for a key frame at the new "
        "one");
}

void RTMPPublisher::ProcessPackets(uint32_t newestTimestamp) {
    const uint32_t timestamp = SendClock(newestTimestamp);
    if (bDisconnected)
        TrimWhileDisconnected();
    if (const uint32_t queueDuration = QueueDuration(); queueDuration != 0)
        bufferFullness = double(queueDuration) / double(dropThreshold);

    if (!bConnected && !bConnecting && !hConnectThread.joinable() && timestamp > connectTime) {
        bConnecting = true;
        hConnectThread = std::thread(&RTMPPublisher::ConnectionThread, this);
    }

    if (timestamp >= dropBufferTime && bConnected && !bStopping) {
        if (!bStreamStarted) {
            if (!SendHeaders())
                return;
            bStreamStarted = true;
            SampleSentBytes();
            mediaSendStart = uint32_t(OSGetTime() - startTime);
            bRateBaseTaken = false;
            uint32_t shift = timestamp - dropBufferTime;
            dropBufferTime += shift;
            dropThreshold += shift;
            Log("bufferTime: %u, outputRateWindowTime: %u, dropThreshold: %u", dropBufferTime,
                outputRateWindowTime, dropThreshold);
        }
        sendTimeLimit = timestamp - dropBufferTime;
        hSendSemaphore.release();
    }
}

// While the connection is being made again, only the last buffer time of media is kept: a
// resumed stream goes on from about where it was a buffer time before now.
void RTMPPublisher::TrimWhileDisconnected() {
    if (queuedPackets.empty())
        return;
    const uint32_t newest = queuedPackets.back().timestamp;
    size_t n = 0;
    while (n < queuedPackets.size() && newest - queuedPackets[n].timestamp > dropBufferTime) {
        currentBufferSize -= uint32_t(queuedPackets[n].data.size());
        if (queuedPackets[n].type != PacketType_Audio)
            CountDropped(queuedPackets[n].type);
        ++n;
    }
    queuedPackets.erase(queuedPackets.begin(), queuedPackets.begin() + std::ptrdiff_t(n));
}

// Every queued picture goes, the sound stays, and the pictures wait for the next key frame.
void RTMPPublisher::DropAllVideo() {
    std::erase_if(queuedPackets, [this](const NetworkPacket& packet) {
        if (packet.type == PacketType_Audio)
            return false;
        currentBufferSize -= uint32_t(packet.data.size());
        CountDropped(packet.type);
        return true;
    });
    minFramePriority = PacketType_VideoHighest;
}

void RTMPPublisher::StartAtKeyFrame() {
    size_t key = 0;
    while (key < queuedPackets.size() && queuedPackets[key].type != PacketType_VideoHighest)
        ++key;
    if (key == queuedPackets.size()) {
        // No key frame waits: the audio goes on, the pictures wait for the next key frame.
        DropAllVideo();
        return;
    }
    for (size_t i = 0; i < key; ++i) {
        currentBufferSize -= uint32_t(queuedPackets[i].data.size());
        if (queuedPackets[i].type != PacketType_Audio)
            CountDropped(queuedPackets[i].type);
    }
    queuedPackets.erase(queuedPackets.begin(), queuedPackets.begin() + std::ptrdiff_t(key));
}

bool RTMPPublisher::SendHeaders() {
    if (metaHeader.empty()) {
        // Kept as first made: a resumed stream announces exactly the same stream.
        std::vector<uint8_t> meta(kPacketReserve + 2048);
        char* begin = reinterpret_cast<char*>(meta.data() + kPacketReserve);
        char* pend = begin + 2048;
        char* enc = EncodeAMFString(begin, pend, "@setDataFrame");
        enc = EncodeAMFString(enc, pend, "onMetaData");
        enc = enc ? host.EncMetaData(enc, pend, false) : nullptr;
        if (!enc) {
            AppWarning("RTMPPublisher: the stream metadata does not fit its buffer");
            Fail(0);
            return false;
        }
        meta.resize(size_t(enc - reinterpret_cast<char*>(meta.data())));
        metaHeader = std::move(meta);
        DataPacket audio, video;
        host.GetAudioHeaders(audio);
        audioHeaderCopy = Reserved(audio.data, audio.size);
        host.GetVideoHeaders(video);
        videoHeaderCopy = Reserved(video.data, video.size);
        const OutputFormat format = host.GetOutputFormat();
        linkRate.emplace(uint32_t(std::max(0, format.videoBitRate)),
                         uint32_t(std::max(0, format.audioBitRate)));
    }
    if (!SendHeaderPackets()) {
        Fail(0, "sending the stream headers to " + serverAddress + " failed");
        return false;
    }
    return true;
}

bool RTMPPublisher::SendHeaderPackets() {
    RTMP* session = rtmp.get();
    // Copies: librtmp writes its chunk headers into the reserved room.
    std::vector<uint8_t> meta = metaHeader, audio = audioHeaderCopy, video = videoHeaderCopy;
    return SendRTMPPacket(session, meta.data(), uint32_t(meta.size() - kPacketReserve),
                          kChannelData, RTMP_PACKET_SIZE_LARGE, RTMP_PACKET_TYPE_INFO, 0) &&
           SendRTMPPacket(session, audio.data(), uint32_t(audio.size() - kPacketReserve),
                          kChannelAudio, RTMP_PACKET_SIZE_LARGE, RTMP_PACKET_TYPE_AUDIO, 0) &&
           SendRTMPPacket(session, video.data(), uint32_t(video.size() - kPacketReserve),
                          kChannelVideo, RTMP_PACKET_SIZE_LARGE, RTMP_PACKET_TYPE_VIDEO, 0);
}

bool RTMPPublisher::DropFrames(bool keyFramesToo) {
    for (int p = 0; p <= 1; ++p) {
        int best = -1;
        for (size_t i = 0; i < queuedPackets.size(); ++i) {
            const NetworkPacket& packet = queuedPackets[i];
            if (packet.type <= p &&
                (best < 0 || packet.distanceFromDroppedFrame >
                                 queuedPackets[size_t(best)].distanceFromDroppedFrame))
                best = int(i);
        }
        if (best >= 0) {
            DropFrame(size_t(best));
            return true;
        }
    }

    int newestHigh = -1;
    int chosen = -1;
    bool seenHighest = false;
    for (size_t i = queuedPackets.size(); i-- > 0;) {
        PacketType type = queuedPackets[i].type;
        if (type == PacketType_Audio)
            continue;
        if (type == PacketType_VideoHighest) {
            seenHighest = true;
        } else if (type == PacketType_VideoHigh) {
            if (newestHigh < 0)
                newestHigh = int(i);
            if (seenHighest) {
                chosen = int(i);
                break;
            }
        }
    }
    if (chosen < 0)
        chosen = newestHigh;
    if (chosen < 0 && keyFramesToo) {
        // Only key frames and sound are left, and still more than the link carries in the
        // buffer time: on an uplink that cannot even carry the key frames the backlog would
        // grow without end. The oldest key frame goes; no queued picture depends on it any
        // more, and without a later one queued, video is refused until the next.
        for (size_t i = 0; i < queuedPackets.size(); ++i)
            if (queuedPackets[i].type == PacketType_VideoHighest) {
                chosen = int(i);
                break;
            }
    }
    if (chosen < 0)
        return false;
    DropFrame(size_t(chosen));
    return true;
}

void RTMPPublisher::DropFrame(size_t index) {
    const PacketType droppedType = queuedPackets[index].type;
    currentBufferSize -= uint32_t(queuedPackets[index].data.size());
    CountDropped(droppedType);

    for (size_t j = index + 1; j < queuedPackets.size(); ++j) {
        uint32_t distance = uint32_t(j - index);
        if (queuedPackets[j].distanceFromDroppedFrame <= distance)
            break;
        queuedPackets[j].distanceFromDroppedFrame = distance;
    }
    for (size_t j = index; j-- > 0;) {
        uint32_t distance = uint32_t(index - j);
        if (queuedPackets[j].distanceFromDroppedFrame <= distance)
            break;
        queuedPackets[j].distanceFromDroppedFrame = distance;
    }

    bool ended = false;
    size_t j = index + 1;
    while (j < queuedPackets.size()) {
        NetworkPacket& packet = queuedPackets[j];
        if (packet.type == PacketType_Audio) {
            ++j;
            continue;
        }
        if (droppedType >= PacketType_VideoHigh) {
            if (packet.type >= PacketType_VideoHighest) {
                ended = true;
                break;
            }
            currentBufferSize -= uint32_t(packet.data.size());
            CountDropped(packet.type);
            queuedPackets.erase(queuedPackets.begin() + std::ptrdiff_t(j));
        } else {
            if (packet.type >= droppedType) {
                ended = true;
                break;
            }
            ++j;
        }
    }
    if (!ended) {
        if (droppedType >= PacketType_VideoHigh)
            minFramePriority = PacketType_VideoHighest;
        else if (minFramePriority < droppedType)
            minFramePriority = droppedType;
    }
    queuedPackets.erase(queuedPackets.begin() + std::ptrdiff_t(index));
}

void RTMPPublisher::SendLoop() {
    while (!bStopping) {
        hSendSemaphore.acquire();
        if (SendDuePackets())
            continue;
        if (bStopping)
            break;
        if (settings.reconnectTimeout == 0) {
            Fail(0, "the connection to " + serverAddress + " was lost");
            break;
        }
        if (!Reconnect())
            break;
    }
    std::lock_guard<std::mutex> lock(sendDoneMutex);
    bSendThreadDone = true;
    sendDoneCond.notify_all();
}

bool RTMPPublisher::Reconnect() {
    {
        std::lock_guard<std::mutex> lock(hDataMutex);
        SampleSentBytes();
        ackedEarlier += ackedNow;
        ackedNow = 0;
        socketFd = -1;
        bDisconnected = true;
        outputRateWindow.clear();
        bytesInWindow = 0;
        linkBytesInWindow = 0;
    }
    rtmp.reset();
    Log("RTMPPublisher: the connection to %s was lost; reconnecting for up to %u s",
        serverAddress.c_str(), settings.reconnectTimeout);
    const uint64_t lost = OSGetTime();
    std::string reason, detail;
    for (uint32_t attempt = 1;; ++attempt) {
        const uint64_t giveUp = lost + uint64_t(settings.reconnectTimeout) * 1000;
        if (OSGetTime() + ReconnectDelayMs(attempt) > giveUp) {
            reconnectAttempt = 0;
            Fail(0, "the connection to " + serverAddress +
                        " was lost and could not be made again within " +
                        std::to_string(settings.reconnectTimeout) + " s" +
                        (detail.empty() ? "" : " (" + detail + ")"));
            return false;
        }
        reconnectAttempt = attempt;
        {
            std::unique_lock<std::mutex> lock(sendDoneMutex);
            stopCond.wait_for(lock, std::chrono::milliseconds(ReconnectDelayMs(attempt)),
                              [this] { return bStopping.load(); });
        }
        if (bStopping)
            return false;
        Log("RTMPPublisher: reconnecting (attempt %u)", attempt);
        RTMPSession session = OpenSession(reason, detail);
        if (!session) {
            Log("RTMPPublisher: attempt %u failed: %s", attempt, detail.c_str());
            continue;
        }
        rtmp = std::move(session);
        SetupConnection(nullptr, settings.tcpBufferSize, settings.bUseSendBuffer,
                        settings.sendBufferSize);
        if (!SendHeaderPackets()) {
            // Lost again at once: one more attempt, as for a connection that failed.
            detail = serverAddress + ": the connection closed while sending the stream headers";
            Log("RTMPPublisher: attempt %u failed: %s", attempt, detail.c_str());
            std::lock_guard<std::mutex> lock(hDataMutex);
            socketFd = -1;
            rtmp.reset();
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(hDataMutex);
            bDisconnected = false;
            StartAtKeyFrame();
        }
        host.RequestKeyframe();
        reconnectAttempt = 0;
        Log("RTMPPublisher: reconnected to %s after %u attempt(s), %.1f s without a connection",
            serverAddress.c_str(), attempt, double(OSGetTime() - lost) / 1000.0);
        hSendSemaphore.release();
        return true;
    }
}

bool RTMPPublisher::SendDuePackets() {
    static std::atomic<bool> bStrangeLogged{false};
    for (;;) {
        if (bStopping)
            return true;
        NetworkPacket packet;
        {
            std::lock_guard<std::mutex> lock(hDataMutex);
            if (queuedPackets.empty() || queuedPackets.front().timestamp >= sendTimeLimit) {
                lastSenderIdle = uint32_t(OSGetTime() - startTime);
                bSenderHasPacket = false;
                return true;
            }
            bSenderHasPacket = true;
            packet = std::move(queuedPackets.front());
            queuedPackets.erase(queuedPackets.begin());
            currentBufferSize -= uint32_t(packet.data.size());
            if (packetsBeforeNextCheck > 0 && --packetsBeforeNextCheck == 0)
                bRecentlyDropped = false;
        }
        const bool audio = packet.type == PacketType_Audio;
        const uint32_t queuedSize = uint32_t(packet.data.size());
        if (!SendRTMPPacket(rtmp.get(), packet.data.data(), queuedSize - kPacketReserve,
                            audio ? kChannelAudio : kChannelVideo, RTMP_PACKET_SIZE_MEDIUM,
                            audio ? RTMP_PACKET_TYPE_AUDIO : RTMP_PACKET_TYPE_VIDEO,
                            packet.timestamp)) {
            if (bStopping)
                return true;
            if (!RTMP_IsConnected(rtmp.get()))
                return false;
            if (!bStrangeLogged.exchange(true))
                Log("okay, this is strange");
        }
        if (bUseSendBuffer) {
            if (bBufferEmpty) {
                firstBufferedTimestamp = packet.timestamp;
                bBufferEmpty = false;
            }
            curSendBufferLen += queuedSize;
            const bool due = curSendBufferLen >= sendBufferSize ||
                             packet.timestamp - firstBufferedTimestamp > kSendBufferFlushTime;
            if (due && !FlushSendBuffer())
                return bStopping;
        }
    }
}

// Writes are coalesced by keeping the socket corked; a flush point uncorks it, which
// pushes out whatever waits, and corks it again for the next window.
bool RTMPPublisher::FlushSendBuffer() {
    int fd = RTMP_Socket(rtmp.get());
    int off = 0, on = 1;
    bool ok = setsockopt(fd, IPPROTO_TCP, TCP_CORK, &off, sizeof(off)) == 0 &&
              setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof(on)) == 0;
    curSendBufferLen = 0;
    bBufferEmpty = true;
    return ok;
}

void RTMPPublisher::SetupConnection(RTMPSession session, uint32_t tcpBufferSize, bool useSendBuffer,
                                    uint32_t bufferSize) {
    if (session)
        rtmp = std::move(session);
    bUseSendBuffer = useSendBuffer;
    sendBufferSize = bufferSize;
    curSendBufferLen = 0;
    bBufferEmpty = true;
    int fd = RTMP_Socket(rtmp.get());
    if (bUseSendBuffer) {
        Log("Using Send Buffer Size: %u", sendBufferSize);
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof(on));
    }

    // The setting is the send buffer's size both ways: left to itself the kernel grows it to
    // megabytes on a slow link, and what waits there can no longer be dropped.
    int current = 0;
    socklen_t len = sizeof(current);
    getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &current, &len);
    int wanted = int(tcpBufferSize);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &wanted, sizeof(wanted));
    len = sizeof(current);
    getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &current, &len);
    // Linux reports twice the size asked for (its bookkeeping share); only less is a failure.
    if (uint32_t(current) < tcpBufferSize)
        Log("Could not set SO_SNDBUF to %u, value is now %u", tcpBufferSize, uint32_t(current));
    int lowWater = kUnsentLowWater;
    setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &lowWater, sizeof(lowWater));

    {
        std::lock_guard<std::mutex> lock(hDataMutex);
        socketFd = fd;
        ackedNow = 0;
        SampleSentBytes();
        // A resumed stream's media follows its headers at once.
        mediaSendStart = uint32_t(OSGetTime() - startTime);
        bRateBaseTaken = false;
        minFramePriority = 0;
    }
    if (hSendThread.joinable())
        return; // a resumed connection: the send thread goes on
    try {
        hSendThread = std::thread(&RTMPPublisher::SendLoop, this);
    } catch (const std::system_error&) {
        CrashError("RTMPPublisher: Could not create send thread");
    }
}

uint32_t RTMPPublisher::UnsentSocketBytes() const {
    std::lock_guard<std::mutex> lock(hDataMutex);
    int unsent = 0;
    if (socketFd < 0 || ioctl(socketFd, SIOCOUTQNSD, &unsent) != 0)
        return 0;
    return uint32_t(std::max(unsent, 0));
}

uint32_t RTMPPublisher::TotalPictures() const {
    return totalPictures;
}

double RTMPPublisher::GetPacketStrain() const {
    std::lock_guard<std::mutex> lock(hDataMutex);
    if (minFramePriority >= PacketType_VideoHigh)
        return std::min(bufferFullness * 100.0, 100.0);
    if (bRecentlyDropped)
        return bufferFullness * 66.0;
    return bufferFullness * 33.0;
}

uint64_t RTMPPublisher::GetCurrentSentBytes() const {
    std::lock_guard<std::mutex> lock(hDataMutex);
    return bytesSent;
}

uint32_t RTMPPublisher::NumDroppedFrames() const {
    std::lock_guard<std::mutex> lock(hDataMutex);
    return numBFramesDumped + numPFramesDumped;
}

List<RTMPPublisher::QueueView> RTMPPublisher::QueuedPackets() const {
    List<QueueView> view;
    for (const NetworkPacket& packet : queuedPackets)
        view.push_back({packet.timestamp, packet.type, packet.distanceFromDroppedFrame});
    return view;
}

std::unique_ptr<NetworkStream> CreateRTMPPublisher(OutputHost& host) {
    return std::make_unique<RTMPPublisher>(host);
}
