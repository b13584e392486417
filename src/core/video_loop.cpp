// The video thread: once per frame it renders the live scene at the base size, shows it in
// the preview, converts it to the output size and YCbCr on the GPU, reads the previous
// frame back, makes 4:2:0 planes of it, encodes them and hands the packets, interleaved
// with the queued audio, to the network and the recording.
#include "core/zundra.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <optional>
#include <utility>
#include <vector>
#include <x264.h>

#include "audio/capture/audio_capture.h"
#include "base/log.h"
#include "base/os.h"
#include "base/profiler.h"
#include "core/stream_settings.h"
#include "graphics/graphics_system.h"
#include "output/output.h"
#include "video/convert/convert.h"

namespace {

// The composition time of a frame's packets (FLV video tag bodies: frame type, AVC packet type
// 1 for a picture, 24-bit signed time); -1 when none of them holds a picture.
int64_t FirstCompositionTime(const List<DataPacket>& packets) {
    for (const DataPacket& packet : packets)
        if (packet.size >= 5 && packet.data[1] == 1)
            return VideoCompositionTime(packet.data);
    return -1;
}

// The two pictures handed to the encoder, one per read-back buffer.
class EncoderPictures {
public:
    EncoderPictures(int width, int height, bool bUse444) {
        int csp = bUse444 ? X264_CSP_I444 : X264_CSP_I420;
        for (x264_picture_t& pic : pics)
            bAllocated &= x264_picture_alloc(&pic, csp, width, height) == 0;
    }
    ~EncoderPictures() {
        if (bAllocated)
            for (x264_picture_t& pic : pics)
                x264_picture_clean(&pic);
    }
    EncoderPictures(const EncoderPictures&) = delete;
    EncoderPictures& operator=(const EncoderPictures&) = delete;

    bool Ok() const { return bAllocated; }
    x264_picture_t& operator[](int i) { return pics[i]; }
    Planes420 Planes(int i) {
        Planes420 p;
        for (int k = 0; k < 3; ++k) {
            p.plane[k] = pics[i].img.plane[k];
            p.stride[k] = pics[i].img.i_stride[k];
        }
        return p;
    }

private:
    x264_picture_t pics[2]{};
    bool bAllocated = true;
};

// 4:4:4: the conversion target's bytes as Y (green), Cb (blue) and Cr (red) planes.
void SplitPlanes444(const uint8_t* input, uint32_t pitch, int width, int height,
                    x264_picture_t& pic) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = input + size_t(y) * pitch;
        uint8_t* py = pic.img.plane[0] + size_t(y) * pic.img.i_stride[0];
        uint8_t* pu = pic.img.plane[1] + size_t(y) * pic.img.i_stride[1];
        uint8_t* pv = pic.img.plane[2] + size_t(y) * pic.img.i_stride[2];
        for (int x = 0; x < width; ++x) {
            pu[x] = row[x * 4 + 0];
            py[x] = row[x * 4 + 1];
            pv[x] = row[x * 4 + 2];
        }
    }
}

// How long the first pictures wait for the first sound before the stream starts with
// silence in its place (a sound device may be slow to deliver, or deliver nothing).
constexpr uint64_t kFirstAudioWaitMs = 250;

// How long draining calls may hand out nothing before the encoder is taken to be stuck. The
// frame threads of a loaded machine can take far longer than a few quick calls to finish a
// picture, and giving up then loses the end of the recording.
constexpr uint64_t kMaxIdleDrainMs = 1000;

} // namespace

// The publisher's rate for a slow link. The buffer keeps the profile's ratio to the rate, so
// that one picture (a key frame) stays as short on the link as the rate is low.
void Zundra::ApplyRequestedBitRate() {
    const uint32_t kbps = requestedVideoBitRate.exchange(0);
    if (kbps == 0 || !videoEncoder)
        return;
    bStartBuffer = false;
    if (bVideoRateFixed) {
        if (!std::exchange(bVideoRateFixedTold, true))
            Log("The link asks for %u kbit/s of video, but a constant-rate stream keeps its rate: "
                "pictures are dropped instead",
                kbps);
        return;
    }
    const uint32_t buffer = configuredVideoBitRate != 0
                                ? std::max<uint32_t>(1, uint32_t(uint64_t(configuredVideoBuffer) *
                                                                 kbps / configuredVideoBitRate))
                                : kbps;
    if (videoEncoder->SetBitRate(kbps, buffer))
        Log("Video rate for the link: %u kbit/s, buffer %u kbit", kbps, buffer);
    else
        bVideoRateFixed = true;
}

// Each key frame the link took without the publisher asking for less lets the next one be
// twice as big; a slow link shows a backlog, and with it a rate, before the buffer is big.
void Zundra::GrowStartBuffer() {
    if (!bStartBuffer || requestedVideoBitRate != 0)
        return;
    startBufferNow = std::min(configuredVideoBuffer, startBufferNow * 2);
    if (startBufferNow == configuredVideoBuffer)
        bStartBuffer = false;
    if (videoEncoder->SetBitRate(configuredVideoBitRate, startBufferNow))
        Log("Video buffer %u kbit", startBufferNow);
    else
        bStartBuffer = false;
}

void Zundra::MainCaptureLoop() {
    uint64_t startTime = OSGetTime();
    uint64_t streamTimeStart = startTime;
    mediaTimeBase = 0;
    soundWantedUntil = -1;

    EncoderPictures outPics(int(outputCX), int(outputCY), bUse444);
    if (!outPics.Ok())
        CrashError("Zundra::MainCaptureLoop: could not allocate the encoder pictures");

    ShaderParamHandle hBaseDimension = nullptr;
    {
        std::lock_guard lock(sceneMutex);
        hBaseDimension = yuvScalePixelShader->GetParameterByName("baseDimensionI");
    }

    desktopAudio->StartCapture();
    if (micAudio)
        micAudio->StartCapture();

    if (WindowMessageSink* sink = GetMainWindow())
        sink->Post(WindowMessage::StreamRunning);

    // A renderer whose targets are memory converts the frame straight into the picture's
    // planes: no conversion pass, no read-back, no 4:2:0 split of a packed frame.
    bool bDirect420 = false;
    {
        std::lock_guard lock(sceneMutex);
        bDirect420 = !bUse444 && GS->CanConvertTo420();
    }
    if (bDirect420)
        Log("  Conversion to 4:2:0: straight from the composed frame");

    // Conversion workers: cores - 2 of them (at least one), only with more than one core.
    const ConvertPath convertPath = BestConvertPath();
    std::unique_ptr<ConvertWorkers> workers;
    int totalCores = OSGetTotalCores();
    if (bUseMultithreadedOptimizations && totalCores > 1 && !bUse444 && !bDirect420)
        workers = std::make_unique<ConvertWorkers>(ConvertWorkerCount(totalCores), int(outputCX),
                                                   int(outputCY), convertPath);

    FrameBudget budget(fps);
    // Frames are taken on the frame rate's grid: frame n is due n x 1000 / fps ms after the
    // loop started, whatever the previous frames took, so the stamps neither drift nor
    // jitter. A frame that misses its slot keeps it; one that misses the next slot too
    // gives its slots up, so no two frames share a time.
    const uint64_t loopStart = startTime;
    uint64_t frameIndex = 0;
    auto gridTime = [&](uint64_t n) { return n * 1000 / fps; };
    std::deque<uint32_t> bufferedTimes;
    List<DataPacket> videoPackets;
    List<PacketType> videoPacketTypes;

    int curRenderTarget = 0, lastRenderTarget = 0, curYUVTexture = 0, curCopyTexture = 0;
    bool bCopyHolds[2] = {false, false}; // a read-back buffer holds a frame
    bool bFirstFrame = true;
    bool bEncodingStarted = false; // without the sync fix: time base moved to the first audio
    bool bSentHeaders = false;
    int numFramesInEncoder = 0;
    uint32_t lastPts = 0, lastRawPts = 0;

    // A picture is shown its composition time after its decode time; the first one's is the
    // encoder's reordering delay (two frames with B-frames). Sound is stamped that much later
    // too, so that it plays with the pictures captured at the same moment rather than ahead
    // of them. Unknown (-1) until the first picture comes out.
    int64_t pictureDelay = -1;

    auto send = [&](const uint8_t* data, uint32_t size, uint32_t time, PacketType type) {
        network->SendPacket(data, size, time, type);
        if (fileStream)
            fileStream->AddPacket(data, size, time, type);
    };
    // Sends the audio due before a frame at frameTimestamp.
    auto sendAudioBefore = [&](uint32_t frameTimestamp) {
        std::lock_guard lock(soundDataMutex);
        const int64_t audioShift = int64_t(ctsOffset) + std::max<int64_t>(pictureDelay, 0);
        while (!pendingAudioFrames.empty() &&
               int64_t(pendingAudioFrames.front().timestamp) + audioShift <
                   int64_t(frameTimestamp)) {
            PendingAudio& audio = pendingAudioFrames.front();
            if (!audio.data.empty())
                send(audio.data.data(), uint32_t(audio.data.size()),
                     uint32_t(int64_t(audio.timestamp) + audioShift), PacketType_Audio);
            pendingAudioFrames.pop_front();
        }
    };
    // The latest presentation time sent. After a late frame's empty slots the pictures that
    // follow are shown longer after their decode times than the first one is, so the last
    // decode time plus the first picture's delay may fall short of the last picture.
    std::optional<int64_t> lastShownTime;
    // Decode times as the encoder reckons them (see GetDecodeDelayFrames): the presentation
    // time of the picture that many outputs back, plus the first pictures' delay. Stamping
    // the packets with the oldest waiting picture's time instead would put the composition
    // times a millisecond off wherever two frame intervals differ, and players would see
    // pictures out of order.
    const size_t decodeDelay = size_t(std::max(0, videoEncoder->GetDecodeDelayFrames()));
    std::deque<uint32_t> recentOutputTimes; // presentation times of the last outputs
    std::vector<uint32_t> firstInputTimes;  // of the first decodeDelay + 1 pictures
    auto outputTime = [&]() -> uint32_t {
        if (recentOutputTimes.size() < decodeDelay || firstInputTimes.size() <= decodeDelay)
            return bufferedTimes.front();
        return recentOutputTimes.front() + (firstInputTimes[decodeDelay] - firstInputTimes[0]);
    };

    // Sends the audio due before this frame, then the frame's packets, to both outputs.
    auto sendFrame = [&](uint32_t frameTimestamp) {
        const int64_t composition = FirstCompositionTime(videoPackets);
        if (pictureDelay < 0)
            pictureDelay = composition;
        sendAudioBefore(frameTimestamp);
        if (composition >= 0)
            lastShownTime =
                std::max(lastShownTime.value_or(0), int64_t(frameTimestamp) + composition);
        for (size_t i = 0; i < videoPackets.size(); ++i)
            send(videoPackets[i].data, videoPackets[i].size, frameTimestamp, videoPacketTypes[i]);
        --numFramesInEncoder;
        recentOutputTimes.push_back(bufferedTimes.front());
        if (recentOutputTimes.size() > decodeDelay)
            recentOutputTimes.pop_front();
        bufferedTimes.pop_front();
    };

    uint64_t lastStreamTime = 0;
    float bytesPerSecTimer = 0.0f;
    uint64_t lastBytesSent = 0;
    uint32_t framesThisSecond = 0;
    uint32_t numTotalFrames = 0, numLongFrames = 0, numEncodedFrames = 0;
    uint64_t lastStatusPost = startTime;
    double lastStrain = -1.0;
    uint32_t lastDropped = 0;

    while (bRunning) {
        uint64_t now = OSGetTime();
        uint32_t frameBudget = budget.Next();
        bool bRenderView = bPreviewRendering && GetRenderWindow() != 0;

        ProfilerNode frameNode("frame");
        // The grid time of this frame, on the time base of the stream.
        uint64_t curStreamTime = loopStart + gridTime(frameIndex) - startTime;
        uint64_t delta = curStreamTime - lastStreamTime;
        lastStreamTime = curStreamTime;

        if (!bUseSyncFix) {
            bufferedTimes.push_back(uint32_t(curStreamTime));
        } else {
            {
                std::lock_guard lock(soundDataMutex);
                bufferedTimes.push_back(
                    pendingAudioFrames.empty() ? 0 : pendingAudioFrames.front().timestamp);
            }
            hRequestAudioEvent->release();
        }
        float seconds = float(delta) * 0.001f;

        bool bEncode = true;
        bool bHavePicture = false;
        int next = 1 - curCopyTexture;
        {
            // The lock carries the GL context: all drawing and read-back happen under it.
            std::lock_guard lock(sceneMutex);
            // The target this frame is composed in is cleared before the sources capture:
            // what it held (the frame before last) is not needed, and a renderer that only
            // remembers a frame's copy of a capture texture need not make it when the
            // capture is written again.
            GS->SetRenderTarget(mainRenderTextures[curRenderTarget].get());
            GS->ClearColorBuffer(0xFF000000);
            if (scene) {
                ProfilerNode node("scene->Preprocess");
                scene->Preprocess();
                scene->Tick(seconds);
            }

            uint64_t bytesSent = network->GetCurrentSentBytes();
            uint32_t dropped = network->NumDroppedFrames();
            double strain = network->GetPacketStrain();
            bytesPerSecTimer += seconds;
            ++framesThisSecond;
            {
                std::lock_guard statsLock(statsMutex);
                if (bytesPerSecTimer > 1.0f) {
                    stats.bytesPerSec = bytesSent - lastBytesSent;
                    stats.framesPerSec = framesThisSecond;
                    lastBytesSent = bytesSent;
                    framesThisSecond = 0;
                    bytesPerSecTimer = 0.0f;
                }
                stats.bytesSent = bytesSent;
                stats.droppedFrames = dropped;
                stats.networkStrain = strain;
                stats.elapsedMs = now - streamTimeStart;
                stats.reconnectAttempt = network->ReconnectAttempt();
            }

            // Compose at the base size.
            GS->SetRenderTarget(mainRenderTextures[curRenderTarget].get());
            GS->EnableBlending(true);
            GS->BlendFunction(BlendType::SrcAlpha, BlendType::InvSrcAlpha, 1.0f);
            GS->LoadVertexShader(mainVertexShader.get());
            GS->LoadPixelShader(mainPixelShader.get());
            GS->Ortho(0.0f, float(baseCX), float(baseCY), 0.0f, -100.0f, 100.0f);
            GS->SetViewport(0, 0, float(baseCX), float(baseCY));
            if (scene)
                scene->Render();

            // The cross-fade: the last frame of the old scene under the new one.
            if (bTransitioning) {
                if (!transitionTexture) {
                    transitionTexture =
                        GS->CreateTexture(baseCX, baseCY, ColorFormat::BGRA, nullptr, false, true);
                    if (!transitionTexture ||
                        !GS->CopyTexture(transitionTexture.get(),
                                         mainRenderTextures[lastRenderTarget].get())) {
                        transitionTexture.reset();
                        bTransitioning = false;
                    }
                } else if (transitionLevel >= 1.0f) {
                    transitionTexture.reset();
                    bTransitioning = false;
                }
            }
            if (!bTransitioning) {
                GS->EnableBlending(false);
            } else {
                GS->EnableBlending(true);
                transitionLevel = std::min(1.0f, transitionLevel + seconds * 5.0f);
            }

            GS->LoadVertexShader(mainVertexShader.get());
            GS->LoadPixelShader(mainPixelShader.get());
            if (bRenderView) {
                uint32_t viewWidth = 0, viewHeight = 0;
                GS->GetViewSize(viewWidth, viewHeight);
                renderFrameWidth = viewWidth;
                renderFrameHeight = viewHeight;
                GS->SetRenderTarget(nullptr);
                GS->Ortho(0.0f, float(viewWidth), float(viewHeight), 0.0f, -100.0f, 100.0f);
                GS->SetViewport(0, 0, float(viewWidth), float(viewHeight));
                if (bTransitioning) {
                    GS->BlendFunction(BlendType::One, BlendType::Zero);
                    GS->DrawSprite(transitionTexture.get(), 0xFFFFFFFF, 0, 0, float(viewWidth),
                                   float(viewHeight));
                    GS->BlendFunction(BlendType::Factor, BlendType::InvFactor, transitionLevel);
                }
                GS->DrawSprite(mainRenderTextures[curRenderTarget].get(), 0xFFFFFFFF, 0, 0,
                               float(viewWidth), float(viewHeight));
                if (bItemEditing && scene) {
                    GS->LoadVertexShader(solidVertexShader.get());
                    GS->LoadPixelShader(solidPixelShader.get());
                    solidPixelShader->SetColor(solidPixelShader->GetParameter(0), 0xFFFF0000);
                    GS->Ortho(0.0f, float(baseCX), float(baseCY), 0.0f, -100.0f, 100.0f);
                    scene->RenderSelections();
                    GS->LoadVertexShader(mainVertexShader.get());
                }
            }

            // Colour conversion to the output size (on the GPU; see bDirect420).
            if (!bDirect420) {
                GS->LoadPixelShader(yuvScalePixelShader.get());
                GS->SetRenderTarget(yuvRenderTextures[curYUVTexture].get());
                yuvScalePixelShader->SetVector2(hBaseDimension,
                                                Vect2(1.0f / float(baseCX), 1.0f / float(baseCY)));
                GS->Ortho(0.0f, float(outputCX), float(outputCY), 0.0f, -100.0f, 100.0f);
                GS->SetViewport(0, 0, float(outputCX), float(outputCY));
                if (bTransitioning) {
                    GS->BlendFunction(BlendType::One, BlendType::Zero);
                    GS->DrawSpriteEx(transitionTexture.get(), 0xFFFFFFFF, 0, 0, float(scaleCX),
                                     float(scaleCY), 0, 0, float(scaleCX), float(scaleCY));
                    GS->BlendFunction(BlendType::Factor, BlendType::InvFactor, transitionLevel);
                }
                GS->DrawSpriteEx(mainRenderTextures[curRenderTarget].get(), 0xFFFFFFFF, 0, 0,
                                 float(outputCX), float(outputCY), 0, 0, float(outputCX),
                                 float(outputCY));
            }

            if (bRenderView && !bFirstFrame)
                GS->Present();

            // Which frames go to the encoder.
            if (bFirstFrame) {
                bEncode = false;
            } else if (!bUseSyncFix) {
                const bool bWaitedEnough = now - loopStart >= kFirstAudioWaitMs;
                if (!bFirstAudioReceived && !bEncodingStarted && !bWaitedEnough) {
                    bEncode = false;
                    // Only the newest time matters once audio arrives.
                    while (bufferedTimes.size() > 1)
                        bufferedTimes.pop_front();
                } else if (!bEncodingStarted) {
                    bEncodingStarted = true;
                    while (bufferedTimes.size() > 1)
                        bufferedTimes.pop_front();
                    uint32_t shift = bufferedTimes.front();
                    startTime += shift;
                    lastStreamTime -= shift;
                    bufferedTimes.front() = 0;
                    mediaTimeBase = startTime;
                    if (!bFirstAudioReceived) {
                        // The audio thread puts silence in front of the sound, timed from here.
                        AppWarning("Zundra::MainCaptureLoop: no sound arrived in %u ms from '%s'; "
                                   "starting with silence until it does",
                                   unsigned(kFirstAudioWaitMs), "desktop sound");
                        silentStartTime = startTime;
                    }
                }
                if (!bEncode)
                    curYUVTexture = 1 - curYUVTexture;
            } else if (bufferedTimes.size() < 2 || bufferedTimes.front() == 0) {
                bEncode = false;
                if (bufferedTimes.size() > 1)
                    bufferedTimes.pop_front();
            }

            if (bEncode && bDirect420) {
                // This frame, converted at once: nothing waits for a copy.
                ProfilerNode convertNode("conversion to 4:2:0");
                x264_picture_t& pic = outPics[next];
                bHavePicture = GS->ConvertTo420(
                    mainRenderTextures[curRenderTarget].get(),
                    bTransitioning ? transitionTexture.get() : nullptr, transitionLevel,
                    yuvScalePixelShader.get(), outputCX, outputCY, pic.img.plane, pic.img.i_stride);
            } else if (bEncode) {
                // Read back the previous frame while this one is copied.
                ProfilerNode node("CopyResource");
                copyTextures[curCopyTexture]->CopyFrom(yuvRenderTextures[curYUVTexture].get());
                const uint8_t* mapped = nullptr;
                uint32_t pitch = 0;
                if (bCopyHolds[next] && copyTextures[next]->Map(mapped, pitch)) {
                    ProfilerNode convertNode("conversion to 4:2:0");
                    if (bUse444) {
                        SplitPlanes444(mapped, pitch, int(outputCX), int(outputCY), outPics[next]);
                    } else if (workers) {
                        workers->Start(mapped, int(pitch), outPics.Planes(next));
                        workers->Wait();
                    } else {
                        Convert444To420(mapped, int(outputCX), int(pitch), 0, int(outputCY),
                                        outPics.Planes(next), convertPath);
                    }
                    copyTextures[next]->Unmap();
                    bHavePicture = true;
                }
                bCopyHolds[curCopyTexture] = true;
            }
        }

        if (bEncode) {
            ProfilerNode node("video encoding and uploading");
            // The first read-back of a stream has no frame yet; the next holds the first.
            if (bHavePicture && !bufferedTimes.empty()) {
                uint32_t frameTimestamp = outputTime();
                size_t k = std::min(size_t(numFramesInEncoder), bufferedTimes.size() - 1);
                ++numFramesInEncoder;
                uint32_t pts = bufferedTimes[k];
                if (bUseSyncFix) {
                    if (pts != 0) {
                        uint32_t raw = pts;
                        pts = std::max(lastPts + frameBudget, lastRawPts);
                        lastRawPts = raw;
                    }
                    lastPts = pts;
                    bufferedTimes[k] = pts;
                }
                outPics[next].i_pts = pts;
                if (firstInputTimes.size() <= decodeDelay)
                    firstInputTimes.push_back(pts);
                ApplyRequestedBitRate();
                // A resumed live stream asked for a key frame to start from.
                outPics[next].i_type =
                    bKeyframeWanted.exchange(false) ? X264_TYPE_IDR : X264_TYPE_AUTO;

                {
                    ProfilerNode encodeNode("call to encoder");
                    videoEncoder->Encode(&outPics[next], videoPackets, videoPacketTypes,
                                         frameTimestamp, ctsOffset);
                }
                ++numEncodedFrames;
                if (bStartBuffer && std::find(videoPacketTypes.begin(), videoPacketTypes.end(),
                                              PacketType_VideoHighest) != videoPacketTypes.end())
                    GrowStartBuffer();

                if (!videoPackets.empty()) {
                    ProfilerNode sendNode("sending stuff out");
                    if (!bSentHeaders) {
                        network->BeginPublishing();
                        bSentHeaders = true;
                    }
                    sendFrame(frameTimestamp);
                }
            }
            curCopyTexture = next;
            curYUVTexture = 1 - curYUVTexture;
        }

        lastRenderTarget = curRenderTarget;
        curRenderTarget = 1 - curRenderTarget;
        bFirstFrame = false;

        StreamStatistics snapshot = GetStreamStatistics();
        uint64_t afterFrame = OSGetTime();
        if (afterFrame - lastStatusPost >= 1000 ||
            std::fabs(snapshot.networkStrain - lastStrain) > 0.001 ||
            snapshot.droppedFrames != lastDropped) {
            if (WindowMessageSink* sink = GetMainWindow())
                sink->Post(WindowMessage::StatusUpdate);
            lastStatusPost = afterFrame;
            lastStrain = snapshot.networkStrain;
            lastDropped = snapshot.droppedFrames;
        }

        if (!bUseSyncFix)
            hRequestAudioEvent->release();

        const uint64_t frameEnd = OSGetTime();
        uint64_t renderTime = frameEnd - now;
        ++numTotalFrames;
        if (renderTime > frameBudget)
            ++numLongFrames;
        {
            std::lock_guard statsLock(statsMutex);
            stats.framesRendered = numTotalFrames;
            stats.framesLagged = numLongFrames;
            stats.framesEncoded = numEncodedFrames;
        }
        ++frameIndex;
        const uint64_t sinceStart = frameEnd - loopStart;
        if (sinceStart >= gridTime(frameIndex + 1))
            frameIndex = sinceStart * fps / 1000; // the slot that has begun
        const uint64_t due = loopStart + gridTime(frameIndex);
        if (due > frameEnd)
            OSSleep(unsigned(due - frameEnd));
    }

    // The encoder still holds the last frames of the stream: take them out, so a recording
    // ends where the host stopped it.
    // A short session, or one on a loaded machine, may stop before the encoder has handed
    // out its first picture: those pictures are drained too (and start the outputs), or the
    // recording would lose them all. libx264's frame threads may answer a draining call
    // with nothing while pictures are still inside, so the drain goes by what it holds.
    for (uint64_t idleSince = 0; numFramesInEncoder > 0 && !bufferedTimes.empty();) {
        const int held = videoEncoder->DelayedFrames();
        if (held == 0)
            break;
        uint32_t frameTimestamp = outputTime();
        if (!videoEncoder->Encode(nullptr, videoPackets, videoPacketTypes, frameTimestamp,
                                  ctsOffset))
            break;
        if (videoPackets.empty()) {
            const uint64_t nowIdle = OSGetTime();
            if (!idleSince)
                idleSince = nowIdle;
            if (held < 0 || nowIdle - idleSince > kMaxIdleDrainMs)
                break;
            OSSleep(1);
            continue;
        }
        idleSince = 0;
        if (!bSentHeaders) {
            network->BeginPublishing();
            bSentHeaders = true;
        }
        sendFrame(frameTimestamp);
    }
    // The sound up to the end of the last picture shown (its presentation time and its
    // slot), once the audio thread has emptied its encoder. A millisecond short of the
    // slot's end, as both tracks' times are rounded to milliseconds: the last sound frame
    // starts before the pictures end and ends less than a frame after them.
    if (!bRunning && hAudioDrainedEvent) {
        const int64_t shownUntil = lastShownTime ? *lastShownTime + 1000 / fps - 1 : -1;
        if (shownUntil >= 0 && !bUseSyncFix)
            soundWantedUntil = shownUntil - ctsOffset - std::max<int64_t>(pictureDelay, 0);
        bAudioStopWanted = true;
        hRequestAudioEvent->release();
        if (hAudioDrainedEvent->try_acquire_for(std::chrono::seconds(2)) && shownUntil >= 0)
            sendAudioBefore(uint32_t(shownUntil));
    }

    workers.reset();
    mediaTimeBase = 0;

    Log("Total frames rendered: %d, number of frames that lagged: %d (%0.2f%%) (it's okay for "
        "some frames to lag)",
        int(numTotalFrames), int(numLongFrames),
        numTotalFrames ? double(numLongFrames) / double(numTotalFrames) * 100.0 : 0.0);
}
