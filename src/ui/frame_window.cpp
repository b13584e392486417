/*
 * Runs the host's main window: it loads the engine with its scenes, turns notifications and window
 * messages into engine calls, and shows the state of stream, sound and chat. Clicks are sorted by
 * control name in OnClick, selections, sliders and search in Notify, numbered messages in
 * HandleCustomMessage. A session goes from preview to recording or live, and stopping it leads
 * back to the preview. The engine pointer becomes null after a scene file with too few scenes and
 * on wm::kDestroy, so handlers test it. List rows and engine sources are matched by index and must
 * stay in step.
 */
#include "ui/frame_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/application_file.h"
#include "app/settings.h"
#include "base/diag_log.h"
#include "base/log.h"
#include "base/os.h"
#include "base/text_convert.h"
#include "core/zundra.h"
#include "im/chat_notice.h"
#include "im/dms_message.h"
#include "net/client_context.h"
#include "net/platform_settings.h"
#include "sources/source_classes.h"
#include "ui/controls.h"
#include "ui/dialog_builder.h"
#include "ui/head_button.h"
#include "ui/icons.h"
#include "ui/level_meter.h"
#include "ui/list_ui.h"
#include "ui/message_box.h"
#include "ui/popup_widget.h"
#include "ui/render_view.h"
#include "ui/rich_edit.h"
#include "ui/scene_list_rows.h"
#include "ui/window_seams.h"

namespace {

// Control names compare without regard to case, so a skin may write "Fitbtn" or "fitbtn".
bool Is(const QString& name, const char* wanted) {
    return name.compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0;
}

// Goes by way of UTF-8 because QString::fromStdString expects it; ANSI bytes passed straight in
// would garble Chinese text.
QString Q(const std::string& ansi) {
    return QString::fromStdString(AnsiToUtf8(ansi));
}

std::string Ansi(const QString& text) {
    return Utf8ToAnsi(text.toStdString());
}

// Kinds of source a host can add, in the order of the four add buttons.
struct SourceKind {
    const char* label;
    const char* className;
};
// The index is the kind that OnClick passes to OnAddSource, and the range 0..3 is checked there
// and in NextSourceName, so a new entry or another order needs those places changed too. For
// example main_textbtn passes 3 and gets a TextSource.
constexpr SourceKind kSourceKinds[] = {
    {"桌面源", "DesktopImageSource"},
    {"摄像头源", "DeviceCapture"},
    {"位图源", "BitmapImageSource"},
    {"文本源", "TextSource"},
};

const QString kNoSoundServerText = QStringLiteral("Tidra提醒:没有找到声音服务,画面照常,声音为静音");

// Level meters: dBFS of a peak, none for silence below the meter's floor.
std::optional<float> PeakDb(float peak) {
    // Zero has no finite logarithm, so it takes the floor directly. Whether there is a level at
    // all is decided in TickMeters.
    if (peak <= 0.0f)
        return CLevelMeterUI::kFloorDb;
    // Full scale 1.0 gives 0 dB, and 0.1 gives 20 * -1 = -20 dB before the comparison with the
    // floor.
    return std::max(CLevelMeterUI::kFloorDb, 20.0f * std::log10(peak));
}

// Times one call that keeps the UI thread waiting on the engine.
class StallTimer {
public:
    // Keeps a reference to the caller's maximum, which must outlive the timer.
    explicit StallTimer(double& longest) : longest(longest) { timer.start(); }
    // Measuring in the destructor covers the whole scope, whichever way it is left. Nanoseconds
    // become milliseconds: 2500000 ns counts as 2.5, kept only if it exceeds the longest so far.
    ~StallTimer() { longest = std::max(longest, double(timer.nsecsElapsed()) / 1e6); }

private:
    double& longest;
    QElapsedTimer timer;
};

} // namespace

// Returns the new path, or an empty string when there was nothing to move or the rename failed.
// The error_code overloads keep filesystem errors from being thrown into the window's start.
std::string MoveSceneFileAside(const std::string& path) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(path, ec))
        return {};
    std::string aside = path + ".old";
    // Earlier copies are kept: if the names ending in ".old" and ".old2" exist, n reaches 3 and
    // the file gets ".old3". Renaming onto an existing file would replace it.
    for (int n = 2; std::filesystem::exists(aside, ec); ++n)
        aside = path + ".old" + std::to_string(n);
    std::filesystem::rename(path, aside, ec);
    if (ec) {
        Log("CFrameWindow: could not move '%s' aside: %s", path.c_str(), ec.message().c_str());
        return {};
    }
    return aside;
}

QString ProductWebSite() {
    std::string site = ApplicationFile::ReadString("website");
    if (site.empty())
        site = PlatformApiAddress();
    return Q(site);
}

CFrameWindow::CFrameWindow(QString skin) : skinFile(std::move(skin)) {}

// Works after wm::kDestroy too, since the timer is tested and resetting an empty pointer does
// nothing. The messaging client is detached first, so it no longer has the window as its owner
// while the members go.
CFrameWindow::~CFrameWindow() {
    if (meterTimer)
        meterTimer->stop();
    dmsServer.SetOwner(nullptr);
    engine.reset();
}

// Null for any other class name. InitWindow looks the render view up by name and type, so the
// class made here and the type asked for there must agree.
QWidget* CFrameWindow::CreateControl(const QString& className, QWidget* parent) {
    if (className == QLatin1String("HeadButton"))
        return new CHeadButtonUI(parent);
    if (className == QLatin1String("RenderView"))
        return new CRenderViewUI(parent);
    return nullptr;
}

//------------------------------------------------------------------------------------------
// Initialisation

void CFrameWindow::InitWindow() {
    // The order matters: the engine comes before the render view and the scene lists, which need
    // its size and scenes, and the timer and signals come last. The early returns below leave the
    // rest unset, so other methods must test the engine, the lists and the timer for null.
    SetIcon(102);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);

    trayIcon = std::make_unique<QSystemTrayIcon>(ProgramIcon());
    trayIcon->setToolTip(QStringLiteral("Tidra"));
    if (QSystemTrayIcon::isSystemTrayAvailable())
        trayIcon->show();

    engine = std::make_unique<Zundra>(BuiltInSourceClasses());
    if (!engine)
        CrashError("pManage");
    // Without a sound server the host can still show, record and go live (silently); the
    // meters and the status line say so.
    engine->SetSilenceWithoutDesktopSound(true);

    renderView = FindControl<CRenderViewUI>(QStringLiteral("RenderView"));
    // The view takes its aspect from the engine's base size. A skin without a RenderView still
    // starts, and the engine then gets the main window alone.
    if (renderView) {
        uint32_t cx = 0, cy = 0;
        engine->GetBaseSize(cx, cy);
        renderView->SetAspect(int(cx), int(cy));
        engine->SetRenderWindow(renderView->GetChildWindow(), this);
        // Mouse events over the preview answer with the plain arrow as long as no handler is
        // installed in Seams.
        renderView->SetMouseHandler([this](const PreviewMouseEvent& event) {
            if (!Seams().previewMouse || !App)
                return PreviewCursor::Arrow;
            return Seams().previewMouse(*this, event);
        });
    } else {
        engine->SetMainWindow(this);
    }

    sceneLists[0] = FindControl<CListUI>(QStringLiteral("scenelist1"));
    sceneLists[1] = FindControl<CListUI>(QStringLiteral("scenelist2"));
    // Both lists are required, because pages 0 and 1 are used as indexes from here on. The failure
    // is passed on through bInitFailed.
    if (!sceneLists[0] || !sceneLists[1]) {
        ::ShowMessageBox(this, QStringLiteral("初始化场景列表异常!请删除配置文件再试"),
                         QStringLiteral("XML ERROR!"), 0);
        bInitFailed = true;
        initExitCode = 0;
        return;
    }

    StringList names;
    // An empty scene list shows this box and then the next one too, as zero is also fewer than
    // two; only the second check ends the start.
    if (engine->GetSceneNames(names) == 0)
        ::ShowMessageBox(this, QStringLiteral("场景初始化异常!请重新安装程序"),
                         QStringLiteral("错误"), 0);
    if (names.size() < 2) {
        ::ShowMessageBox(
            this, QStringLiteral("当前系统存在旧的配置场景配置文件，必须重新启动程序才能正常运行"),
            QStringLiteral("异常"), 0);
        // The path is copied while the engine still exists, since it comes from the engine's scene
        // file. The engine is gone before the rename, so it is not working on a file that moves
        // away under it.
        std::string path = engine->GetSceneFile().GetPath();
        engine.reset();
        // The old file is kept beside the new one rather than deleted: the host's scenes
        // stay recoverable.
        MoveSceneFileAside(path);
        bInitFailed = true;
        initExitCode = 0;
        return;
    }
    // More than two scenes are only reported: the first two names fill the pages, and the others
    // get no list here.
    if (names.size() > 2)
        ::ShowMessageBox(this, QStringLiteral("当前系统场景配置文件可能存在异常!正在尝试加载中..."),
                         QStringLiteral("异常"), 0);

    for (int page = 0; page < 2; ++page) {
        sceneNames[page] = names[size_t(page)];
        FillSceneList(page, sceneNames[page]);
    }
    if (auto* opt = FindControl<QAbstractButton>(QStringLiteral("screen1opt")))
        opt->setText(Q(sceneNames[0]));
    if (auto* opt = FindControl<QAbstractButton>(QStringLiteral("screen2opt")))
        opt->setText(Q(sceneNames[1]));

    // The tags hold the volume in percent, so 0.75 becomes 75; Notify goes the other way and
    // divides the slider's value by 100.
    SetTag(FindControl(QStringLiteral("main_hornbtn")), intptr_t(engine->GetDesktopVolume() * 100));
    SetTag(FindControl(QStringLiteral("main_volumebtn")), intptr_t(engine->GetMicVolume() * 100));

    chatView = FindControl<CRichEditUI>(QStringLiteral("view_richedit"));
    chatInput = FindControl<CRichEditUI>(QStringLiteral("input_richedit"));
    desktopMeter = FindControl<CLevelMeterUI>(QStringLiteral("desktop_meter"));
    micMeter = FindControl<CLevelMeterUI>(QStringLiteral("mic_meter"));
    statusLabel = FindControl<QLabel>(QStringLiteral("sysmsg_status"));
    meterTimer = new QTimer(this);
    // Twenty ticks a second. TickMeters checks for a running engine itself, so the timer need not
    // stop between sessions.
    meterTimer->setInterval(50);
    connect(meterTimer, &QTimer::timeout, this, &CFrameWindow::TickMeters);
    meterTimer->start();

    UpdateUserLabels();
    ApplyDisplayLayout();
    // Display changes take the way through wm::kDisplayChange, so HandleMessage stays the one
    // place that reacts to them. With this as the context object, Qt drops the connections when
    // the window is destroyed.
    auto displayChanged = [this] { SendMessage(wm::kDisplayChange); };
    for (QScreen* s : QGuiApplication::screens())
        connect(s, &QScreen::geometryChanged, this, displayChanged);
    connect(qApp, &QGuiApplication::screenAdded, this, displayChanged);
    connect(qApp, &QGuiApplication::screenRemoved, this, displayChanged);
    // Comes after both failure returns, so a window whose start failed is not made the owner here.
    dmsServer.SetOwner(this);
}

// Rows are added in the order of the engine's sources, because a row's index is later used as the
// index of its source.
void CFrameWindow::FillSceneList(int page, const String& sceneName) {
    List<SceneSourceEntry> sources;
    engine->GetSceneSources(sceneName, sources);
    for (const SceneSourceEntry& s : sources)
        if (QWidget* row = BuildRow(s.strName, s.strClass))
            sceneLists[page]->Add(row);
}

// Returns null when listitem.xml cannot be built; otherwise the caller has to put the row into a
// list. The object name carries the source class and SceneListRows the ANSI name, while label and
// tooltip show that name converted for Qt.
QWidget* CFrameWindow::BuildRow(const String& text, const String& className) {
    CDialogBuilder builder;
    QWidget* row = builder.Create(QStringLiteral("listitem.xml"), *this);
    if (!row)
        return nullptr;
    SetText(FindSubControl(row, QStringLiteral("itemtext")), Q(text));
    SceneListRows::SetRowName(row, text);
    row->setToolTip(Q(text));
    row->setObjectName(Q(className));
    return row;
}

// Any page but 0 and 1 gives null, so a page number straight from a message can be passed in.
CListUI* CFrameWindow::ListOfPage(int page) const {
    return page == 0 || page == 1 ? sceneLists[page] : nullptr;
}

// Follows the tab that is open, so row buttons act on the page the host sees.
CListUI* CFrameWindow::CurrentList() const {
    return ListOfPage(GetCurSel(FindControl(QStringLiteral("screen_tab"))));
}

//------------------------------------------------------------------------------------------
// Notifications

void CFrameWindow::Notify(TNotifyUI& msg) {
    // The window reacts first and then passes each notification, handled or not, to the base
    // class, so a branch here is not the last to see it.
    QString name = msg.pSender ? msg.pSender->objectName() : QString();
    if (msg.sType == QLatin1String(notify::kWindowInit)) {
        // A click is sent instead of a direct call, so opening the window and pressing the button
        // share OnTestPlay. The login follows the same way.
        SendNotify(FindControl(QStringLiteral("testplay")), QString::fromLatin1(notify::kClick));
        if (Seams().showLogin)
            SendNotify(FindControl(QStringLiteral("loadbtn")), QString::fromLatin1(notify::kClick));
        else
            SetText(FindControl(QStringLiteral("sysmsg_lab")), NotAvailableYet("登录"));
    } else if (msg.sType == QLatin1String(notify::kSelectChanged)) {
        // A notification from an option that is not selected is ignored, so the one being switched
        // off cannot bring its own page back. The page number picks the tab and the scene alike.
        if ((Is(name, "screen1opt") || Is(name, "screen2opt")) && IsSelected(msg.pSender)) {
            int page = Is(name, "screen1opt") ? 0 : 1;
            SelectItem(FindControl(QStringLiteral("screen_tab")), page);
            if (engine)
                engine->SetScene(sceneNames[page]);
        }
    } else if (msg.sType == QLatin1String(notify::kMoveValueChanged) ||
               msg.sType == QLatin1String(notify::kValueChanged)) {
        // Both: a click on the slider's track ends with "valuechanged" alone, and the
        // button's tag has taken that value already.
        if (Is(name, "Widget_slider") && engine) {
            // The slider counts in percent and the engine in a factor: 75 gives 0.75. Anything
            // under 0.0001 becomes exactly zero.
            float volume = float(msg.wParam) / 100.0f;
            if (volume < 0.0001f)
                volume = 0.0f;
            // One popup serves both volumes. The slider's tag tells which is meant, and a tag
            // other than the two constants changes nothing.
            intptr_t which = GetTag(msg.pSender);
            if (which == CPopupWidget::kDesktop)
                engine->SetDesktopVolume(volume);
            else if (which == CPopupWidget::kMicrophone)
                engine->SetMicVolume(volume);
        }
    } else if (msg.sType == QLatin1String(notify::kItemSelect)) {
        if (Is(name, "scenelist1") || Is(name, "scenelist2")) {
            DebugPrint("列表被选择:%s\r\n", Ansi(name).c_str());
            auto* list = qobject_cast<CListUI*>(msg.pSender);
            // Selecting opens no dialog, so the dispatch gets null for its dialogs, unlike in
            // OnRowClick, where editing needs them.
            if (engine && list)
                SourceEditDispatch(*engine, nullptr).Select(list->GetCurSel());
        }
    } else if (msg.sType == QLatin1String(notify::kReturn) ||
               msg.sType == QLatin1String(notify::kTextChanged)) {
        // The list is filtered while the host types, not only on Return; btnSearch leads to the
        // same method.
        if (Is(name, "editSearch"))
            ApplySearch();
    }
    WindowImplBase::Notify(msg);
}

void CFrameWindow::OnClick(TNotifyUI& msg) {
    // A null sender gives an empty name, which matches no branch, so the methods below that take
    // msg.pSender get a real widget.
    QString name = msg.pSender ? msg.pSender->objectName() : QString();
    if (Is(name, "main_hornbtn")) {
        OnVolumeButton(msg.pSender, CPopupWidget::kDesktop);
    } else if (Is(name, "main_volumebtn")) {
        OnVolumeButton(msg.pSender, CPopupWidget::kMicrophone);
    } else if (Is(name, "main_settingbtn")) {
        OnSettings();
    } else if (Is(name, "titlebtn")) {
        QDesktopServices::openUrl(QUrl(ProductWebSite()));
    } else if (Is(name, "testplay")) {
        OnTestPlay();
    } else if (Is(name, "startplay")) {
        OnStartPlay();
    } else if (Is(name, "stopplay")) {
        OnStopPlay();
    } else if (Is(name, "loadbtn") || Is(name, "niceid_lab")) {
        OnLogin();
    } else if (Is(name, "main_windowbtn")) {
        OnAddSource(0);
    } else if (Is(name, "main_videobtn")) {
        OnAddSource(1);
    } else if (Is(name, "main_bitmapbtn")) {
        OnAddSource(2);
    } else if (Is(name, "main_textbtn")) {
        OnAddSource(3);
    } else if (Is(name, "eyesopt") || Is(name, "Fitbtn") || Is(name, "editbtn") ||
               Is(name, "upbtn") || Is(name, "downbtn") || Is(name, "delbtn")) {
        // These names recur in each row, so the name alone does not tell which source is meant;
        // OnRowClick finds the row from the sender.
        OnRowClick(name, msg.pSender);
    } else if (Is(name, "sendmsgbtn")) {
        OnSendChat();
    } else if (Is(name, "btnSearch")) {
        ApplySearch();
    } else {
        WindowImplBase::OnClick(msg);
    }
}

void CFrameWindow::OnRowClick(const QString& name, QWidget* sender) {
    // The row comes from the button, not from the selection, so a button works in an unselected
    // row too. When no row is found the index stays -1 and the click is ignored.
    CListUI* list = CurrentList();
    QWidget* row = list ? list->RowOf(sender) : nullptr;
    int index = row ? list->GetItemIndex(row) : -1;
    if (index < 0 || !engine)
        return;
    SceneListRows rows(*list);
    SeamSourceDialogs dialogs(*this);
    SourceEditDispatch dispatch(*engine, &dialogs);
    if (Is(name, "eyesopt")) {
        // Qt reports the option's state after the click; the dispatch wants the one before.
        bool visible = IsSelected(sender);
        if (auto* b = qobject_cast<QAbstractButton*>(sender))
            b->setIcon(ThemeIcon(visible ? QStringLiteral("view-visible")
                                         : QStringLiteral("view-hidden")));
        // An option just switched on reads as visible, so false, its state before the click, goes
        // to the dispatch.
        dispatch.Eye(index, !visible);
    } else if (Is(name, "editbtn")) {
        if (dispatch.Edit(rows, index) == SourceEditResult::NoDialog)
            ShowNotAvailable(QStringLiteral("编辑素材"));
    } else {
        // What remains is Fitbtn, upbtn, downbtn and delbtn, since OnClick lets no other names
        // through.
        dispatch.HandleRowButton(Ansi(name), rows, index);
    }
}

//------------------------------------------------------------------------------------------
// Sessions

void CFrameWindow::RestartEngine() {
    // Callers set preview-only before this call, so the new stream starts with the right setting.
    // The timer covers stop and start together, as the window waits for both.
    StallTimer timer(longestEngineCallMs);
    engine->StopStream();
    bOutputFailed = false;
    // A count left from the last stream, say 40, would hide the first 40 drops of a stream that
    // counts from zero, because OnStatusUpdate reacts only to a higher number.
    lastDropped = 0;
    engine->StartStream();
}

void CFrameWindow::StopEngine() {
    StallTimer timer(longestEngineCallMs);
    engine->StopStream();
}

void CFrameWindow::UpdatePlayButtons() {
    // A missing engine counts as not running. One button is shown exactly when the other is
    // hidden.
    bool running = engine && engine->IsRunning();
    if (QWidget* start = FindControl(QStringLiteral("startplay")))
        start->setVisible(!running);
    if (QWidget* stop = FindControl(QStringLiteral("stopplay")))
        stop->setVisible(running);
}

void CFrameWindow::OnTestPlay() {
    // Also the end of each stop, as OnStopPlay clicks testplay: the resets below clear the time,
    // the status line and the network state of the finished session.
    if (!engine)
        return;
    engine->SetPreviewOnly(true);
    RestartEngine();
    // The button hides only when the engine really runs, so after a failed start it can be pressed
    // again.
    if (engine->IsRunning())
        if (QWidget* test = FindControl(QStringLiteral("testplay")))
            test->hide();
    mode = kModePreview;
    if (QWidget* start = FindControl(QStringLiteral("startplay")))
        start->show();
    // Asked after the restart, as the answer is used only for a running engine.
    if (engine->IsRunning() && engine->IsDesktopSoundMissing())
        SetText(FindControl(QStringLiteral("sysmsg_lab")), kNoSoundServerText);
    SetNetworkState("idle");
    SetText(statusLabel, QString());
    SetText(FindControl(QStringLiteral("timelab")), TimeText(0));
}

void CFrameWindow::OnStartPlay() {
    if (!engine)
        return;
    CClientContext* client = GetClientContext();
    // Without a login only local recording is offered. Any answer but 1 returns before the mode,
    // the profile or the engine has been touched.
    if (!client || client->LoggedIn() != 1) {
        int r = ::ShowMessageBox(this,
                                 QStringLiteral("当前没有加入网络模块!只能使用本地录制模式，"
                                                "请问您是否继续启用这个功能呢？"),
                                 QStringLiteral("温馨提醒"), 0);
        if (r != 1)
            return;
        mode = kModeLocalRecording;
        // The profile is written before the restart, so the Publish section already says recording
        // when the stream starts.
        WriteRecordingProfile();
        engine->SetPreviewOnly(false);
        RestartEngine();
        UpdatePlayButtons();
        return;
    }
    if (!Seams().showLiveRooms) {
        ShowNotAvailable(QStringLiteral("直播间列表"));
        return;
    }
    LiveRoomChoice choice;
    // Any result but 1 leaves the preview running, since liveChoice and mode are assigned only
    // below.
    if (Seams().showLiveRooms(*this, choice) != 1)
        return;
    // Stored before the message is sent, because OnNetworkLiveStart reads the push address and the
    // chat group from it.
    liveChoice = choice;
    mode = kModeNetworkLive;
    Send(WindowMessage::NetworkLiveStart);
    engine->SetPreviewOnly(false);
    RestartEngine();
    UpdatePlayButtons();
}

void CFrameWindow::OnStopPlay() {
    if (!engine)
        return;
    // The status line said "live" since the network-live start; it must not go on saying so.
    if (mode == kModeNetworkLive)
        SetText(FindControl(QStringLiteral("sysmsg_lab")), QStringLiteral("Tidra提醒:准备就绪"));
    // The mode is tested above because the click below sets it back to preview in OnTestPlay. That
    // click also starts the engine again, so a stopped session ends in the preview.
    StopEngine();
    UpdatePlayButtons();
    SendNotify(FindControl(QStringLiteral("testplay")), QString::fromLatin1(notify::kClick));
}

void CFrameWindow::OnNetworkLiveStart() {
    SetText(FindControl(QStringLiteral("sysmsg_lab")), QStringLiteral("Tidra提醒:正在直播中... "));
    CClientContext* client = GetClientContext();
    // The chosen room's address wins over the client's. With neither, the string is empty and
    // WriteLiveProfile turns it down. The chat group below follows the same order.
    std::string push = !liveChoice.rtmpPush.empty() ? liveChoice.rtmpPush
                       : client                     ? client->RtmpPush()
                                                    : std::string();
    std::string group = !liveChoice.imGroupId.empty() ? liveChoice.imGroupId
                        : client                      ? client->ImGroupId()
                                                      : std::string();
    WriteLiveProfile(push);
    WriteLog("CFrameWindow::OnStartNetPlayer(OK)\r\n");
    if (client)
        dmsServer.SetUser(client->User());
    // The chat login runs on the chat client's own worker, so a broker that is slow, down
    // or refusing never holds up the window or the stream; its outcome comes back as
    // MessagingState.
    dmsServer.StartLoginDMS(dmsServer.PubKeySetting(), dmsServer.SubKeySetting(), group,
                            client ? client->UserId() : std::string());
}

// Gets the message's two parameters whole: the event and, for Unavailable, the reason. An unlisted
// event returns before AddChatLine, so no empty notice is shown.
void CFrameWindow::OnMessagingState(uintptr_t event, intptr_t reason) {
    ChatNotice notice;
    switch (ChatLinkEvent(event)) {
    case ChatLinkEvent::Joined:
        notice = ChatJoinedNotice();
        // The keys are credentials of the messaging service: the log names them, not their
        // values.
        WriteLog("CDMSIMServer::LoginDMS(%s,%s,%s) OK\r\n", "pubkey", "subkey", "group");
        break;
    case ChatLinkEvent::Unavailable:
        // Only Refused is told apart; the other reasons share one notice.
        notice =
            ChatUnavailableNotice(ChatUnavailableReason(reason) == ChatUnavailableReason::Refused);
        WriteLog("CDMSIMServer::LoginDMS(%s,%s,%s) Error\r\n", "pubkey", "subkey", "group");
        break;
    case ChatLinkEvent::Restored:
        notice = ChatRestoredNotice();
        WriteLog("CDMSIMServer::Reconnect OK\r\n");
        break;
    default:
        return;
    }
    AddChatLine(Q(notice.title), Q(notice.body), notice.titleColor, notice.bodyColor);
}

void CFrameWindow::OnMessagingLost() {
    // Chat belongs to the live: after it, a lost connection is simply closed.
    if (mode != kModeNetworkLive) {
        dmsServer.LogoutDMS();
        return;
    }
    ChatNotice notice = ChatLostNotice();
    AddChatLine(Q(notice.title), Q(notice.body), notice.titleColor, notice.bodyColor);
    WriteLog("CDMSIMServer: the chat connection was lost; reconnecting\r\n");
    // The lost notice is already in the panel by now; a Restored event later adds its own line
    // through OnMessagingState.
    dmsServer.Reconnect();
}

bool CFrameWindow::WriteLiveProfile(const std::string& rtmpPush) {
    // Splits at the last slash, which stays with the URL: "server/live/room1" gives "server/live/"
    // and "room1". An address without a slash, the empty one included, returns false and leaves
    // the profile untouched.
    size_t slash = rtmpPush.find_last_of('/');
    if (slash == std::string::npos)
        return false;
    ConfigFile& profile = AppConfig();
    profile.SetString("Publish", "URL", rtmpPush.substr(0, slash + 1));
    profile.SetString("Publish", "PlayPath", rtmpPush.substr(slash + 1));
    // Both values are written here as 0 and in WriteRecordingProfile as 1, so neither kind of
    // session inherits them from the other.
    profile.SetInt("Publish", "Mode", 0);
    profile.SetInt("Publish", "SaveToFile", 0);
    return true;
}

void CFrameWindow::WriteRecordingProfile() {
    ConfigFile& profile = AppConfig();
    profile.SetInt("Publish", "Mode", 1);
    profile.SetInt("Publish", "SaveToFile", 1);
}

//------------------------------------------------------------------------------------------
// Login, settings, volumes, sources

void CFrameWindow::OnLogin() {
    if (!Seams().showLogin) {
        ShowNotAvailable(QStringLiteral("登录"));
        return;
    }
    CClientContext* client = GetClientContext();
    // A login in force is ended first: chat closed, session stopped, flag cleared. The stop goes
    // through the button's click, which also brings the preview back.
    if (client && client->LoggedIn() == 1) {
        dmsServer.LogoutDMS();
        SendNotify(FindControl(QStringLiteral("stopplay")), QString::fromLatin1(notify::kClick));
        client->SetLoggedIn(0);
    }
    // The window is hidden around the login call, and the labels are refreshed afterwards whatever
    // came of it.
    hide();
    Seams().showLogin(*this);
    show();
    UpdateUserLabels();
}

void CFrameWindow::OnSettings() {
    DebugPrint("system setting window show...\r\n");
    if (!Seams().showSettings) {
        ShowNotAvailable(QStringLiteral("系统设置"));
        return;
    }
    // A result of 2 goes on to the login, which first ends the present one.
    if (Seams().showSettings(*this) == 2)
        OnLogin();
}

void CFrameWindow::OnVolumeButton(QWidget* button, int whichVolume) {
    // The popup's position is given in window coordinates, 5 to the right of and 5 above the
    // button's top left corner.
    QPoint topLeft = button->mapTo(this, QPoint(0, 0));
    CPopupWidget::Show(QStringLiteral("silder.xml"), this, this, topLeft.x() + 5, topLeft.y() - 5,
                       whichVolume, button);
}

String CFrameWindow::NextSourceName(int kind, size_t itemCount,
                                    const std::function<bool(const String&)>& taken) {
    // Counting starts one past the number of items: with three sources the first try ends in 4,
    // and if that name is taken, 5 follows. The loop ends only when taken returns false. Clamping
    // keeps an odd kind inside the table.
    const char* label = kSourceKinds[std::clamp(kind, 0, 3)].label;
    String labelAnsi = Utf8ToAnsi(label);
    size_t n = itemCount + 1;
    for (;;) {
        String name = labelAnsi + " " + std::to_string(n);
        if (!taken(name))
            return name;
        ++n;
    }
}

void CFrameWindow::OnAddSource(int kind) {
    if (!engine || kind < 0 || kind > 3)
        return;
    // With no tab selected, a negative index is read as the first page.
    int page = std::max(0, GetCurSel(FindControl(QStringLiteral("screen_tab"))));
    List<SceneSourceEntry> sources;
    engine->GetSceneSources(sceneNames[page], sources);
    String name = NextSourceName(kind, sources.size(),
                                 [this](const String& n) { return engine->SourceExists(n); });
    // The element is made before the dialog, which receives it. Both ways out without a finished
    // source, no dialog or a result other than 1, therefore have to remove it again.
    XElement* element = engine->AddSourceElement(kSourceKinds[kind].className, name);
    if (!element)
        return;
    if (!Seams().addSourceDialog) {
        engine->RemoveSourceElement(element);
        ShowNotAvailable(QStringLiteral("添加素材"));
        return;
    }
    if (Seams().addSourceDialog(*this, kind, element) != 1) {
        engine->RemoveSourceElement(element);
        return;
    }
    // Name and class are read back from the element, so the row shows what it holds after the
    // dialog.
    if (QWidget* row = BuildRow(element->GetName(), element->GetString("class", "unkown")))
        ListOfPage(page)->Add(row);
    // A running scene takes the source at once, with the scene mutex held for the change.
    // Otherwise only the element is kept for now.
    if (engine->IsRunning() && engine->GetScene()) {
        std::lock_guard lock(engine->SceneMutex());
        engine->ApplySourceElement(element);
    }
}

void CFrameWindow::ShowNotAvailable(const QString& function) {
    ::ShowMessageBox(this, NotAvailableYet(function), QStringLiteral("温馨提醒"), 0);
}

void CFrameWindow::UpdateUserLabels() {
    CClientContext* client = GetClientContext();
    // loggedIn includes the test for a client, and the calls on client below rely on that.
    bool loggedIn = client && client->LoggedIn() == 1;
    if (auto* nick = FindControl(QStringLiteral("niceid_lab")))
        SetText(nick,
                loggedIn ? Q(DecodeUnicodeEscapes(client->Nickname())) : QStringLiteral("未登录"));
    if (auto* load = FindControl(QStringLiteral("loadbtn")))
        SetText(load, loggedIn ? QStringLiteral("切换账号") : QStringLiteral("登录"));
    if (auto* head = FindControl<CHeadButtonUI>(QStringLiteral("headbtn")))
        head->SetImage(loggedIn ? Q(client->AvatarFile()) : head->DefaultImage());
}

void CFrameWindow::ApplySearch() {
    auto* edit = FindControl<QLineEdit>(QStringLiteral("editSearch"));
    // A missing or blank field gives an empty term, which shows all rows again. Both pages are
    // filtered, so the result holds after a change of tab. Rows are hidden, not removed, so their
    // indexes still match the engine's sources.
    QString term = edit ? edit->text().trimmed() : QString();
    for (CListUI* list : sceneLists) {
        if (!list)
            continue;
        for (int i = 0; i < list->GetCount(); ++i) {
            QWidget* row = list->GetItemAt(i);
            QString text = GetText(FindSubControl(row, QStringLiteral("itemtext")));
            row->setVisible(term.isEmpty() || text.contains(term, Qt::CaseInsensitive));
        }
    }
}

//------------------------------------------------------------------------------------------
// Chat

void CFrameWindow::AddChatLine(const QString& title, const QString& body, uint32_t titleColor,
                               uint32_t bodyColor) {
    if (!chatView)
        return;
    // Title, time and body are added one after another, and each is formatted before the next is
    // inserted, so that each keeps its own colour.
    CharFormat cf;
    // The mask names the fields that take effect. The underline bits are set while bUnderline is
    // false, so the title is a link without a line under it.
    cf.dwMask = CFM_COLOR | CFM_LINK | CFM_UNDERLINE | CFM_UNDERLINETYPE;
    cf.crTextColor = titleColor;
    cf.bLink = true;
    cf.bUnderline = false;
    chatView->SetSel(-1, -1);
    chatView->ReplaceSel(title);
    chatView->SetSelectionCharFormat(cf);

    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    chatView->SetSel(-1, -1);
    chatView->ReplaceSel(Q(ChatTimeStamp(local)));
    CharFormat stamp;
    stamp.dwMask = CFM_COLOR;
    stamp.crTextColor = kChatTimeColor;
    chatView->SetSelectionCharFormat(stamp);
    ParaFormat pf;
    pf.dwMask = PFM_STARTINDENT;
    // Set to zero explicitly, so the title does not take over the indent of an earlier body; the
    // same pf is used again below for the new one.
    pf.dxStartIndent = 0;
    chatView->SetParaFormat(pf);

    chatView->SetSel(-1, -1);
    chatView->ReplaceSel(body + QStringLiteral("\n"));
    CharFormat bodyFormat;
    bodyFormat.dwMask = CFM_COLOR;
    bodyFormat.crTextColor = bodyColor;
    chatView->SetSelectionCharFormat(bodyFormat);
    pf.dxStartIndent = kChatBodyIndentTwips;
    chatView->SetParaFormat(pf);
    chatView->EndDown();
}

void CFrameWindow::OnChatMessage(uint32_t /*id*/, DmsMessage* message) {
    if (!message)
        return;
    // A message that yields no notice adds nothing to the panel.
    if (std::optional<ChatNotice> notice = DmsChatNotice(*message))
        AddChatLine(Q(notice->title), Q(notice->body), notice->titleColor, notice->bodyColor);
}

void CFrameWindow::OnSendChat() {
    if (!chatInput)
        return;
    QString text = chatInput->toPlainText();
    if (text.isEmpty())
        return;
    // The group hands the host's own line back like every member's, and that shows it: a
    // line added here as well would stand in the panel twice.
    if (!dmsServer.SendChat(Ansi(text))) {
        // The host's text stays in the input, to be sent again once the chat is back.
        SetText(FindControl(QStringLiteral("sysmsg_lab")),
                QStringLiteral("Tidra提醒:聊天室未连接,消息没有发出"));
        return;
    }
    // Reached only when SendChat has taken the text.
    chatInput->clear();
}

//------------------------------------------------------------------------------------------
// Messages

intptr_t CFrameWindow::HandleMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam,
                                     bool& bHandled) {
    switch (uMsg) {
    case wm::kDestroy:
        // The timer stops before the engine goes, and engine and tray icon are freed while the
        // window object still exists. Messages that come later find a null engine.
        if (meterTimer)
            meterTimer->stop();
        dmsServer.LogoutDMS();
        engine.reset();
        trayIcon.reset();
        // The modal run of the window, which Close has ended, is the program's loop.
        return 0;
    case wm::kDisplayChange:
        ApplyDisplayLayout();
        return 0;
    case wm::kLButtonDblClk:
        DebugPrint("开始被双击\r\n");
        bHandled = false;
        return 0;
    default:
        return WindowImplBase::HandleMessage(uMsg, wParam, lParam, bHandled);
    }
}

intptr_t CFrameWindow::HandleCustomMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam,
                                           WindowMessagePayload* payload, bool& bHandled) {
    // Taken as handled unless the default branch says otherwise. page and index suit the scene
    // messages; MessagingState uses the two parameters uncut, and chat and scene requests read the
    // payload.
    bHandled = true;
    int page = int(wParam);
    int index = int(lParam);
    switch (WindowMessage(uMsg)) {
    case WindowMessage::OutputFailed:
        OnOutputFailed();
        return 0;
    case WindowMessage::LoginSucceeded:
        WriteLog("CFrameWindow::OnLoginNick(OK)\r\n");
        UpdateUserLabels();
        return 0;
    case WindowMessage::NetworkLiveStart:
        OnNetworkLiveStart();
        return 0;
    case WindowMessage::ItemSelected:
        OnItemSelected(page, index);
        return 0;
    case WindowMessage::SelectionCleared:
        OnSelectionCleared(page, index);
        return 0;
    case WindowMessage::QueryItemVisible:
        return OnQueryItemVisible(page, index);
    case WindowMessage::StatusUpdate:
        OnStatusUpdate();
        return 0;
    case WindowMessage::EditItem:
        OnEditItem(page, index);
        return 0;
    case WindowMessage::MessagingConnectionLost:
        OnMessagingLost();
        return 0;
    case WindowMessage::MessagingState:
        OnMessagingState(wParam, lParam);
        return 0;
    case WindowMessage::GiftNotice:
    case WindowMessage::BulletChat:
    case WindowMessage::ChatMessage:
    case WindowMessage::RedPacketNotice:
        OnChatMessage(uMsg, MessagePayloadValue<DmsMessage>(payload));
        return 0;
    case WindowMessage::SetSceneRequest:
        if (std::string* name = MessagePayloadValue<std::string>(payload); name && engine)
            engine->SetScene(*name);
        return 0;
    default:
        bHandled = false;
        return 0;
    }
}

void CFrameWindow::OnOutputFailed() {
    // The click has to come first: it leads through OnStopPlay to OnTestPlay, which clears the
    // failure flag, the network state and the status text. Set any earlier, the three values below
    // would be wiped again.
    SendNotify(FindControl(QStringLiteral("stopplay")), QString::fromLatin1(notify::kClick));
    bOutputFailed = true;
    SetNetworkState("failed");
    SetText(statusLabel, QStringLiteral("网络:连接失败"));
    ::ShowMessageBox(this, QStringLiteral("Tidra提醒: 网络帧异常,直播已经停止..."),
                     QStringLiteral("错误请求"), 0);
}

void CFrameWindow::OnItemSelected(int page, int index) {
    DebugPrint("当前选择场景ID:%d 元素ID:%d\r\n", page, index);
    if (CListUI* list = ListOfPage(page)) {
        // The list's signals are blocked until quiet leaves the scope, so a selection that came in
        // as a message does not set off the slots connected to them.
        QSignalBlocker quiet(list);
        list->SelectItem(index, false);
    }
}

void CFrameWindow::OnSelectionCleared(int page, int count) {
    DebugPrint("取消场景元素选择 当前场景ID:%d 场景源数量:%d \r\n", page, count);
    if (CListUI* list = ListOfPage(page))
        list->UnselectAll();
}

intptr_t CFrameWindow::OnQueryItemVisible(int page, int index) {
    DebugPrint("显示场景ID:%d 元素ID:%d\r\n", page, index);
    // An unknown page answers 1, a missing row or eye button 0; otherwise the eye button's state
    // decides.
    CListUI* list = ListOfPage(page);
    if (!list)
        return 1;
    QWidget* row = list->GetItemAt(index);
    QWidget* eye = row ? FindSubControl(row, QStringLiteral("eyesopt")) : nullptr;
    return eye && IsSelected(eye) ? 1 : 0;
}

void CFrameWindow::OnEditItem(int page, int index) {
    DebugPrint("配置场景ID:%d 元素ID:%d\r\n", page, index);
    CListUI* list = ListOfPage(page);
    QWidget* row = list ? list->GetItemAt(index) : nullptr;
    // Editing by message clicks the row's own button, so it takes the same way through OnRowClick
    // as the mouse.
    if (QWidget* edit = row ? FindSubControl(row, QStringLiteral("editbtn")) : nullptr)
        SendNotify(edit, QString::fromLatin1(notify::kClick));
}

//------------------------------------------------------------------------------------------
// Status bar, meters, sizes

QString CFrameWindow::TimeText(uint64_t elapsedMs) {
    // 3725000 ms is 3725 s and gives 01:02:05. Part seconds are cut off, and hours go on past 24.
    uint64_t t = elapsedMs / 1000;
    return QString::asprintf("%02u:%02u:%02u", unsigned(t / 3600), unsigned(t / 60 % 60),
                             unsigned(t % 60));
}

QString CFrameWindow::StatusText(int mode, uint64_t elapsedMs, uint32_t fps, uint32_t dropped,
                                 uint64_t bytesPerSec, uint32_t reconnectAttempt) {
    uint64_t t = elapsedMs / 1000;
    const char* label = mode == kModeNetworkLive ? "模式:网络直播" : "模式:本地录播";
    uint32_t kbits = (uint32_t(bytesPerSec) * 8u) >> 10;
    QString text =
        QString::asprintf("%s 时间:%02u:%02u:%02u FPS:%d 丢帧:%s 网络:%3.1fkb/s", label,
                          unsigned(t / 3600), unsigned(t / 60 % 60), unsigned(t % 60), int(fps),
                          std::to_string(dropped).c_str(), double(kbits) / 10.0);
    // Zero adds nothing; OnStatusUpdate passes zero for a recording, so only a live can show this.
    if (reconnectAttempt != 0)
        text += QString::asprintf(" reconnecting (attempt %u)", unsigned(reconnectAttempt));
    return text;
}

void CFrameWindow::OnStatusUpdate() {
    // In preview the status line is left alone, so the text that OnOutputFailed puts there is not
    // overwritten.
    if (!engine || !engine->IsRunning() ||
        (mode != kModeNetworkLive && mode != kModeLocalRecording))
        return;
    StreamStatistics s = engine->GetStreamStatistics();
    SetText(statusLabel,
            StatusText(mode, s.elapsedMs, s.framesPerSec, s.droppedFrames, s.bytesPerSec,
                       mode == kModeNetworkLive ? s.reconnectAttempt : 0));
    SetText(FindControl(QStringLiteral("timelab")), TimeText(s.elapsedMs));
    uint64_t now = OSGetTime();
    // Only a higher count is a new drop and renews the time; an unchanged one lets the three
    // seconds in NetworkState run out.
    if (mode == kModeNetworkLive && s.droppedFrames > lastDropped) {
        lastDropped = s.droppedFrames;
        lastDropTime = now;
    }
    SetNetworkState(NetworkState(mode, bOutputFailed, now, lastDropTime));
}

const char* CFrameWindow::NetworkState(int mode, bool outputFailed, uint64_t now,
                                       uint64_t lastDropTime) {
    // Failure is tested first and so shows in any mode. For a live whose last drop was at 10000,
    // the state is "strained" up to 12999 and "ok" from 13000; a lastDropTime of 0 means no drop
    // yet.
    if (outputFailed)
        return "failed";
    if (mode != kModeNetworkLive)
        return "idle";
    // Amber while frames were dropped in the last three seconds.
    return lastDropTime && now - lastDropTime < 3000 ? "strained" : "ok";
}

void CFrameWindow::SetNetworkState(const char* state) {
    // Each status update comes through here, so an unchanged state returns before the costly
    // restyling.
    if (!statusLabel || statusLabel->property("net").toString() == QLatin1String(state))
        return;
    statusLabel->setProperty("net", QString::fromLatin1(state));
    // Qt does not apply property rules of a style sheet again when the property changes; unpolish
    // and polish make it do so for the new value.
    statusLabel->style()->unpolish(statusLabel);
    statusLabel->style()->polish(statusLabel);
}

void CFrameWindow::TickMeters() {
    uint64_t now = OSGetTime();
    // The gap to the previous tick shows how long the UI thread was held up: with the 50 ms
    // interval, 400 means a delay of roughly 350.
    if (lastTick && engine && engine->IsRunning())
        longestTickGapMs = std::max(longestTickGapMs, double(now - lastTick));
    // Also kept up while idle, or the whole idle time would count as one gap once the engine runs.
    lastTick = now;
    if (!engine || !engine->IsRunning()) {
        // No value means that nothing is measured, unlike the floor, which PeakDb gives for
        // silence.
        if (desktopMeter)
            desktopMeter->SetLevel(std::nullopt);
        if (micMeter)
            micMeter->SetLevel(std::nullopt);
        return;
    }
    Zundra::AudioPeaks peaks = engine->TakeAudioPeaks();
    if (desktopMeter) {
        desktopMeter->SetLevel(peaks.bHaveDesktop ? PeakDb(peaks.desktop) : std::nullopt);
        // The status line is shared with other notices; the meter keeps saying why it is
        // empty.
        QString why = peaks.bHaveDesktop ? QString() : kNoSoundServerText;
        // Set only on a change, as this runs with each tick.
        if (desktopMeter->toolTip() != why)
            desktopMeter->setToolTip(why);
    }
    if (micMeter)
        micMeter->SetLevel(peaks.bHaveMic ? PeakDb(peaks.mic) : std::nullopt);
}

CFrameWindow::DisplayLayout CFrameWindow::LayoutForMonitorWidth(int width) {
    // The bounds are inclusive: 1280 takes the second layout, 1281 the third, and anything over
    // 1366 the last.
    if (width <= 1024)
        return {775, 470, 225, 193, 201, 200};
    if (width <= 1280)
        return {968, 600, 225, 193, 201, 240};
    if (width <= 1366)
        return {1058, 656, 246, 214, 222, 260};
    return {1224, 760, 291, 259, 267, 300};
}

void CFrameWindow::ApplyDisplayLayout(std::optional<int> monitorWidth) {
    // A width passed in overrides the screen's. Without a screen 1920 applies, which selects the
    // largest layout.
    int width = monitorWidth ? *monitorWidth : 1920;
    if (!monitorWidth)
        if (QScreen* s = screen())
            width = s->geometry().width();
    DisplayLayout l = LayoutForMonitorWidth(width);
    QWidget* playlist = FindControl(QStringLiteral("ctnPlaylist"));
    QWidget* search = FindControl(QStringLiteral("editSearch"));
    QWidget* searchButton = FindControl(QStringLiteral("btnSearch"));
    // The three are adjusted together or not at all, so a skin that lacks one keeps its own
    // arrangement.
    if (playlist && search && searchButton) {
        playlist->setFixedWidth(l.playlistWidth);
        search->setFixedWidth(l.searchWidth);
        searchButton->move(l.searchButtonX, searchButton->y());
    }
    if (QWidget* chat = FindControl(QStringLiteral("chatpanel")))
        chat->setFixedWidth(l.chatWidth);
    // The window has no thick frame: the host does not resize it, the display does.
    setFixedSize(l.windowWidth, l.windowHeight);
    // Centred after the size is set, because the position depends on it.
    CenterWindow();
}
