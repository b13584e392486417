// Stream start and stop: everything a session needs is made here in a fixed order on the UI
// thread, before the audio and video threads start, and taken down in a fixed order after
// they have ended.
#include "core/zundra.h"

#include <ctime>

#include "app/app_paths.h"
#include "app/settings.h"
#include "audio/capture/audio_capture.h"
#include "audio/encoders/audio_encoders.h"
#include "base/diag_log.h"
#include "base/locale_lookup.h"
#include "base/log.h"
#include "base/os.h"
#include "base/paths.h"
#include "base/strings.h"
#include "base/text_convert.h"
#include "core/screen_saver.h"
#include "core/session_output_host.h"
#include "core/stream_settings.h"
#include "graphics/graphics_system.h"
#include "graphics/select/renderer.h"
#include "output/output.h"
#include "video/x264/x264_encoder.h"

//------------------------------------------------------------------------------------------
// What the outputs ask of the session

void SessionOutputHost::GetAudioHeaders(DataPacket& packet) {
    // The host is a thin layer between the outputs and the engine. It holds the engine by
    // reference, and packet stays untouched if there is no encoder to fill it.
    engine.GetAudioHeaders(packet);
}
void SessionOutputHost::GetVideoHeaders(DataPacket& packet) {
    engine.GetVideoHeaders(packet);
}

// Encoder fields are filled only if the encoder exists, so the answer depends on when an output
// asks: the publisher is made before both encoders and the file stream after them.
OutputFormat SessionOutputHost::GetOutputFormat() {
    OutputFormat format;
    format.width = engine.outputCX;
    format.height = engine.outputCY;
    format.fps = engine.fps;
    format.videoBitRate = engine.videoEncoder ? engine.videoEncoder->GetBitRate() : 0;
    if (engine.audioEncoder) {
        format.audioBitRate = engine.audioEncoder->GetBitRate();
        format.audioCodec = engine.audioEncoder->GetCodec();
        format.audioFrameSize = engine.audioEncoder->GetFrameSize();
    }
    return format;
}

void SessionOutputHost::SetStreamFailureText(const std::string& text) {
    // The report text and the detail are written by outputs and read through GetStreamReport and
    // GetStreamFailureDetail, which return copies, so reportMutex guards each access.
    std::lock_guard lock(engine.reportMutex);
    engine.strStreamReport = text;
}

void SessionOutputHost::SetStreamFailureDetail(const std::string& text) {
    std::lock_guard lock(engine.reportMutex);
    engine.strStreamFailureDetail = text;
}

// Only raises a flag, so the caller never touches the encoder itself. StartStream clears it, which
// keeps a request from the last session out of the next one.
void SessionOutputHost::RequestKeyframe() {
    engine.bKeyframeWanted = true;
}

bool SessionOutputHost::VideoRateFollowsLink() {
    return !engine.bVideoRateFixed;
}

// Only stores the wanted rate in kbit/s; the encoder is not called here. StartStream resets the
// value to 0 before a new session.
void SessionOutputHost::SetVideoBitRate(uint32_t kbps) {
    engine.requestedVideoBitRate = kbps;
}

std::optional<uint32_t> SessionOutputHost::MediaTime() {
    // The base is read once, so the zero test and the subtraction use the same value. Zero means
    // the media clock has not started and gives no time; with a base of 5000 and a clock of 5250
    // the result is 250. The difference is cut to 32 bits.
    const uint64_t base = engine.mediaTimeBase;
    if (base == 0)
        return std::nullopt;
    return uint32_t(OSGetTime() - base);
}

WindowMessageSink* SessionOutputHost::MainWindow() {
    return engine.GetMainWindow();
}

void Zundra::GetAudioHeaders(DataPacket& packet) {
    if (audioEncoder)
        audioEncoder->GetHeaders(packet);
}

void Zundra::GetVideoHeaders(DataPacket& packet) {
    if (videoEncoder)
        videoEncoder->GetHeaders(packet);
}

// Returns a copy made under the lock, so the caller sees one consistent set of numbers.
StreamStatistics Zundra::GetStreamStatistics() const {
    std::lock_guard lock(statsMutex);
    return stats;
}

String Zundra::GetStreamReport() const {
    std::lock_guard lock(reportMutex);
    return strStreamReport;
}

std::string Zundra::GetStreamFailureDetail() const {
    std::lock_guard lock(reportMutex);
    return strStreamFailureDetail;
}

//------------------------------------------------------------------------------------------
// Start

String Zundra::CheckMicrophoneDevice() {
    // Returns the device to open, or an empty string for no microphone. The configured name is
    // checked against the current device list first.
    List<AudioDeviceInfo> audioDevices;
    GetAudioDevices(audioDevices);
    String strDevice = AppConfig().GetString("Audio", "Device", "");
    bool bKnown = false;
    for (const AudioDeviceInfo& device : audioDevices)
        if (EqualsI(device.strID, strDevice))
            bKnown = true;
    // A device that is gone is replaced in the settings too: if "mic-7" is configured but not
    // listed, "Disable" is saved, and plugging it in again does not bring it back by itself.
    // "Default" has to be in the list as well to get past this test.
    if (strDevice.empty() || !bKnown) {
        strDevice = "Disable";
        AppConfig().SetString("Audio", "Device", strDevice);
    }
    if (EqualsI(strDevice, "Disable"))
        return {};
    if (EqualsI(strDevice, "Default")) {
        String strDefaultMic;
        if (!GetDefaultMicID(strDefaultMic)) {
            DebugPrint("disable audio!\n");
            return {};
        }
        return strDefaultMic;
    }
    return strDevice;
}

bool Zundra::StartStream() {
    if (bRunning)
        return true;

    bItemEditing = true;
    bPreviewRendering = true;
    // At least 1, since the next line divides by it. frameTime is in whole milliseconds: 60 frames
    // per second give 16, and 30 give 33.
    fps = uint32_t(std::max(1, ProfileInt("Video", "FPS")));
    frameTime = 1000 / fps;
    int mode = ProfileInt("Publish", "Mode");
    int delay = ProfileInt("Publish", "Delay");
    {
        std::lock_guard lock(reportMutex);
        strStreamReport.clear();
        strStreamFailureDetail.clear();
    }
    bKeyframeWanted = false;

    // The host must exist before the network, which may keep a reference to it. For the same
    // reason StopStream frees it after the outputs.
    outputHost = std::make_unique<SessionOutputHost>(*this);
    if (bPreviewOnly || mode == 1)
        network = CreateNullNetwork();
    else if (mode == 0)
        network = delay == 0 ? CreateRTMPPublisher(*outputHost)
                             : CreateDelayedPublisher(*outputHost, delay);
    // A mode other than 0 or 1 leaves network empty unless this is a preview. The check comes
    // before graphics, sound and threads are made, so little has to be undone.
    if (!network) {
        ShowMessageBox(Utf8ToAnsi("无法开始：直播模式设置无效，请在设置中选择直播或录制。"),
                       Utf8ToAnsi("错误"), MessageBoxKind::Error);
        outputHost.reset();
        bItemEditing = false;
        return false;
    }

    Log("=====Stream Start=====================================================================");

    const List<MonitorInfo>& monitorList = GetMonitors();
    // A negative index becomes 0, and so does one past the end, such as 3 with two monitors
    // attached. The monitor's size serves only as the default when no base size is configured.
    size_t monitorIndex = size_t(std::max(0, ProfileInt("Video", "Monitor")));
    if (monitorIndex >= monitorList.size())
        monitorIndex = 0;
    const MonitorInfo& monitor = monitorList[monitorIndex];
    int monitorWidth = monitor.rect.right - monitor.rect.left;
    int monitorHeight = monitor.rect.bottom - monitor.rect.top;
    downscale = ProfileFloat("Video", "Downscale");
    StreamSizes sizes =
        ComputeStreamSizes(AppConfig().GetInt("Video", "BaseWidth", monitorWidth),
                           AppConfig().GetInt("Video", "BaseHeight", monitorHeight), downscale);
    baseCX = sizes.baseCX;
    baseCY = sizes.baseCY;
    scaleCX = sizes.scaleCX;
    scaleCY = sizes.scaleCY;
    outputCX = sizes.outputCX;
    outputCY = sizes.outputCY;

    bUseMultithreadedOptimizations = ProfileInt("General", "UseMultithreadedOptimizations") != 0;
    Log("  Multithreaded optimizations: %s", bUseMultithreadedOptimizations ? "On" : "Off");
    Log("  Base resolution: %ux%u", baseCX, baseCY);
    Log("  Output resolution: %ux%u", outputCX, outputCY);
    Log("------------------------------------------");

    // The shader is chosen by the downscale factor, so an unsupported factor ends the start here,
    // before any graphics object exists.
    std::optional<std::string> conversionShader = ConversionShaderFor(downscale);
    if (!conversionShader)
        CrashError("Invalid downscale value (must be either 1.0, 1.5, 2.0, 2.25, or 3.0)");

    // The new system is current on this thread; from here on the scene lock carries it.
    GraphicsWindowInfo windowInfo;
    windowInfo.window = GetRenderWindow();
    windowInfo.width = baseCX;
    windowInfo.height = baseCY;
    graphics = CreateGraphicsSystem(windowInfo, ProfileString("Video", "Renderer"));
    {
        std::lock_guard lock(sceneMutex);
        // GS is a plain pointer to the system that graphics owns. Both it and the context in
        // sceneMutex are set under the lock and cleared under it in StopStream.
        GS = graphics.get();
        sceneMutex.SetGraphics(graphics.get());

        mainVertexShader = GS->CreateVertexShaderFromFile("shaders/DrawTexture.vShader");
        mainPixelShader = GS->CreatePixelShaderFromFile("shaders/DrawTexture.pShader");
        solidVertexShader = GS->CreateVertexShaderFromFile("shaders/DrawSolid.vShader");
        solidPixelShader = GS->CreatePixelShaderFromFile("shaders/DrawSolid.pShader");
        yuvScalePixelShader = GS->CreatePixelShaderFromFile(conversionShader->c_str());
        if (!mainVertexShader || !mainPixelShader || !solidVertexShader || !solidPixelShader ||
            !yuvScalePixelShader)
            CrashError("Unable to load the drawing shaders (shaders folder of '%s')",
                       AppDataPath("shaders").c_str());

        // The textures come in pairs. The drawing targets have the base size, while the conversion
        // targets and readback buffers have the output size.
        for (int i = 0; i < 2; ++i) {
            mainRenderTextures[i] =
                GS->CreateRenderTarget(baseCX, baseCY, ColorFormat::BGRA, false);
            yuvRenderTextures[i] =
                GS->CreateRenderTarget(outputCX, outputCY, ColorFormat::BGRA, false);
            copyTextures[i] = GS->CreateReadbackBuffer(outputCX, outputCY);
            if (!copyTextures[i])
                CrashError("Unable to create copy texture");
        }
    }
    // Creating the system left it current on this thread. It is released so that whichever thread
    // next takes sceneMutex can make it current.
    graphics->ReleaseCurrent();

    desktopAudio = CreateAudioSource(false, String());
    // Noted before the silent source takes the place of the missing one, because afterwards
    // desktopAudio is set either way. The flag later decides whether the keep-alive stream starts.
    bDesktopSoundMissing = !desktopAudio;
    if (!desktopAudio) {
        if (!bSilenceWithoutDesktop)
            CrashError("Cannot initialize desktop audio sound, more info in the log file.");
        // The picture, the recording and the live go on; the sound track is silent.
        Log("Zundra::StartStream: no desktop sound (sound server unreachable); the stream "
            "carries silence");
        desktopAudio = CreateSilentAudioSource();
    }

    String micDevice = CheckMicrophoneDevice();
    if (!micDevice.empty()) {
        // A microphone that fails to open costs only a message; the session goes on with micAudio
        // empty.
        micAudio = CreateAudioSource(true, micDevice);
        if (!micAudio)
            ShowMessageBox(Str("MicrophoneFailure"), String(), MessageBoxKind::Warning);
    }

    int audioBitRate = ProfileInt("Audio Encoding", "Bitrate");
    String codec = ProfileString("Audio Encoding", "Codec");
    // Any codec name other than "AAC", in whatever case, selects MP3.
    audioEncoder = EqualsI(codec, "AAC") ? CreateAACEncoder(uint32_t(audioBitRate))
                                         : CreateMP3Encoder(uint32_t(audioBitRate));

    curDesktopVolume = GetDesktopVolume();
    curMicVolume = GetMicVolume();
    {
        std::lock_guard lock(statsMutex);
        stats = StreamStatistics();
    }
    // Has to be set before BuildLiveScene, which returns at once when no session is running.
    bRunning = true;

    {
        // Sources make their textures while the scene is built: the context comes with the lock.
        std::lock_guard lock(sceneMutex);
        // BuildLiveScene takes sceneMutex again on the same thread, so this mutex has to allow
        // nested locking.
        BuildLiveScene();
    }

    int maxBitRate = ProfileInt("Video Encoding", "MaxBitrate");
    int bufferSize = ProfileInt("Video Encoding", "BufferSize");
    configuredVideoBitRate = uint32_t(std::max(0, maxBitRate));
    configuredVideoBuffer = uint32_t(std::max(0, bufferSize));
    requestedVideoBitRate = 0;
    int quality = ProfileInt("Video Encoding", "Quality");
    String preset = ProfileString("Video Encoding", "Preset");
    bUse444 = ProfileInt("Video Encoding", "Use444") != 0;
    bUseSyncFix = ProfileInt("Video Encoding", "UseSyncFix") != 0;
    if (bUseSyncFix) {
        Log("------------------------------------------");
        Log("  Using audio/video sync fix");
    }

    // Mode 1 has no network output and therefore asks for a file whatever SaveToFile says. A
    // preview does not write one even then, because the checks below exclude it.
    bWriteToFile = mode == 1 || ProfileInt("Publish", "SaveToFile") != 0;
    strOutputFile.clear();
    String savePath = ProfileString("Publish", "SavePath");
    if (bWriteToFile && !bPreviewOnly && strRecordingFile.empty() && savePath.empty()) {
        // Without a save path the dated name would land in the filesystem root: record into
        // the program's own folder instead, and say so.
        AppWarning("Zundra::StartStream: the profile has no save path; recording into '%s'",
                   strSavePath.c_str());
        OSCreateDirectory(strSavePath);
        savePath = strSavePath;
    }
    if (bWriteToFile && !bPreviewOnly) {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // A file name set in advance is used as it is; otherwise RecordingPath builds one from the
        // local time, with OSFileExists passed in to test whether a name is taken.
        strOutputFile = strRecordingFile.empty() ? RecordingPath(savePath, local, OSFileExists)
                                                 : strRecordingFile;
    }

    bFirstAudioReceived = false;
    silentStartTime = 0;
    bForceMicMono = ProfileInt("Audio", "ForceMicMono") != 0;
    // Read again here, not only when the engine is made: the settings window promises that
    // a changed boost applies from the next session on.
    micBoost = MicBoostFromProfile(ProfileInt("Audio", "MicBoostMultiple"));
    {
        std::lock_guard lock(soundDataMutex);
        pendingAudioFrames.clear();
    }
    // Both semaphores and the cleared stop flag have to be in place before the audio thread
    // starts, since the thread can run from its first moment.
    hRequestAudioEvent = std::make_unique<std::counting_semaphore<0x7FFFFFFF>>(0);
    hAudioDrainedEvent = std::make_unique<std::binary_semaphore>(0);
    bAudioStopWanted = false;
    hAudioThread = std::thread([this] { MainAudioLoop(); });
    // The keep-alive stream keeps the desktop sound's sink running; without that sound
    // there is no server to play into.
    if (!bDesktopSoundMissing)
        StartSilentRenderStream();
    ctsOffset = 0;

    videoEncoder = CreateX264Encoder(int(fps), int(outputCX), int(outputCY), quality,
                                     preset.c_str(), bUse444, maxBitRate, bufferSize);
    Log("%s", videoEncoder->GetInfoString().c_str());
    Log("%s", audioEncoder->GetInfoString().c_str());
    // libx264 keeps the rate of a constant-rate stream that carries its timing information.
    bVideoRateFixed =
        !videoEncoder->CanChangeBitRate() || ProfileInt("Video Encoding", "UseCBR") != 0;
    bVideoRateFixedTold = false;
    bStartBuffer = false;
    // A smaller buffer at the start applies only to a direct live stream whose rate may change and
    // whose rate and buffer are both configured.
    if (mode == 0 && delay == 0 && !bPreviewOnly && !bVideoRateFixed && configuredVideoBitRate &&
        configuredVideoBuffer) {
        // Rate in kbit/s times milliseconds divided by 1000 gives kbit. If kStartBufferMs were
        // 400, a rate of 2500 would give 1000 kbit. With a configured buffer of 800 the minimum
        // would be 800, which is not smaller, so the encoder would be left alone. The lower limit
        // of 1 avoids a zero buffer.
        const uint32_t startBuffer = std::max<uint32_t>(
            1, std::min(configuredVideoBuffer, configuredVideoBitRate * kStartBufferMs / 1000));
        if (startBuffer < configuredVideoBuffer &&
            videoEncoder->SetBitRate(configuredVideoBitRate, startBuffer)) {
            bStartBuffer = true;
            startBufferNow = startBuffer;
            Log("Video buffer %u kbit at the start of the stream", startBuffer);
        }
    }

    // The encoders exist by now, so a file stream that asks the host for headers or the format
    // gets real values.
    if (!strOutputFile.empty()) {
        if (EndsWithI(strOutputFile, ".flv"))
            fileStream = CreateFLVFileStream(*outputHost, strOutputFile);
        else if (EndsWithI(strOutputFile, ".mp4"))
            fileStream = CreateMP4FileStream(*outputHost, strOutputFile);
        // Also reached for an extension other than .flv or .mp4. The session continues without a
        // recording, and the cleared name shows that there is none.
        if (!fileStream) {
            AppWarning("Zundra::StartStream: could not create the recording '%s'",
                       strOutputFile.c_str());
            ShowMessageBox(Utf8ToAnsi("无法创建录制文件：") + strOutputFile, Utf8ToAnsi("错误"),
                           MessageBoxKind::Error);
            strOutputFile.clear();
        }
    }

    // The video thread starts last, once the scene, encoders and outputs it may use are complete.
    hVideoThread = std::thread([this] { MainCaptureLoop(); });
    SuspendScreenSaver(true);
    return true;
}

//------------------------------------------------------------------------------------------
// Stop

void Zundra::StopStream() {
    if (!bRunning)
        return;
    // Cleared first to tell the video thread to finish. Everything below relies on that thread
    // being gone before its textures and encoders are freed.
    bRunning = false;
    if (hVideoThread.joinable())
        hVideoThread.join();

    // The flag is set before the release, so an audio thread waiting on the semaphore wakes up and
    // finds the stop request. Only after the join may the semaphores be destroyed.
    bAudioStopWanted = true;
    if (hRequestAudioEvent)
        hRequestAudioEvent->release();
    if (hAudioThread.joinable())
        hAudioThread.join();
    hRequestAudioEvent.reset();
    hAudioDrainedEvent.reset();
    StopSilentRenderStream();

    // Outputs first: the publisher may still ask for headers while it drains.
    network.reset();
    micAudio.reset();
    desktopAudio.reset();
    // The file stream also goes before the encoders and the host, as it was created with a
    // reference to that host.
    fileStream.reset();
    audioEncoder.reset();
    videoEncoder.reset();
    outputHost.reset();

    {
        std::lock_guard lock(soundDataMutex);
        pendingAudioFrames.clear();
    }

    {
        std::lock_guard lock(sceneMutex);
        // The scene, textures and shaders belong to the graphics system, so they are freed while
        // it still exists and its context is held by the lock.
        DestroyLiveScene();
        for (int i = 0; i < 2; ++i) {
            mainRenderTextures[i].reset();
            yuvRenderTextures[i].reset();
            copyTextures[i].reset();
        }
        transitionTexture.reset();
        mainVertexShader.reset();
        mainPixelShader.reset();
        solidVertexShader.reset();
        solidPixelShader.reset();
        yuvScalePixelShader.reset();
        // The mutex must let go of the context before the system is destroyed, or its next lock
        // would use a freed object.
        sceneMutex.SetGraphics(nullptr);
        GS = nullptr;
        graphics.reset();
    }

    // Called for its side effect, with the result ignored: a microphone that disappeared during
    // the session is set to "Disable" in the settings.
    CheckMicrophoneDevice();
    RemoveAllStatusTexts();
    Log("=====Stream End=======================================================================");

    // The text is copied out first, so reportMutex is not held while the message box waits for the
    // user. It stays stored until the next StartStream clears it.
    String report = GetStreamReport();
    if (!report.empty())
        ShowMessageBox(report, Str("StreamReport"), MessageBoxKind::Information);

    bItemEditing = false;
    SuspendScreenSaver(false);
    // The preview choice lasts for one session; unless it is set again, the next start uses the
    // publish mode from the profile.
    bPreviewOnly = false;
}
