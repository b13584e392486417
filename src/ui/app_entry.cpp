#include "ui/app_entry.h"

#include <QApplication>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/settings.h"
#include "app/startup.h"
#include "base/diag_log.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text_convert.h"
#include "net/client_context.h"
#include "ui/display_check.h"
#include "ui/frame_window.h"
#include "ui/message_box.h"
#include "ui/single_instance.h"
#include "ui/style.h"
#include "ui/window_impl_base.h"

int RunTidra(int argc, char** argv) {
    std::string why;
    if (!DisplayReachable(why)) {
        std::fprintf(stderr, "tidra: %s\n", why.c_str());
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tidra"));
    QApplication::setQuitOnLastWindowClosed(false);

    // 1. One instance: a second start brings the first window forward and ends.
    SingleInstance instance(SingleInstance::NameFor(InitAppPath()));
    if (!instance.Acquire()) {
        if (instance.AnotherAnswered())
            return 0;
        std::fprintf(stderr, "tidra: the single-instance socket could not be made; "
                             "going on without it\n");
    }

    // The platform API client: made right after the base library, deleted last but the
    // log's last line.
    std::unique_ptr<CClientContext> client;
    auto createClient = [&client] {
        client = std::make_unique<CClientContext>();
        SetClientContext(client.get());
    };

    // A fatal error shows its message (on the UI thread) before the process ends.
    QThread* uiThread = QThread::currentThread();
    SetCrashHandler([uiThread](const std::string& message) {
        if (QThread::currentThread() == uiThread)
            ShowMessageBox(nullptr, QString::fromStdString(message), QStringLiteral("错误"), 0);
    });

    // The profile's save folder, when it is gone, is the host's question (OK is Yes).
    SetSavePathQuestion([](const std::string& caption, const std::string& text) {
        return ShowMessageBox(nullptr, QString::fromStdString(AnsiToUtf8(text)),
                              QString::fromStdString(AnsiToUtf8(caption)), 0) == 1;
    });
    // The look comes first, so that a fatal start-up message already has it.
    QString styleError;
    bool bStyled = ApplyProgramStyle(app, &styleError);
    // 2-14: base library, API client, desktop entry, folders, settings, profile, logs.
    if (!AppStartup(createClient)) {
        SetClientContext(nullptr);
        client.reset();
        WriteLog("Stop Running\r\n");
        return 0;
    }
    if (!bStyled)
        Log("%s", styleError.toUtf8().constData());

    // 18-19. The main window from "main.xml", run modally.
    int exitCode = 0;
    {
        auto main = std::make_unique<CFrameWindow>(QStringLiteral("main.xml"));
        instance.OnRaiseRequest([w = main.get()] { BringProgramForward(w); });
        if (!main->Create(nullptr, QStringLiteral("Tidra"), ws::kVisible, 0)) {
            std::fprintf(stderr, "tidra: %s\n", main->SkinError().toUtf8().constData());
            ShowMessageBox(nullptr, main->SkinError(), QStringLiteral("错误"), 0);
            exitCode = 3;
        } else if (main->InitFailed()) {
            exitCode = main->InitExitCode();
        } else {
            main->setWindowTitle(QStringLiteral("Tidra"));
            main->CenterWindow();
            main->ShowModal();
        }
        instance.OnRaiseRequest(nullptr);
    }

    // Shutdown: "LastAppVersion", the settings, the API client, "Stop Running"; the
    // single-instance socket goes with `instance` at the return.
    SetSavePathQuestion(nullptr);
    SetCrashHandler(nullptr);
    AppShutdown([&client] {
        SetClientContext(nullptr);
        client.reset();
    });
    return exitCode;
}
