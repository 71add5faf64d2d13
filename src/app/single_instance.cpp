#include "app/single_instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include "platform/xdg/private_folder.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace deskling {
namespace {

constexpr std::string_view activateWord = "activate";
constexpr std::string_view xdgActivationKey = "xdg-activation-token";
constexpr std::string_view startupIDKey = "desktop-startup-id";
constexpr const char* xdgActivationVariable = "XDG_ACTIVATION_TOKEN";
constexpr const char* startupIDVariable = "DESKTOP_STARTUP_ID";
constexpr const char* pairingMessage = "pairing\n";
// The longest activation message, with both tokens.
constexpr qint64 maximumMessageLength = 8 + 2 * (2 + 20 + SingleInstance::maximumTokenLength) + 1;
constexpr qint64 maximumPairingAnswerLength = 4096;
constexpr int messageWaitMilliseconds = 2000;

std::string refused(const std::filesystem::path& folder, const std::string& why) {
    return "Deskling Host cannot keep its lock in " + folder.string() + ": " + why;
}

bool usableRuntimeDirectory(const char* path) {
    if (path == nullptr || path[0] != '/') return false;
    struct stat info {};
    return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

// The pairing code is a secret: it goes only to a process of this same user, even if the
// folder's protection were ever lost.
bool peerIsThisUser(const QLocalSocket& socket) {
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    return ::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED,
                        &credentials, &length) == 0 &&
           credentials.uid == ::geteuid();
}

QByteArray pairingAnswer(const std::optional<SingleInstance::Pairing>& pairing) {
    if (!pairing) return "\n";
    return QByteArray("code ") + QByteArray::fromStdString(pairing->code) + "\nqr " +
           QByteArray::fromStdString(pairing->qrPayload) + "\n";
}

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void setOrRemove(const char* name, const std::string& value) {
    if (value.empty()) {
        ::unsetenv(name);
    } else {
        ::setenv(name, value.c_str(), 1);
    }
}

std::optional<SingleInstance::Pairing> parsePairingAnswer(const QByteArray& answer) {
    const auto lines = answer.split('\n');
    if (lines.size() < 2 || !lines[0].startsWith("code ") || !lines[1].startsWith("qr ")) {
        return std::nullopt;
    }
    SingleInstance::Pairing pairing{lines[0].mid(5).toStdString(), lines[1].mid(3).toStdString()};
    if (pairing.code.empty()) return std::nullopt;
    return pairing;
}

}  // namespace

std::variant<std::filesystem::path, std::string> instanceFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::filesystem::path folder =
        usableRuntimeDirectory(runtime)
            ? std::filesystem::path(runtime) / "deskling-host"
            : std::filesystem::path("/tmp") / ("deskling-host-" + std::to_string(::geteuid()));
    // The fallback's name is known to everyone: a link or folder planted there is refused.
    // Once checked it stays ours: in a sticky /tmp only its owner may rename or remove it.
    if (auto problem =
            platform::xdg::ensurePrivateFolder(folder, platform::xdg::FolderPlace::shared)) {
        return refused(folder, *problem + ".");
    }
    return folder;
}

SingleInstance::SingleInstance(std::filesystem::path folder)
    : folder_(std::move(folder)),
      lock_(QString::fromStdString((folder_ / "instance.lock").string())),
      handler_(std::make_shared<std::function<void()>>()),
      pairingProvider_(std::make_shared<PairingProvider>()) {
    // Only a lock whose process is gone is stale, however old it is.
    lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Claim SingleInstance::claim(std::string& error) {
    if (lock_.tryLock(0)) return Claim::claimed;
    switch (lock_.error()) {
        case QLockFile::LockFailedError:
            return Claim::alreadyRunning;
        case QLockFile::PermissionError:
            error = refused(folder_, "it cannot be written.");
            return Claim::failed;
        default:
            error = refused(folder_, "the lock file could not be made.");
            return Claim::failed;
    }
}

bool SingleInstance::listen(std::string& error) {
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = QString::fromStdString(socketPath().string());
    // Left behind by a host that did not end cleanly; the lock says none is running.
    QLocalServer::removeServer(path);
    if (!server_->listen(path)) {
        error = server_->errorString().toStdString();
        server_.reset();
        return false;
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(),
                     [this] { accept(); });
    return true;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        auto received = std::make_shared<QByteArray>();
        std::weak_ptr<std::function<void()>> handler = handler_;
        std::weak_ptr<PairingProvider> pairingProvider = pairingProvider_;
        QLocalServer* server = server_.get();
        QObject::connect(
            socket, &QLocalSocket::readyRead, socket,
            [socket, received, handler, pairingProvider, server, activations = activations_] {
                received->append(socket->read(maximumMessageLength - received->size()));
                if (!received->contains('\n') && received->size() < maximumMessageLength) return;
                if (*received == pairingMessage) {
                    std::optional<Pairing> pairing;
                    auto provide = pairingProvider.lock();
                    if (provide && *provide && peerIsThisUser(*socket)) pairing = (*provide)();
                    socket->write(pairingAnswer(pairing));
                    socket->disconnectFromServer();
                    return;
                }
                const auto activation = parseActivationMessage(
                    std::string_view(received->constData(), received->size()));
                socket->disconnectFromServer();
                if (auto run = handler.lock(); activation && run && *run) {
                    setOrRemove(xdgActivationVariable, activation->xdgActivationToken);
                    setOrRemove(startupIDVariable, activation->desktopStartupID);
                    // The window comes forward on a later turn of the loop, which takes the
                    // tokens; whatever is left is removed a little later.
                    const auto generation = ++*activations;
                    QTimer::singleShot(tokenLifetimeMilliseconds, server,
                                       [generation, activations] {
                                           if (*activations != generation) return;
                                           ::unsetenv(xdgActivationVariable);
                                           ::unsetenv(startupIDVariable);
                                       });
                    (*run)();
                }
            });
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that says nothing is not kept waiting on.
        QTimer::singleShot(messageWaitMilliseconds, socket, [socket] { socket->abort(); });
    }
}

void SingleInstance::setActivationHandler(std::function<void()> handler) {
    *handler_ = std::move(handler);
}

void SingleInstance::setPairingProvider(PairingProvider provider) {
    *pairingProvider_ = std::move(provider);
}

std::optional<SingleInstance::Pairing> SingleInstance::askRunningForPairing() const {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath().string()));
    if (!socket.waitForConnected(messageWaitMilliseconds)) return std::nullopt;
    socket.write(pairingMessage);
    if (!socket.waitForBytesWritten(messageWaitMilliseconds)) return std::nullopt;
    QByteArray answer;
    QElapsedTimer waited;
    waited.start();
    // The answer ends when the running host closes; every wait is bounded, also the total.
    while (answer.size() < maximumPairingAnswerLength &&
           waited.elapsed() < messageWaitMilliseconds) {
        if (socket.bytesAvailable() == 0 &&
            !socket.waitForReadyRead(static_cast<int>(messageWaitMilliseconds - waited.elapsed())))
            break;
        answer.append(socket.read(maximumPairingAnswerLength - answer.size()));
    }
    socket.abort();
    return parsePairingAnswer(answer);
}

bool SingleInstance::validToken(std::string_view token) {
    return !token.empty() && token.size() <= maximumTokenLength &&
           std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

SingleInstance::Activation SingleInstance::activationFromEnvironment() {
    Activation activation{variable(xdgActivationVariable), variable(startupIDVariable)};
    if (!validToken(activation.xdgActivationToken)) activation.xdgActivationToken.clear();
    if (!validToken(activation.desktopStartupID)) activation.desktopStartupID.clear();
    return activation;
}

std::string SingleInstance::activationMessage(const Activation& activation) {
    std::string message(activateWord);
    for (const auto& [key, token] : {std::pair{xdgActivationKey, &activation.xdgActivationToken},
                                     std::pair{startupIDKey, &activation.desktopStartupID}}) {
        if (validToken(*token)) message += " " + std::string(key) + "=" + *token;
    }
    return message + "\n";
}

std::optional<SingleInstance::Activation> SingleInstance::parseActivationMessage(
    std::string_view message) {
    if (!message.starts_with(activateWord) || !message.ends_with('\n')) return std::nullopt;
    message.remove_prefix(activateWord.size());
    message.remove_suffix(1);
    Activation activation;
    while (!message.empty()) {
        if (message.front() != ' ') return std::nullopt;
        message.remove_prefix(1);
        const auto end = std::min(message.find(' '), message.size());
        const std::string_view field = message.substr(0, end);
        message.remove_prefix(end);
        const auto equals = field.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string_view key = field.substr(0, equals);
        const std::string_view token = field.substr(equals + 1);
        std::string* slot = key == xdgActivationKey ? &activation.xdgActivationToken
                            : key == startupIDKey   ? &activation.desktopStartupID
                                                    : nullptr;
        if (slot == nullptr || !slot->empty() || !validToken(token)) return std::nullopt;
        *slot = token;
    }
    return activation;
}

bool SingleInstance::activateRunning(const Activation& activation) const {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath().string()));
    if (!socket.waitForConnected(messageWaitMilliseconds)) return false;
    socket.write(QByteArray::fromStdString(activationMessage(activation)));
    const bool sent = socket.waitForBytesWritten(messageWaitMilliseconds);
    socket.disconnectFromServer();
    return sent;
}

}  // namespace deskling
