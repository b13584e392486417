// One Tidra per user and program folder: the first start listens on a local socket named
// after "QXVMutex"; a second start connects, asks the first to bring its window forward
// and ends. The socket lives as long as the SingleInstance object.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;
class QWidget;

class SingleInstance : public QObject {
    Q_OBJECT

public:
    // "QXVMutex-<user id>-<hash of the program folder>": two users, or two program folders
    // (two installations, each test's own), do not meet.
    static QString NameFor(const std::string& programFolder);

    explicit SingleInstance(QString name);
    ~SingleInstance() override;

    // True when this process is the first: it now listens. False when another one answered
    // (it was asked to raise its window) or the socket could not be made.
    bool Acquire();
    // What to do when a later start asks (UI thread).
    void OnRaiseRequest(std::function<void()> raise) { raiseRequest = std::move(raise); }
    bool AnotherAnswered() const { return bAnotherAnswered; }

private:
    QString name;
    std::unique_ptr<QLocalServer> server;
    std::function<void()> raiseRequest;
    bool bAnotherAnswered = false;
};

// What a later start brings forward: the main window (unless it hides on purpose, as around
// the login window) and, above it, the modal window the host is answering.
void BringProgramForward(QWidget* mainWindow);
