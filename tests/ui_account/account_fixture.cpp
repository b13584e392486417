/*
 * Prepares and clears the surroundings of an account window test. SetUp makes the folder and
 * registers the API client; a test then starts a simulator or the raw server, whose address goes
 * into the apiaddr setting. OpenedLinks catches the links that windows open, and EventGapMeter
 * times the window thread.
 */
#include "account_fixture.h"

#include <QDesktopServices>
#include <QTimer>
#include <cstdlib>

#include "base/paths.h"
#include "ui_test_app.h"

void AccountTest::SetUp() {
    ASSERT_NE(TestApp(), nullptr);
    home = std::make_unique<TempAppDir>();
    // The secret key of the remembered password lives with this test's folder.
    setenv("XDG_CONFIG_HOME", (home->Path() + "config").c_str(), 1);
    client = std::make_unique<CClientContext>();
    SetClientContext(client.get());
}

// The client is unregistered before it is destroyed, so the process-wide pointer does not dangle;
// the folder goes last because the simulator's data file may lie in it.
void AccountTest::TearDown() {
    SetClientContext(nullptr);
    client.reset();
    sim.reset();
    raw.reset();
    home.reset();
}

bool AccountTest::StartSimulator(const std::vector<std::string>& arguments) {
    std::vector<std::string> args{"--data", kSimData + "/demo.json", "--images",
                                  kSimData + "/images"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    sim = std::make_unique<SimProcess>(args);
    if (!sim->Started())
        return false;
    home->SetSetting("apiaddr", sim->Url());
    return true;
}

bool AccountTest::StartSimulatorWith(const std::string& accountsJson,
                                     const std::vector<std::string>& arguments) {
    const std::string data = home->Path() + "accounts.json";
    WriteFileBytes(data, R"({"accounts":)" + accountsJson + "}");
    std::vector<std::string> args{"--data", data, "--images", kSimData + "/images"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    sim = std::make_unique<SimProcess>(args);
    if (!sim->Started())
        return false;
    home->SetSetting("apiaddr", sim->Url());
    return true;
}

OpenedLinks::OpenedLinks() {
    // The slot is looked up by the name "Open" at run time, so renaming it breaks this without a
    // compile error.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "Open");
}

OpenedLinks::~OpenedLinks() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void AccountTest::UseRawServer() {
    raw = std::make_unique<RawHttpServer>();
    home->SetSetting("apiaddr", raw->Url());
}

long long Milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

struct EventGapMeter::Impl {
    QTimer timer;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
};

EventGapMeter::EventGapMeter() : impl(std::make_unique<Impl>()) {
    QObject::connect(&impl->timer, &QTimer::timeout, [this] {
        auto now = std::chrono::steady_clock::now();
        // A gap counts only once the tick that ends it arrives: a 300 ms block shows as about 300
        // ms at the next tick.
        longest = std::max(longest, now - impl->last);
        impl->last = now;
        ++ticks;
    });
    impl->timer.setTimerType(Qt::PreciseTimer);
    impl->timer.start(10);
}

EventGapMeter::~EventGapMeter() = default;
