// TSingleInstance over QLockFile and QLocalServer/QLocalSocket.
#include "Singleinstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include "Application.h"
#include "Vcltext.h"

namespace {

constexpr char RaiseRequest[] = "raise\n";
constexpr int ConnectTimeoutMs = 1000;

} // namespace

TSingleInstance::TSingleInstance(const AnsiString &key, const AnsiString &folder) {
    Application->Initialize();
    QString dir = folder.empty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                                 : ToQString(folder);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    // The key names files: keep only plain letters and digits of it.
    QString safe;
    for (QChar ch : ToQString(key))
        if (ch.isLetterOrNumber() && ch.unicode() < 0x80)
            safe += ch;
    FBase = FromQString(dir + "/ivelda-" + (safe.isEmpty() ? QStringLiteral("app") : safe));
}

TSingleInstance::~TSingleInstance() {
    if (FServer)
        FServer->close();
    if (FLock)
        FLock->unlock();
}

bool TSingleInstance::Acquire(std::function<void()> onRaise) {
    auto lock = std::make_unique<QLockFile>(ToQString(LockPath()));
    lock->setStaleLockTime(0); // a lock is stale only when its process is gone
    if (!lock->tryLock(0))
        return false;
    FLock = std::move(lock);
    FOnRaise = std::move(onRaise);
    FServer = std::make_unique<QLocalServer>();
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a copy that died would block listening; we hold the lock, so it is stale.
    QLocalServer::removeServer(ToQString(SocketPath()));
    if (!FServer->listen(ToQString(SocketPath())))
        return true; // still the only copy; it just cannot be raised by a second one
    QObject::connect(FServer.get(), &QLocalServer::newConnection, FServer.get(), [this] {
        while (QLocalSocket *peer = FServer->nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            QObject::connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
                // Only the one fixed request is understood; anything else is ignored.
                if (peer->readAll().startsWith(QByteArray(RaiseRequest, sizeof(RaiseRequest) - 1)) &&
                    FOnRaise)
                    Application->RunUserEvent(FOnRaise);
                peer->disconnectFromServer();
            });
        }
    });
    return true;
}

bool TSingleInstance::AskRunningToRaise() const {
    QLocalSocket socket;
    socket.connectToServer(ToQString(SocketPath()));
    if (!socket.waitForConnected(ConnectTimeoutMs))
        return false;
    socket.write(RaiseRequest, sizeof(RaiseRequest) - 1);
    bool written = socket.waitForBytesWritten(ConnectTimeoutMs);
    socket.disconnectFromServer();
    return written;
}
