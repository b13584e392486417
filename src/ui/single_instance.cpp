#include "ui/single_instance.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>
#include <unistd.h>

namespace {
constexpr char kRaise[] = "raise\n";
constexpr int kAnswerWaitMs = 2000;
} // namespace

QString SingleInstance::NameFor(const std::string& programFolder) {
    QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(programFolder), QCryptographicHash::Sha1)
            .toHex()
            .left(12);
    return QStringLiteral("QXVMutex-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
}

SingleInstance::SingleInstance(QString n) : name(std::move(n)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::Acquire() {
    {
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(kAnswerWaitMs)) {
            probe.write(kRaise);
            probe.waitForBytesWritten(kAnswerWaitMs);
            // The first one closes the connection once it has read the request.
            probe.waitForDisconnected(kAnswerWaitMs);
            bAnotherAnswered = true;
            return false;
        }
    }
    // Nobody answered: a socket file left by a process that died is taken over.
    QLocalServer::removeServer(name);
    server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        server.reset();
        return false;
    }
    connect(server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
                if (peer->readAll().contains("raise") && raiseRequest)
                    raiseRequest();
                peer->disconnectFromServer();
            });
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        }
    });
    return true;
}

void BringProgramForward(QWidget* mainWindow) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && !modal->isVisible())
        modal = nullptr;
    // A main window hidden while another window stands in for it stays hidden; one hidden
    // with nothing in its place comes back.
    if (mainWindow && (mainWindow->isVisible() || !modal || modal == mainWindow)) {
        if (mainWindow->isMinimized() || !mainWindow->isVisible())
            mainWindow->showNormal();
        mainWindow->raise();
        mainWindow->activateWindow();
    }
    if (modal && modal != mainWindow) {
        if (modal->isMinimized())
            modal->showNormal();
        modal->raise();
        modal->activateWindow();
    }
}
