/*
 * Stands in for the Dock with a preferences file and a restart counter. Edits reach the file
 * through user defaults or writeDomain(), and are taken up only when the routed kill command
 * reaches restart(), which reads the file and keeps the result. Until the next restart,
 * loadedPreferences() therefore gives the older values while readDomain() gives those on disk.
 */
#include "platform/sim/SimDock.h"

#include "platform/sim/SimProcessPort.h"
#include "foundation/UserDefaults.h"

#include "foundation/FileSystem.h"

#include <cerrno>

namespace nookery {

SimDock::SimDock(std::filesystem::path hostRoot)
    : domainFile_(std::move(hostRoot) / "Preferences" / "com.apple.dock.plist") {}

std::unique_ptr<PreferencesValues> SimDock::open() const { return openDefaults(); }

std::unique_ptr<UserDefaults> SimDock::openDefaults() const {
    {
        std::lock_guard lock(mutex_);
        if (domainUnavailable_) return nullptr;
    }
    return std::make_unique<UserDefaults>("com.apple.dock", domainFile_);
}

void SimDock::setDomainUnavailable(bool unavailable) {
    std::lock_guard lock(mutex_);
    domainUnavailable_ = unavailable;
}

void SimDock::installRoute(ProcessRouter& router) {
    router.add([this](const std::string& executable, const std::vector<std::string>& arguments)
                   -> std::optional<ProcessOutcome> {
        // Any other command, or a second argument, gives nullopt, so this route leaves it
        // unanswered.
        if (executable != "/usr/bin/killall" || arguments != std::vector<std::string>{"Dock"}) return std::nullopt;
        return restart();
    });
}

ProcessOutcome SimDock::restart() {
    {
        std::lock_guard lock(mutex_);
        // A command that cannot start leaves the count and the loaded preferences as they were.
        if (commandMissing_) return ProcessOutcome(simulatedSpawnError(ENOENT, "/usr/bin/killall"));
    }
    // The file is read before locking; the count and the preferences then change together under
    // one lock.
    auto preferences = readDomain();
    std::lock_guard lock(mutex_);
    ++restarts_;
    loaded_ = std::move(preferences);
    return ProcessOutcome(0);
}

int SimDock::restartCount() const {
    std::lock_guard lock(mutex_);
    return restarts_;
}

std::optional<plist::Dictionary> SimDock::loadedPreferences() const {
    std::lock_guard lock(mutex_);
    return loaded_;
}

void SimDock::setRestartCommandMissing(bool missing) {
    std::lock_guard lock(mutex_);
    commandMissing_ = missing;
}

std::optional<plist::Dictionary> SimDock::readDomain() const {
    auto bytes = fs::readFile(domainFile_);
    if (!bytes) return std::nullopt;
    auto value = plist::read(*bytes);
    // A plist whose root is an array, say, counts as unreadable.
    if (!value || !value->is<plist::Dictionary>()) return std::nullopt;
    return *value->getIf<plist::Dictionary>();
}

void SimDock::writeDomain(const plist::Dictionary& preferences) const {
    auto bytes = plist::writeBinary(plist::Value(preferences));
    if (!bytes) return;
    (void)fs::createDirectories(domainFile_.parent_path());
    (void)fs::writeFileAtomically(domainFile_, *bytes);
}

}  // namespace nookery
