#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nookery {

// The scene an external request names: "editor" opens "context_editor", "log" opens "log_view", "permissions"
// opens "permissions". Any other name opens nothing.
std::optional<QString> sceneForExternalEvent(const QString& name);

// An exclusive lock on a file (flock), held until the object is destroyed or the process ends. The first
// running instance holds it; it is taken before anything reads or writes the program's data.
class InstanceLock {
public:
    // The lock, or none when another process holds it or the file cannot be opened (`error` says which).
    static std::unique_ptr<InstanceLock> tryAcquire(const std::filesystem::path& file, std::string* error = nullptr);
    // The program's lock file: <Application Support>/Nookery.lock.
    static std::optional<std::filesystem::path> defaultFile();
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

// The running instance on the session bus: owns the name "com.nookery.Nookery" and serves the freedesktop
// Application interface at "/com/nookery/Nookery". A later start calls it and ends. (The bus call being served is
// known to the object an adaptor belongs to, hence the context.)
class ApplicationService : public QObject, public QDBusContext {
    Q_OBJECT
public:
    static constexpr const char* kBusName = "com.nookery.Nookery";
    static constexpr const char* kObjectPath = "/com/nookery/Nookery";
    static constexpr const char* kInterface = "org.freedesktop.Application";

    explicit ApplicationService(QDBusConnection connection, QObject* parent = nullptr);
    // Registers the object and takes the name. False (with `error`) when the bus refuses either.
    bool start(QString* error = nullptr);

    // The action that switches to a saved context; its one parameter is the context's id as text.
    static constexpr const char* kSwitchAction = "switch-context";
    // Answers one switch request: none when the switch was requested, else the message that says why not.
    using SwitchReply = std::function<void(std::optional<QString> failure)>;
    using SwitchHandler = std::function<void(const QString& contextID, SwitchReply reply)>;
    // Who performs switch requests; without one, every request fails.
    void setSwitchHandler(SwitchHandler handler) { switchHandler_ = std::move(handler); }

    // Called by the adaptor.
    void receiveActivate();
    void receiveAction(const QString& name);
    // Answers the bus call being served (an ActivateAction for the switch) once the handler has answered: an
    // empty reply, or a D-Bus error that carries the message. False when no bus call is being served.
    bool receiveSwitch(const QVariantList& parameter);

    // Asks the instance that owns the name to come forward (no action) or to run an action. Waits up to
    // `waitMilliseconds` for the name to appear, since the first instance may still be starting. True when the
    // call was answered.
    static bool handOver(QDBusConnection connection, const std::optional<QString>& action, int waitMilliseconds);

signals:
    // A later start asked for the program without naming a window.
    void activated();
    // A later start named a window scene ("context_editor", "log_view" or "permissions").
    void sceneRequested(const QString& sceneID);

private:
    QDBusConnection connection_;
    SwitchHandler switchHandler_;
};

// org.freedesktop.Application, exported for ApplicationService.
class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit ApplicationAdaptor(ApplicationService* service);

public slots:
    void Activate(const QVariantMap& platformData);
    void Open(const QStringList& uris, const QVariantMap& platformData);
    void ActivateAction(const QString& actionName, const QVariantList& parameter, const QVariantMap& platformData);

private:
    ApplicationService* service_;
};

}  // namespace nookery
