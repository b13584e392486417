// CFrameWindow: the program's main window. It creates the engine, hosts the preview, shows
// the two scenes with their item lists, starts and stops sessions in the three modes
// (0 preview, 1 network live, 2 local recording), shows the running status, the level
// meters and the chat panel, and receives the custom messages of the engine, the outputs,
// the login window and the chat client. Login, room list, preview editing, source dialogs
// and settings plug in through window_seams.h; the scene lists' row buttons go through the
// engine's source-row dispatch (core/source_edit_dispatch.h, ui/scene_list_rows.h).
//
// Threads: UI thread only; other threads reach it through Post (WindowMessageSink).
#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/strings.h"
#include "im/dmsim_server.h"
#include "ui/window_impl_base.h"
#include "ui/window_seams.h"

class CListUI;
class CRenderViewUI;
class CRichEditUI;
class CLevelMeterUI;
class QLabel;
class QSystemTrayIcon;
class QTimer;
class XElement;
class Zundra;
struct DmsMessage;

class CFrameWindow : public WindowImplBase {
    Q_OBJECT

public:
    enum Mode : int { kModePreview = 0, kModeNetworkLive = 1, kModeLocalRecording = 2 };

    explicit CFrameWindow(QString skinFile = QStringLiteral("main.xml"));
    ~CFrameWindow() override;

    QString GetWindowClassName() const override { return QStringLiteral("MainWnd"); }
    uint32_t GetClassStyle() const override { return 8; } // double clicks
    QString GetSkinFile() override { return skinFile; }
    QWidget* CreateControl(const QString& className, QWidget* parent) override;
    void InitWindow() override;
    void Notify(TNotifyUI& msg) override;
    void OnClick(TNotifyUI& msg) override;
    intptr_t HandleMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam,
                           bool& bHandled) override;
    intptr_t HandleCustomMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam,
                                 WindowMessagePayload* payload, bool& bHandled) override;

    // The chat panel: appends a notice of two lines (title with the time stamp, then the
    // indented body) to "view_richedit" and scrolls to the end. Colours are Windows RGB.
    void AddChatLine(const QString& title, const QString& body, uint32_t titleColor,
                     uint32_t bodyColor);

    int GetMode() const { return mode; }
    CDMSIMServer& Messaging() { return dmsServer; }
    // False when InitWindow ended the window (its message was shown): the process entry
    // then leaves with exitCode.
    bool InitFailed() const { return bInitFailed; }
    int InitExitCode() const { return initExitCode; }

    // The window size for a monitor width (the display-change table).
    struct DisplayLayout {
        int windowWidth, windowHeight, playlistWidth, searchWidth, searchButtonX;
        int chatWidth; // the chat panel, so the preview keeps its size while texts change
    };
    static DisplayLayout LayoutForMonitorWidth(int width);
    // Re-sizes for the monitor holding the window (or the given width), then centres.
    void ApplyDisplayLayout(std::optional<int> monitorWidth = std::nullopt);

    // "%s %d" of the kind's label with the first free number from count + 1.
    static String NextSourceName(int kind, size_t itemCount,
                                 const std::function<bool(const String&)>& taken);
    // [Publish] "URL" / "PlayPath" from a push address split at its last '/'; false (and
    // nothing written) without a '/'.
    static bool WriteLiveProfile(const std::string& rtmpPush);
    static void WriteRecordingProfile();
    // The status bar texts for a running session (mode 1 or 2); reconnectAttempt: the
    // attempt under way while a lost live connection is made again, else 0.
    static QString StatusText(int mode, uint64_t elapsedMs, uint32_t fps, uint32_t dropped,
                              uint64_t bytesPerSec, uint32_t reconnectAttempt = 0);
    static QString TimeText(uint64_t elapsedMs);
    // The status bar's colour state ("idle", "ok", "strained", "failed") at time now (ms),
    // with the last time the live output dropped frames (0: never).
    static const char* NetworkState(int mode, bool outputFailed, uint64_t now,
                                    uint64_t lastDropTime);

    // The longest time the UI thread waited on the engine in one call (start, stop, status),
    // and the longest gap between two level-meter ticks, in ms, since the window opened.
    double LongestEngineCallMs() const { return longestEngineCallMs; }
    double LongestTickGapMs() const { return longestTickGapMs; }

protected:
    bool EscapeCloses() const override { return false; }

private:
    // Click handlers.
    void OnTestPlay();
    void OnStartPlay();
    void OnStopPlay();
    void OnLogin();
    void OnVolumeButton(QWidget* button, int whichVolume);
    void OnSettings();
    void OnAddSource(int kind);
    void OnSendChat();
    void OnRowClick(const QString& name, QWidget* sender);

    // Custom messages.
    void OnOutputFailed();
    void OnNetworkLiveStart();
    void OnItemSelected(int page, int index);
    void OnSelectionCleared(int page, int count);
    intptr_t OnQueryItemVisible(int page, int index);
    void OnEditItem(int page, int index);
    void OnStatusUpdate();
    void OnChatMessage(uint32_t id, DmsMessage* message);
    void OnMessagingState(uintptr_t event, intptr_t reason);
    void OnMessagingLost();

    // Engine calls, timed for the stall figures.
    void RestartEngine();
    void StopEngine();
    void UpdatePlayButtons();
    void SetNetworkState(const char* state);
    void FillSceneList(int page, const String& sceneName);
    QWidget* BuildRow(const String& text, const String& className);
    CListUI* CurrentList() const;
    CListUI* ListOfPage(int page) const;
    void TickMeters();
    void ShowNotAvailable(const QString& function);
    void UpdateUserLabels();
    void ApplySearch();

    QString skinFile;
    String sceneNames[2];
    CListUI* sceneLists[2] = {nullptr, nullptr};
    CRenderViewUI* renderView = nullptr;
    CRichEditUI* chatView = nullptr;
    CRichEditUI* chatInput = nullptr;
    CLevelMeterUI* desktopMeter = nullptr;
    CLevelMeterUI* micMeter = nullptr;
    QLabel* statusLabel = nullptr;
    std::unique_ptr<QSystemTrayIcon> trayIcon;
    QTimer* meterTimer = nullptr;
    CDMSIMServer dmsServer;
    LiveRoomChoice liveChoice; // of the running network live
    std::unique_ptr<Zundra> engine;
    int mode = kModePreview;
    bool bInitFailed = false;
    int initExitCode = 0;
    bool bOutputFailed = false;
    uint32_t lastDropped = 0;
    uint64_t lastDropTime = 0;
    double longestEngineCallMs = 0;
    double longestTickGapMs = 0;
    uint64_t lastTick = 0;
};

// Moves a scene file the window cannot use to "<path>.old" (".old2", ... when taken), so the
// host's scenes are not lost; returns the new name (empty when nothing was moved).
std::string MoveSceneFileAside(const std::string& path);

// The product's web site, opened by "titlebtn" and the login window's "registbtn":
// Application.ini [System] "website" (written with this default when absent).
QString ProductWebSite();
