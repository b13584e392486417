// CLivesWnd: the modal live-room list ("popLivesWnd.xml"). Once shown it fetches the host's
// rooms from the platform, one row per room ("item.xml": title, description, live time and
// logo) with the first selected, and "savebtn" starts the live session of the selected room;
// the push address and chat group are then the API client's Live(). It closes with 1 after
// a live start and with 0 otherwise. With no room at all it offers to open the merchant
// back-office and closes.
//
// Both platform requests run on a worker (CAsyncMessage); rows are built on the window
// thread, a few at a time, so a long list keeps the window responsive.
//
// Threads: UI thread only.
#pragma once

#include <QString>
#include <chrono>
#include <vector>

#include "net/client_context.h"
#include "ui/async_message.h"
#include "ui/popup_wnd.h"

class CListUI;

class CLivesWnd : public CPopupWnd, public CAsyncMessage {
    Q_OBJECT

public:
    // Rows are built for at most this long per turn of the event loop (at least one).
    static constexpr std::chrono::milliseconds kTurnTime{8};
    static constexpr int kLabelChars = 259;

    // The one room list: made on first use with its owner (the main window); deleting it
    // clears the pointer.
    static CLivesWnd* Instance(QWidget* owner);
    static CLivesWnd* Current() { return instance; }

    explicit CLivesWnd(QWidget* owner = nullptr);
    ~CLivesWnd() override;

    QString GetWindowClassName() const override { return QStringLiteral("LivesWnd"); }
    QString GetSkinFile() override { return QStringLiteral("popLivesWnd.xml"); }
    void InitWindow() override;
    void Notify(TNotifyUI& msg) override;
    void OnClick(TNotifyUI& msg) override;
    QWidget* CreateControl(const QString& className, QWidget* parent) override;

    // The rooms shown (the platform's list with local image paths).
    const std::vector<UserLivesElement>& Rooms() const { return rooms; }
    // All rows are built (the list request has been answered and shown).
    bool Listed() const { return listed; }

private:
    void FetchRooms();
    void AddRows(size_t from);
    void AskForBackOffice();
    void OnStart();

    static CLivesWnd* instance;

    QWidget* owner = nullptr;
    CListUI* list = nullptr;
    std::vector<UserLivesElement> rooms;
    bool listed = false;
};

// The merchant back-office, where a host sets up rooms: Application.ini [System]
// "backofficeaddr", by default the platform's "/merchant" page.
QString MerchantBackOffice();
