/*
 * Asks the sound server for its capture sources, to offer them as microphones, and for the name of
 * the default one. Each function opens its own connection, which lasts for the call. Server names
 * are converted from UTF-8 to the program's 8-bit charset.
 */
#include "audio/capture/audio_capture.h"

#include "audio/capture/pulse_connection.h"
#include "base/locale_lookup.h"
#include "base/log.h"
#include "base/text_convert.h"

void GetAudioDevices(List<AudioDeviceInfo>& devices) {
    PulseConnection connection;
    if (!connection.Connect("Tidra device list")) {
        Log("GetAudioDevices: sound server: %s", connection.Error().c_str());
        AppWarning("GetAudioDevices: Could not create IMMDeviceEnumerator");
        return;
    }
    devices.push_back({"Disable", Str("Disable")});
    devices.push_back({"Default", Str("Default")});

    std::optional<std::vector<PulseSourceInfo>> sources = connection.Sources();
    if (!sources) {
        AppWarning("GetAudioDevices: Could not enumerate audio endpoints");
        return;
    }
    // The default sink's monitor is the desktop sound, captured anyway; offering it as a
    // microphone would only double it.
    std::string desktopMonitor;
    // If the server information cannot be had, the name stays empty and no monitor is left out.
    // Monitors of other sinks are listed in either case.
    if (auto server = connection.ServerInfo())
        desktopMonitor = connection.SinkMonitor(server->defaultSink);
    for (const PulseSourceInfo& source : *sources) {
        if (source.name.empty() || source.name == desktopMonitor)
            continue;
        devices.push_back(
            {Utf8ToAnsi(source.name),
             Utf8ToAnsi(source.description.empty() ? source.name : source.description)});
    }
}

// Writes strVal only on success; on failure the caller's value is kept.
bool GetDefaultMicID(String& strVal) {
    PulseConnection connection;
    if (!connection.Connect("Tidra device list"))
        return false;
    std::optional<PulseServerInfo> server = connection.ServerInfo();
    if (!server || server->defaultSource.empty())
        return false;
    strVal = Utf8ToAnsi(server->defaultSource);
    return true;
}
