/*
 * Keeps one running instance per lock file and passes a later start's request to the instance that
 * already runs. claimInstance drives a start: it tries the file lock, then looks for an instance
 * that still holds a removed lock file, then claims the bus name. Where another instance of this
 * program turns up on the way, the request goes to it through ApplicationService::handOver. The
 * lock excludes other instances while the bus name only makes this one reachable, so a start can
 * run without the bus. In the running instance ApplicationAdaptor takes the D-Bus calls and
 * ApplicationService turns them into signals or a call of the switch handler.
 */
#include "app/SingleInstance.h"

#include "app/InstanceRequest.h"

#include "foundation/FileSystem.h"
#include "foundation/Paths.h"
#include "foundation/VisibleText.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace nookery {

// Maps the action names a caller may send to scene ids, by exact, case-sensitive match: "editor"
// gives "context_editor". An unknown name gives none, on which receiveAction does nothing.
std::optional<QString> sceneForExternalEvent(const QString& name) {
    if (name == QLatin1String("editor")) return QStringLiteral("context_editor");
    if (name == QLatin1String("log")) return QStringLiteral("log_view");
    if (name == QLatin1String("permissions")) return QStringLiteral("permissions");
    return std::nullopt;
}

// Returns the lock, or null with the reason in `refusal` when the caller passed one. The flag in
// the refusal is true only when the lock is taken; claimInstance and retake branch on it, since
// only then is there a holder to look for.
std::unique_ptr<InstanceLock> InstanceLock::tryAcquire(const std::filesystem::path& file, Refusal* refusal) {
    const auto refuse = [refusal](bool held, std::string message) -> std::unique_ptr<InstanceLock> {
        if (refusal) *refusal = Refusal{held, std::move(message)};
        return nullptr;
    };
    if (auto made = fs::createDirectories(file.parent_path()); !made)
        return refuse(false, "Couldn't create the folder of the lock file " + file.string() + ": " +
                                 made.error().message);
    // O_CLOEXEC keeps the descriptor out of programs this process executes; they would share the
    // open file and keep the lock alive after this process ended. O_NOFOLLOW makes a link at the
    // path fail with ELOOP.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, fs::kFileMode);
    if (fd < 0) {
        // errno is copied first, because building the message may overwrite it.
        const int code = errno;
        if (code == ELOOP)
            return refuse(false, "The lock file " + file.string() + " is a symbolic link; it is not followed");
        return refuse(false, "Couldn't open the lock file " + file.string() + ": " + std::strerror(code));
    }
    // LOCK_NB answers at once instead of waiting for the holder. The lock belongs to the open
    // file, so a second open of the same file conflicts even within one process; retake therefore
    // comes here only when the path no longer leads to the file it holds.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK) return refuse(true, "held by another instance");
        return refuse(false, "Couldn't lock " + file.string() + ": " + std::strerror(code));
    }
    // From here the object owns the descriptor, and its destructor unlocks and closes it.
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd, file));
}

namespace {

// The flock entries of the kernel's lock table: "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiting
// request reads "1: -> FLOCK ..." and is skipped.
struct InstanceLockEntry {
    long pid = 0;
    unsigned devMajor = 0, devMinor = 0;
    unsigned long long inode = 0;
};

// Reads a line of /proc/locks, or what follows "lock:" in an fdinfo file, as both have the same
// fields. In a waiting request the second word is "->", so the test for "FLOCK" drops it.
std::optional<InstanceLockEntry> instanceLockEntry(const std::string& line) {
    std::istringstream fields(line);
    std::string number, kind, advisory, access, device;
    InstanceLockEntry entry;
    if (!(fields >> number >> kind) || kind != "FLOCK") return std::nullopt;
    // A pid of zero or less names no process that could be looked up under /proc.
    if (!(fields >> advisory >> access >> entry.pid >> device) || entry.pid <= 0) return std::nullopt;
    // The device numbers are hexadecimal and the inode is decimal: "08:01:5678" gives major 8,
    // minor 1, inode 5678.
    if (std::sscanf(device.c_str(), "%x:%x:%llu", &entry.devMajor, &entry.devMinor, &entry.inode) != 3)
        return std::nullopt;
    return entry;
}

// A table that cannot be read gives an empty list, which the callers treat like a file with no
// known holder.
std::vector<InstanceLockEntry> instanceLockTable() {
    std::vector<InstanceLockEntry> entries;
    std::ifstream table("/proc/locks");
    for (std::string line; std::getline(table, line);)
        if (auto entry = instanceLockEntry(line)) entries.push_back(*entry);
    return entries;
}

// Device and inode together identify a file. st_dev is split into major and minor because the
// table prints the two separately.
bool instanceLockEntryIs(const InstanceLockEntry& entry, const struct stat& st) {
    return entry.devMajor == major(st.st_dev) && entry.devMinor == minor(st.st_dev) && entry.inode == st.st_ino;
}

// Leaves the pid out on purpose: the same lock can be held by a process other than the one the
// entry names.
bool sameInstanceLock(const InstanceLockEntry& a, const InstanceLockEntry& b) {
    return a.devMajor == b.devMajor && a.devMinor == b.devMinor && a.inode == b.inode;
}

// Whether the process holds the lock through one of its open files: each open file's "fdinfo" lists the locks
// held through it ("lock:\t1: FLOCK ..."), a process that has ended lists none.
bool processHoldsInstanceLock(long pid, const InstanceLockEntry& lock) {
    // With an error code, a folder that cannot be opened (the process has ended, or access is
    // denied) gives an empty range instead of an exception, and the answer is false.
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fdinfo", ec)) {
        std::ifstream info(fd.path());
        for (std::string line; std::getline(info, line);) {
            constexpr std::string_view kLockField = "lock:";
            if (line.compare(0, kLockField.size(), kLockField) != 0) continue;
            const auto entry = instanceLockEntry(line.substr(kLockField.size()));
            if (entry && sameInstanceLock(*entry, lock)) return true;
        }
    }
    return false;
}

// A live process that holds the lock. The lock table names the process that took it, but the lock belongs to the
// open file and lives on in every process that shares it (a child that inherited it, as `flock FILE COMMAND`
// leaves it): when the process that took it has ended, another holder is looked for among all processes.
std::optional<long> liveInstanceLockHolder(const InstanceLockEntry& lock) {
    // The process named by the table is tried first, which spares the walk through all of /proc in
    // the usual case.
    if (processHoldsInstanceLock(lock.pid, lock)) return lock.pid;
    std::error_code ec;
    for (const auto& process : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = process.path().filename().string();
        // /proc also holds names such as "self" and "meminfo". Only names made of digits go on to
        // std::stol, which would throw on the others.
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const long pid = std::stol(name);
        if (pid != lock.pid && processHoldsInstanceLock(pid, lock)) return pid;
    }
    return std::nullopt;
}

// Who a process is, for a message: "another instance (process N)", or the program's name when it is not this
// program.
std::string describeLockHolder(long pid, const std::function<bool(long)>& isThisProgram) {
    // The phrases for another program end in a comma because the caller continues the sentence:
    // "process 1234 (bash), which is not Nookery, holds ...".
    if (isThisProgram(pid)) return "another instance (process " + std::to_string(pid) + ")";
    std::ifstream commFile("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(commFile, name);
    if (name.empty()) return "process " + std::to_string(pid) + ", which is not Nookery,";
    return "process " + std::to_string(pid) + " (" + name + "), which is not Nookery,";
}

// What a later start asks of the running instance, as the sentences about its fate name it.
std::string handOverRequest(const std::optional<QString>& action) {
    // The names match those of sceneForExternalEvent; a scene added there without a sentence here
    // is quoted by its raw name.
    if (!action) return "the request to come forward";
    if (*action == QLatin1String("editor")) return "the request to open the context editor";
    if (*action == QLatin1String("log")) return "the request to open the Switching Log";
    if (*action == QLatin1String("permissions")) return "the request to open the Permissions window";
    return "the request \u201C" + visibleText(action->toStdString()) + "\u201D";
}

}  // namespace

// Finds the table entry with the file's device and inode, then a live process behind it. None
// means that no entry matched or that no process could be seen holding the lock, so a refused
// tryAcquire can still be followed by no answer here.
std::optional<long> InstanceLock::holder(const std::filesystem::path& file) {
    struct stat st {};
    // lstat judges the path itself, as O_NOFOLLOW does in tryAcquire: a link is not taken for the
    // lock file.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    for (const InstanceLockEntry& entry : instanceLockTable())
        if (instanceLockEntryIs(entry, st)) return liveInstanceLockHolder(entry);
    return std::nullopt;
}

// Looks for an instance of this program whose locked file once stood at this path. It takes lock
// entries on the same device with another inode, and searches the open files of the process each
// one names for the removed path.
std::optional<long> InstanceLock::holderOfRemovedFile(const std::filesystem::path& file,
                                                      const std::function<bool(long)>& isThisProgram) {
    struct stat current {};
    // The file now at the path supplies the device number to compare, so this has to run after
    // tryAcquire has created it, as claimInstance does.
    if (::lstat(file.c_str(), &current) != 0) return std::nullopt;
    // A removed file that is still open reads "<path> (deleted)" among its holder's open files.
    const std::string removed = file.string() + " (deleted)";
    for (const InstanceLockEntry& entry : instanceLockTable()) {
        // The entry of the current file is skipped because it can be this start's own fresh lock.
        // The program test comes last, so it runs only for entries on the right device.
        if (instanceLockEntryIs(entry, current) || entry.devMajor != major(current.st_dev) ||
            entry.devMinor != minor(current.st_dev) || !isThisProgram(entry.pid))
            continue;
        std::error_code ec;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(entry.pid) + "/fd", ec)) {
            std::error_code linkError;
            if (std::filesystem::read_symlink(fd.path(), linkError).string() != removed || linkError) continue;
            struct stat held {};
            // stat through the descriptor's link reaches the open file although its name is gone.
            // The inode has to match too, since the process may have open another removed file
            // that had the same path.
            if (::stat(fd.path().c_str(), &held) == 0 && instanceLockEntryIs(entry, held)) return entry.pid;
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> InstanceLock::defaultFile() {
    auto support = paths::applicationSupport();
    if (!support) return std::nullopt;
    return *support / "Nookery.lock";
}

// The shared cell is cleared first, so a keepOn callback that runs after the lock is gone finds
// null and does nothing.
InstanceLock::~InstanceLock() {
    *self_ = nullptr;
    // A negative descriptor was moved into another lock by retake, and nothing is left to release.
    // Otherwise the explicit unlock matters: closing alone would leave the lock in place while a
    // child process shares the open file.
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
}

// Compares the file at the path with the open one. Later starts lock whatever file is at the path,
// so a lock on a file that has left it no longer keeps them out. A missing path or a link there
// gives false.
bool InstanceLock::heldAtPath() const {
    struct stat atPath {}, held {};
    return ::lstat(file_.c_str(), &atPath) == 0 && ::fstat(fd_, &held) == 0 && atPath.st_dev == held.st_dev &&
           atPath.st_ino == held.st_ino;
}

// Returns none on success, also when there was nothing to do, and otherwise the reason. On failure
// the old descriptor stays open and locked; on success the new lock is taken before the old one is
// released.
std::optional<std::string> InstanceLock::retake() {
    if (heldAtPath()) return std::nullopt;
    Refusal refusal;
    auto fresh = tryAcquire(file_, &refusal);
    if (!fresh) {
        if (!refusal.heldByAnother) return refusal.message;
        const auto other = holder(file_);
        return "the lock file " + file_.string() + " was replaced, and " +
               (other ? "process " + std::to_string(*other) : std::string("another process")) + " holds it now";
    }
    // The fresh lock's descriptor becomes this one's; the old file, no longer at the path, is let go.
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    // Leaving -1 behind makes the destructor of `fresh` skip its release; otherwise it would drop
    // the lock just taken at the end of this function.
    fd_ = std::exchange(fresh->fd_, -1);
    return std::nullopt;
}

TimerHandle InstanceLock::keepOn(RunLoop& loop, double interval, std::function<void(const std::string&)> report) {
    // The callback captures the shared cell, not `this`, so it may outlive the lock. It stays
    // silent while the file is in place; a failed retake is reported and tried again at the next
    // call.
    return loop.scheduleRepeating(interval, interval / 10, [self = self_, report = std::move(report)] {
        InstanceLock* lock = *self;
        if (!lock || lock->heldAtPath()) return;
        if (auto failure = lock->retake()) report("Couldn't keep the single-instance lock: " + *failure);
        else report("The lock file " + lock->file_.string() + " was removed or replaced; it is held again");
    });
}

ApplicationService::ApplicationService(QDBusConnection connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection)) {
    // The adaptor is a child of this object, so Qt deletes it along with the service, and
    // registerObject exports it by default.
    new ApplicationAdaptor(this);
}

bool ApplicationService::start(QString* error) {
    if (!connection_.isConnected()) {
        if (error) *error = QStringLiteral("no session bus");
        return false;
    }
    // The object is registered before the name, so a caller that sees the name finds the object
    // behind it.
    if (!connection_.registerObject(QString::fromLatin1(kObjectPath), this)) {
        if (error) *error = connection_.lastError().message();
        return false;
    }
    // This also fails when another process owns the name. The object is then withdrawn, so a
    // failed start leaves nothing registered.
    if (!connection_.registerService(QString::fromLatin1(kBusName))) {
        if (error) *error = connection_.lastError().message();
        connection_.unregisterObject(QString::fromLatin1(kObjectPath));
        return false;
    }
    return true;
}

void ApplicationService::receiveActivate() { emit activated(); }

// Returns false only when there is no D-Bus call to answer; true means the call has been answered
// or its reply handed to the switch handler.
bool ApplicationService::receiveSwitch(const QVariantList& parameter) {
    if (!calledFromDBus()) return false;
    // Qt now sends no reply of its own, so every path below has to answer through `reply` or pass
    // it on. The message is copied because it can be asked for only during the call.
    setDelayedReply(true);
    const QDBusMessage call = message();
    QDBusConnection connection = connection_;
    // The answer may come from another thread and after this object is gone: it holds only the connection.
    SwitchReply reply = [connection, call](SwitchAnswer answer) mutable {
        // Success sends the text as the return value. A cancelled switch has an error name of its
        // own, so the caller can tell it from a failure.
        switch (answer.outcome) {
        case SwitchAnswer::Outcome::switched: connection.send(call.createReply(QVariantList{answer.text})); break;
        case SwitchAnswer::Outcome::cancelled:
            connection.send(call.createErrorReply(QString::fromLatin1(kCancelledError), answer.text));
            break;
        case SwitchAnswer::Outcome::failed:
            connection.send(call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), answer.text));
            break;
        }
    };
    // Anything but exactly one item becomes an invalid value, which fails the string test below
    // and gets an error reply.
    QVariant value = parameter.size() == 1 ? parameter.front() : QVariant();
    // An item of a D-Bus list of variants can arrive wrapped in a QDBusVariant; one layer is taken
    // off before the type is tested.
    if (value.metaType() == QMetaType::fromType<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    if (value.metaType() != QMetaType::fromType<QString>()) {
        reply({SwitchAnswer::Outcome::failed, QStringLiteral("The switch action takes one context id.")});
        return true;
    }
    // Before a handler is set the call is refused at once, so the caller does not wait for a reply
    // that nobody would send.
    if (!switchHandler_) {
        reply({SwitchAnswer::Outcome::failed, QStringLiteral("Nookery isn't ready to switch yet.")});
        return true;
    }
    switchHandler_(value.toString(), std::move(reply));
    return true;
}

void ApplicationService::receiveAction(const QString& name) {
    // Only the three scene names are accepted; anything else a caller sends is ignored.
    if (auto scene = sceneForExternalEvent(name)) emit sceneRequested(*scene);
}

// Gives the process id of the bus name's owner; none without a bus, without an owner or when the
// bus does not answer.
std::optional<long> ApplicationService::nameOwner(QDBusConnection connection) {
    if (!connection.isConnected() || !connection.interface()) return std::nullopt;
    const QDBusReply<uint> pid = connection.interface()->servicePid(QString::fromLatin1(kBusName));
    if (!pid.isValid() || pid.value() == 0) return std::nullopt;
    return long(pid.value());
}

// Waits for the bus name, checks its owner if one is expected, sends the request and sorts the
// result into handed over, unanswered or failed. The message is empty only when it was handed
// over.
ApplicationService::HandOver ApplicationService::handOver(QDBusConnection connection,
                                                          const std::optional<QString>& action, int waitMilliseconds,
                                                          RunLoop& clock, std::optional<long> expectedOwner) {
    const auto fail = [](const QString& text) { return HandOver{false, false, text.toStdString()}; };
    if (!connection.isConnected() || !connection.interface()) return fail(QStringLiteral("no session bus"));
    const QString name = QString::fromLatin1(kBusName);
    // A running instance takes its lock before it registers the name, so a start in between finds
    // the lock held and no name yet. The name is asked for before the deadline is tested, so a
    // wait of 0 still checks once; 200 ms gives about five checks. The thread sleeps meanwhile.
    QDeadlineTimer deadline(waitMilliseconds);
    while (!connection.interface()->isServiceRegistered(name).value()) {
        if (deadline.hasExpired()) return fail(QStringLiteral("nobody owns %1 on the session bus").arg(name));
        QThread::msleep(50);
    }
    // Keeps the request from a program that merely owns the name while another process holds the
    // lock. An owner that cannot be told also counts as a mismatch.
    if (expectedOwner) {
        const auto owner = nameOwner(connection);
        if (owner != expectedOwner)
            return fail(QStringLiteral("%1 on the session bus is owned by %2, not by the running instance "
                                       "(process %3)")
                            .arg(name, owner ? QStringLiteral("process %1").arg(*owner) : QStringLiteral("an unknown process"))
                            .arg(*expectedOwner));
    }
    // This is the owner's unique connection name, of the form ":1.42". Unlike the well-known name,
    // it does not pass to another process.
    const QString instance = connection.interface()->serviceOwner(name).value();
    QDBusMessage call;
    if (action) {
        call = QDBusMessage::createMethodCall(name, QString::fromLatin1(kObjectPath), QString::fromLatin1(kInterface),
                                              QStringLiteral("ActivateAction"));
        // The empty list and map have to be sent, because D-Bus matches a call by the types of its
        // arguments and ActivateAction takes three.
        call << *action << QVariantList{} << QVariantMap{};
    } else {
        call = QDBusMessage::createMethodCall(name, QString::fromLatin1(kObjectPath), QString::fromLatin1(kInterface),
                                              QStringLiteral("Activate"));
        call << QVariantMap{};
    }
    const InstanceRequestResult result = requestFromInstance(connection, call, instance, clock, kInstanceAnswerSeconds);
    HandOver handed;
    // Only an answer counts as handed over. A request left unanswered is marked apart, as the
    // instance may still act on it.
    handed.handedOver = result.fate == InstanceRequestResult::Fate::answered;
    handed.unanswered = instanceRequestStatus(result) == kUnansweredStatus;
    if (!handed.handedOver) handed.message = describeInstanceRequest(result, handOverRequest(action));
    return handed;
}

// Compares the program files behind /proc/self/exe and the other process's link. The same file
// name is enough, so a copy in another folder counts: /opt/x/nookery matches /usr/bin/nookery. A
// link that cannot be read gives false.
bool ApplicationService::runsThisProgram(long pid) {
    // A program file replaced while it runs reads "<path> (deleted)".
    const auto programFile = [](const std::string& process) -> std::optional<std::filesystem::path> {
        std::error_code ec;
        std::string target = std::filesystem::read_symlink("/proc/" + process + "/exe", ec).string();
        if (ec || target.empty()) return std::nullopt;
        constexpr std::string_view kDeleted = " (deleted)";
        // "/usr/bin/nookery (deleted)" loses its last ten characters and compares like the file
        // that replaced it. The size test makes sure that some path remains after the cut.
        if (target.size() > kDeleted.size() && target.compare(target.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
            target.resize(target.size() - kDeleted.size());
        return std::filesystem::path(target);
    };
    const auto self = programFile("self");
    const auto other = programFile(std::to_string(pid));
    return self && other && (*self == *other || self->filename() == other->filename());
}

// Decides what this start does. With the outcome `run` the lock is held, and a message is only a
// warning that the bus could not be used, in which case `service` is null. Branches that set
// nothing but a message leave the outcome at its initial value.
InstanceClaim claimInstance(const std::filesystem::path& lockFile, QDBusConnection bus,
                            const std::optional<QString>& action, int waitMilliseconds, RunLoop& clock,
                            const std::function<bool(long)>& isThisProgram) {
    InstanceClaim claim;
    // Hands the request to `instance`, the process that owns the bus name; the message says why not.
    const auto handTo = [&](long instance, const std::string& situation) {
        const auto handed = ApplicationService::handOver(bus, action, waitMilliseconds, clock, instance);
        if (handed.handedOver) {
            claim.outcome = InstanceClaim::Outcome::handedOver;
        } else if (handed.unanswered) {
            // Said as the switch command says it: the instance, and that the request may still go ahead.
            claim.outcome = InstanceClaim::Outcome::unanswered;
            claim.message = handed.message;
        } else {
            claim.message = situation + ", and the request could not be handed to it: " + handed.message;
        }
        // `claim` is captured by reference and holds unique_ptrs, so it has to be moved out
        // explicitly. It is spent afterwards, which is why each use of handTo is itself a return.
        return std::move(claim);
    };
    InstanceLock::Refusal refusal;
    claim.lock = InstanceLock::tryAcquire(lockFile, &refusal);
    if (!claim.lock && !refusal.heldByAnother) {
        // The lock file cannot be used (a read-only or forbidden folder, a link): an instance that answers on the
        // bus still takes the request; otherwise the start ends at once with the real error.
        const auto owner = ApplicationService::nameOwner(bus);
        if (owner && isThisProgram(*owner))
            return handTo(*owner, refusal.message + "; " + describeLockHolder(*owner, isThisProgram) + " runs");
        claim.message = refusal.message;
        return claim;
    }
    if (!claim.lock) {
        const auto holder = InstanceLock::holder(lockFile);
        if (!holder) {
            claim.message = "another process holds " + lockFile.string() + ", and which one cannot be told";
            return claim;
        }
        const std::string who = describeLockHolder(*holder, isThisProgram);
        // A foreign holder, such as a command run under `flock`, cannot take the request, so it is
        // named in the message and not asked.
        if (!isThisProgram(*holder)) {
            claim.message = who + " holds " + lockFile.string() + "; Nookery cannot start while it holds it";
            return claim;
        }
        return handTo(*holder, who + " holds " + lockFile.string());
    }
    // A fresh lock is trusted only when no instance still holds the lock on a file that was at this path.
    if (const auto removed = InstanceLock::holderOfRemovedFile(lockFile, isThisProgram)) {
        // The fresh lock is released before the request is sent, so that the running instance can
        // take the file at the path again through retake.
        claim.lock.reset();
        return handTo(*removed, describeLockHolder(*removed, isThisProgram) + " runs although " + lockFile.string() +
                                    " was removed");
    }

    // The bus name is claimed only with the lock in hand; this order is what handOver's wait
    // allows for.
    claim.service = std::make_unique<ApplicationService>(bus);
    QString busError;
    if (claim.service->start(&busError)) {
        claim.outcome = InstanceClaim::Outcome::run;
        return claim;
    }
    claim.service.reset();
    const auto owner = ApplicationService::nameOwner(bus);
    if (owner && isThisProgram(*owner)) {
        // Another instance runs although the lock was free: its lock file was removed or replaced while it ran.
        claim.lock.reset();
        return handTo(*owner, describeLockHolder(*owner, isThisProgram) + " is running although " +
                                  lockFile.string() + " was not locked");
    }
    // A missing bus or a name owned by another program does not stop the start: the lock is held,
    // and only later starts lose their way to this instance.
    claim.outcome = InstanceClaim::Outcome::run;
    claim.message = owner ? "the session bus name " + std::string(ApplicationService::kBusName) +
                                " is owned by another program (process " + std::to_string(*owner) +
                                "), so later starts cannot reach this instance"
                          : "the session bus is unavailable (" + busError.toStdString() +
                                "), so later starts cannot reach this instance";
    return claim;
}

ApplicationAdaptor::ApplicationAdaptor(ApplicationService* service) : QDBusAbstractAdaptor(service), service_(service) {}

void ApplicationAdaptor::Activate(const QVariantMap&) { service_->receiveActivate(); }

// The list to open is not read: the call only brings the instance forward, as Activate does.
void ApplicationAdaptor::Open(const QStringList&, const QVariantMap&) { service_->receiveActivate(); }

void ApplicationAdaptor::ActivateAction(const QString& actionName, const QVariantList& parameter, const QVariantMap&) {
    // receiveSwitch is called only for the switch action. When it finds no D-Bus call to answer,
    // the name goes on to receiveAction like any other.
    if (actionName == QLatin1String(ApplicationService::kSwitchAction) && service_->receiveSwitch(parameter)) return;
    service_->receiveAction(actionName);
}

}  // namespace nookery
