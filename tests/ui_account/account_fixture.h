// What the account windows' tests share: a program folder of the test's own (its
// Application.ini, the user's secret key beside it), the process-wide API client, and the
// platform: the simulator with its demo accounts, or a scripted HTTP server.
#pragma once

#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "net/client_context.h"
#include "net_test_support.h"
#include "raw_http_server.h"
#include "ui/window_impl_base.h"

inline const std::string kSimData = std::string(TIDRA_DATA_DIR) + "/platform-sim";
inline const std::string kDemoMobile = "13800000001";
inline const std::string kDemoPassword = "demo1234";
inline const std::string kDemoCode = "1234";

// Stands in for the main window as the dialogs' parent: keeps the custom messages posted
// to it.
class ParentWindow : public WindowImplBase {
public:
    QString GetWindowClassName() const override { return QStringLiteral("MainWnd"); }
    QString GetSkinFile() override { return QStringLiteral("messagebox.xml"); }
    intptr_t HandleCustomMessage(uint32_t uMsg, uintptr_t, intptr_t, WindowMessagePayload*,
                                 bool& bHandled) override {
        bHandled = true;
        received.push_back(uMsg);
        return 0;
    }
    std::vector<uint32_t> received;
};

// Takes the place of the desktop for the http and https links a window opens, and keeps
// them.
class OpenedLinks : public QObject {
    Q_OBJECT

public:
    OpenedLinks();
    ~OpenedLinks() override;
    const std::vector<QUrl>& Links() const { return links; }

public slots:
    void Open(const QUrl& url) { links.push_back(url); }

private:
    std::vector<QUrl> links;
};

class AccountTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The simulator with the demo data and these extra arguments; false (with a skip
    // message) when it did not start.
    bool StartSimulator(const std::vector<std::string>& arguments = {});
    // The scripted server as the platform (API and images).
    void UseRawServer();
    // The simulator with a data file of these accounts (its "accounts" array as JSON) and
    // the demo images.
    bool StartSimulatorWith(const std::string& accountsJson,
                            const std::vector<std::string>& arguments = {});

    std::unique_ptr<TempAppDir> home;
    std::unique_ptr<CClientContext> client;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<RawHttpServer> raw;
};

long long Milliseconds(std::chrono::steady_clock::duration d);

// Measures the longest gap between the ticks of a fast timer on the window thread while it
// lives: how long the window thread went without delivering events.
class EventGapMeter {
public:
    EventGapMeter();
    ~EventGapMeter();
    std::chrono::steady_clock::duration Longest() const { return longest; }
    int Ticks() const { return ticks; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    std::chrono::steady_clock::duration longest{};
    int ticks = 0;
};
