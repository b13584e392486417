#include "ui/lives_wnd.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>

#include "app/application_file.h"
#include "base/diag_log.h"
#include "base/text_convert.h"
#include "net/platform_settings.h"
#include "ui/controls.h"
#include "ui/dialog_builder.h"
#include "ui/frame_window.h"
#include "ui/head_button.h"
#include "ui/list_ui.h"
#include "ui/message_box.h"

namespace {

bool Is(const QString& name, const char* wanted) {
    return name.compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0;
}

QString FromAnsi(const std::string& text) {
    return QString::fromStdString(AnsiToUtf8(text));
}

// A row label: "<prefix><value>" as its text and tool tip, cut to the label's length.
void SetRowLabel(QWidget* row, const char* name, const QString& prefix, const std::string& value) {
    QWidget* label = FindSubControl(row, QString::fromLatin1(name));
    if (!label)
        return;
    QString text = (prefix + FromAnsi(value)).left(CLivesWnd::kLabelChars);
    SetText(label, text);
    label->setToolTip(text);
}

// The main window shows the room list through its seam when a logged-in host starts a
// live; the dialog goes when it ends.
const SeamRegistration registerLiveRooms([](WindowSeams& seams) {
    seams.showLiveRooms = [](CFrameWindow& main, LiveRoomChoice& choice) {
        std::unique_ptr<CLivesWnd> lives(CLivesWnd::Instance(&main));
        if (!lives->Create(&main, QString(), 0))
            return -1;
        lives->CenterWindow();
        int code = lives->ShowModal();
        if (code == 1) {
            if (CClientContext* api = GetClientContext()) {
                choice.rtmpPush = api->RtmpPush();
                choice.imGroupId = api->ImGroupId();
            }
        }
        return code;
    };
});

} // namespace

QString MerchantBackOffice() {
    std::string address = ApplicationFile::ReadString("backofficeaddr");
    if (address.empty())
        address = PlatformApiAddress() + "/merchant";
    return FromAnsi(address);
}

CLivesWnd* CLivesWnd::instance = nullptr;

CLivesWnd* CLivesWnd::Instance(QWidget* owner) {
    if (!instance)
        instance = new CLivesWnd(owner);
    return instance;
}

CLivesWnd::CLivesWnd(QWidget* ownerWindow) : owner(ownerWindow) {
    if (!instance)
        instance = this;
}

CLivesWnd::~CLivesWnd() {
    if (instance == this)
        instance = nullptr;
}

QWidget* CLivesWnd::CreateControl(const QString& className, QWidget* parent) {
    if (className == QLatin1String("HeadButton"))
        return new CHeadButtonUI(parent);
    return CPopupWnd::CreateControl(className, parent);
}

void CLivesWnd::InitWindow() {
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
    list = FindControl<CListUI>(QStringLiteral("TreeView"));
    CPopupWnd::InitWindow();
}

void CLivesWnd::Notify(TNotifyUI& msg) {
    // The rooms are fetched once the dialog is up, so the host sees it while they come and
    // a close for an empty list ends its modal run.
    if (msg.sType == QLatin1String(notify::kWindowInit) && msg.pSender == this) {
        CPopupWnd::Notify(msg);
        FetchRooms();
        return;
    }
    CPopupWnd::Notify(msg);
}

void CLivesWnd::FetchRooms() {
    CClientContext* api = GetClientContext();
    QWidget* save = FindControl(QStringLiteral("savebtn"));
    if (save)
        save->setEnabled(false);
    SetText(FindControl(QStringLiteral("liveshint")), QStringLiteral("正在获取直播间列表…"));
    struct Result {
        bool ok = false;
        std::vector<UserLivesElement> rooms;
    };
    auto result = std::make_shared<Result>();
    CallEnd end = CallEnd::NotStarted;
    if (api) {
        end = RunCall([api, result] {
            WriteLog("CLivesWnd::GetLivesPlayerList\r\n");
            result->ok = api->GetNickServerLives(result->rooms);
        });
    }
    if (end == CallEnd::OwnerGone)
        return;
    rooms.clear();
    if (result->ok)
        rooms = std::move(result->rooms);
    if (rooms.empty()) {
        listed = true;
        AskForBackOffice();
        return;
    }
    SetText(FindControl(QStringLiteral("liveshint")), QStringLiteral("请选择要开播的直播间"));
    if (save)
        save->setEnabled(true);
    AddRows(0);
}

void CLivesWnd::AddRows(size_t from) {
    if (!list)
        return;
    // A row costs a skin load; on a loaded machine a fixed count per turn held the window
    // up for a visible moment, so a turn ends after its time rather than after a count.
    const auto turnEnd = std::chrono::steady_clock::now() + kTurnTime;
    size_t end = from;
    while (end < rooms.size() && (end == from || std::chrono::steady_clock::now() < turnEnd)) {
        const size_t i = end++;
        const UserLivesElement& room = rooms[i];
        CDialogBuilder builder;
        QWidget* row = builder.Create(QStringLiteral("item.xml"), *this);
        if (!row)
            continue;
        SetRowLabel(row, "trage_namelab", QStringLiteral("直播间:"), room.title);
        SetRowLabel(row, "trage_desclab", QStringLiteral("描述:"), room.desc);
        SetRowLabel(row, "trage_statuslab", QStringLiteral("状态:"), room.live_at);
        if (auto* logo = qobject_cast<CHeadButtonUI*>(
                FindSubControl(row, QStringLiteral("trage_headbtn")))) {
            // The logo is a picture: a click on it selects the row like one beside it.
            logo->setAttribute(Qt::WA_TransparentForMouseEvents);
            logo->SetDefaultImage(QString());
            logo->SetImage(FromAnsi(room.logo));
        }
        SetTag(row, intptr_t(i));
        list->Add(row);
    }
    if (from == 0 && list->GetCount() > 0)
        list->SelectItem(0);
    if (end < rooms.size()) {
        QTimer::singleShot(0, this, [this, end] { AddRows(end); });
        return;
    }
    listed = true;
}

void CLivesWnd::AskForBackOffice() {
    if (::ShowMessageBox(this, QStringLiteral("当前没有配置直播间 是否为您跳转到后台配置直播间"),
                         QStringLiteral("温馨提示")) == 1)
        QDesktopServices::openUrl(QUrl(MerchantBackOffice()));
    SendNotify(FindControl(QStringLiteral("closebtn")), QString::fromLatin1(notify::kClick));
}

void CLivesWnd::OnClick(TNotifyUI& msg) {
    QString name = msg.pSender ? msg.pSender->objectName() : QString();
    if (Is(name, "savebtn")) {
        OnStart();
    } else if (Is(name, "closebtn") || Is(name, "cancelbtn")) {
        Close(0);
    } else {
        CPopupWnd::OnClick(msg);
    }
}

void CLivesWnd::OnStart() {
    if (IsRunning())
        return;
    const int selected = list ? list->GetCurSel() : -1;
    QWidget* row = list && selected >= 0 ? list->GetItemAt(selected) : nullptr;
    const intptr_t index = row ? GetTag(row) : -1;
    CClientContext* api = GetClientContext();
    if (index < 0 || size_t(index) >= rooms.size() || !api) {
        Close(0);
        return;
    }
    QWidget* save = FindControl(QStringLiteral("savebtn"));
    if (save)
        save->setEnabled(false);
    const std::string roomId = rooms[size_t(index)].id;
    auto started = std::make_shared<bool>(false);
    const CallEnd end = RunCall([api, roomId, started] {
        *started = api->GetNickServerLivePlayer(roomId);
        if (*started)
            WriteLog("CClientContext->GetNickServerLivePlayer(OK)\r\n");
    });
    if (end == CallEnd::OwnerGone)
        return;
    Close(*started ? 1 : 0);
}
