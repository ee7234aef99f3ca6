#pragma once

#include "foundation/Executor.h"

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
// running instance holds it; it is taken before anything reads or writes the program's data. The lock belongs
// to the open file, so removing the path does not release it, but a new file made at the path can be locked
// afresh: the bus name's owner is therefore checked as well (ApplicationService).
class InstanceLock {
public:
    // Why the lock was not taken.
    struct Refusal {
        // Another process holds the lock; otherwise the file could not be used (see `message`).
        bool heldByAnother = false;
        std::string message;
    };
    // The lock, or none with the reason. Missing folders on the way are made private to the user (0700). A
    // symbolic link at the path is refused, never followed.
    static std::unique_ptr<InstanceLock> tryAcquire(const std::filesystem::path& file, Refusal* refusal = nullptr);
    // A live process that holds the lock on `file`: the one the kernel's lock table names as its taker, or, when
    // that one has ended, one that shares the open file the lock belongs to. None when no process holds it, or
    // when no live holder can be told (the table or the holder's open files cannot be read).
    static std::optional<long> holder(const std::filesystem::path& file);
    // A process running this program (as `isThisProgram` tells) that holds the lock on a file that was at `file`
    // and has since been removed, while `file` now names another file; none when there is no such process. A
    // start that took a fresh lock asks this before it trusts that lock: the instance whose file was removed
    // still runs.
    static std::optional<long> holderOfRemovedFile(const std::filesystem::path& file,
                                                   const std::function<bool(long)>& isThisProgram);
    // The program's lock file: <Application Support>/Nookery.lock.
    static std::optional<std::filesystem::path> defaultFile();
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Whether the file at the lock's path is still the one this lock holds (the same device and inode).
    bool heldAtPath() const;
    // When the file at the path is no longer the one held (removed, or replaced), takes the lock at the path
    // afresh and lets the old one go. None when the lock is held at the path (already, or again); else why not.
    std::optional<std::string> retake();
    // Checks every `interval` seconds on `loop` and retakes the lock whenever its file was removed or replaced,
    // so that a later start finds it held; `report` hears each retake and each failure. Until the handle is
    // cancelled or the lock destroyed.
    TimerHandle keepOn(RunLoop& loop, double interval, std::function<void(const std::string&)> report);

private:
    InstanceLock(int fd, std::filesystem::path file) : fd_(fd), file_(std::move(file)) {}
    int fd_;
    std::filesystem::path file_;
    // Cleared when the lock ends, so that a timer that outlives it does nothing.
    std::shared_ptr<InstanceLock*> self_ = std::make_shared<InstanceLock*>(this);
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
    // How one switch request ended, with the text that says it (a first line may tell of a switch that was
    // running when the request came). Switched: a reply carrying the text; cancelled in the heads-up: the
    // D-Bus error kCancelledError; failed: the error "org.freedesktop.DBus.Error.Failed"; each error's message
    // is the text.
    struct SwitchAnswer {
        enum class Outcome { switched, cancelled, failed };
        Outcome outcome = Outcome::failed;
        QString text;
    };
    static constexpr const char* kCancelledError = "com.nookery.Nookery.Error.Cancelled";
    using SwitchReply = std::function<void(SwitchAnswer answer)>;
    using SwitchHandler = std::function<void(const QString& contextID, SwitchReply reply)>;
    // Who performs switch requests; without one, every request fails.
    void setSwitchHandler(SwitchHandler handler) { switchHandler_ = std::move(handler); }

    // Called by the adaptor.
    void receiveActivate();
    void receiveAction(const QString& name);
    // Answers the bus call being served (an ActivateAction for the switch) once the handler has answered, as
    // SwitchAnswer says. False when no bus call is being served.
    bool receiveSwitch(const QVariantList& parameter);

    // How a request handed to the running instance fared.
    struct HandOver {
        bool handedOver = false;
        // The instance did not answer in time (see requestFromInstance); the request may still go ahead when it
        // does.
        bool unanswered = false;
        // For people: why the request was not handed over.
        std::string message;
    };
    // Asks the instance that owns the name to come forward (no action) or to run an action. Waits up to
    // `waitMilliseconds` for the name to appear, since the first instance may still be starting. With
    // `expectedOwner`, the request goes only to that process: a name owned by any other process is not called
    // (the message says who owns it). The instance has kInstanceAnswerSeconds on `clock` to answer.
    static HandOver handOver(QDBusConnection connection, const std::optional<QString>& action, int waitMilliseconds,
                             RunLoop& clock, std::optional<long> expectedOwner = std::nullopt);
    // The process that owns the name on this bus; none when nobody does or the bus does not say.
    static std::optional<long> nameOwner(QDBusConnection connection);
    // Whether the process runs this program: the same program file, or one of the same file name (another
    // build of it).
    static bool runsThisProgram(long pid);

signals:
    // A later start asked for the program without naming a window.
    void activated();
    // A later start named a window scene ("context_editor", "log_view" or "permissions").
    void sceneRequested(const QString& sceneID);

private:
    QDBusConnection connection_;
    SwitchHandler switchHandler_;
};

// What a start does about other instances, decided before anything reads or writes the program's data.
struct InstanceClaim {
    enum class Outcome {
        // This is the one instance: it holds the lock (and `service`, when the bus took the name).
        run,
        // Another instance runs and took the request; this start ends successfully.
        handedOver,
        // This start ends with an error.
        refused,
        // Another instance runs but did not answer in time; the request may still go ahead when it does.
        unanswered,
    };
    Outcome outcome = Outcome::refused;
    // For people: why the start ends, or (run) why later starts cannot reach this instance; empty otherwise.
    std::string message;
    std::unique_ptr<InstanceLock> lock;
    std::unique_ptr<ApplicationService> service;
};

// Takes the lock and the bus name, or hands `action` to the instance that holds them:
// - the lock cannot be used (a link, a read-only or forbidden folder): handed to the bus name's owner when it runs
//   this program, else refused at once with the real error;
// - another process holds the lock: when it runs this program, the request goes to the bus name's owner only when
//   that owner is the lock's holder (waiting up to `waitMilliseconds` for it to appear); otherwise refused, with
//   the holder named as it is;
// - the lock is ours, but an instance still holds the lock on a file that was removed from the path: the lock is
//   let go and the request goes to that instance; refused when it cannot be reached;
// - the lock is ours but the name's owner runs this program (another instance whose lock file was removed or
//   replaced): the request goes to it and this start ends; refused when it cannot be reached;
// - the lock is ours and the name is owned by another program, or the bus is unavailable: run, with a message
//   saying that later starts cannot reach this instance.
// A request the instance does not answer in time (as `clock` measures it) ends the start as unanswered.
// `isThisProgram` tells whether a process runs this program (runsThisProgram unless a test says otherwise).
InstanceClaim claimInstance(const std::filesystem::path& lockFile, QDBusConnection bus,
                            const std::optional<QString>& action, int waitMilliseconds, RunLoop& clock,
                            const std::function<bool(long)>& isThisProgram = ApplicationService::runsThisProgram);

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
