#pragma once

#include "platform/PreferencesDomain.h"
#include "platform/ProcessPort.h"
#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"

#include <filesystem>
#include <mutex>
#include <optional>

namespace nookery {

// The simulated Dock. Its preferences are the domain file <host root>/Preferences/com.apple.dock.plist, which
// the program writes through the user-defaults suite "com.apple.dock". The Dock reads that file when it
// starts; "/usr/bin/killall Dock" ends it and it starts again at once, so each restart reloads the domain.
// Restarts are counted so that tests can see them.
class SimDock final : public PreferencesDomain {
public:
    explicit SimDock(std::filesystem::path hostRoot);

    // The domain file, as the user-defaults suite "com.apple.dock"; none while the domain is unavailable.
    std::unique_ptr<PreferencesValues> open() const override;
    // The same domain with the whole user-defaults interface, for tests that edit it as the program would.
    std::unique_ptr<UserDefaults> openDefaults() const;
    // While set, the domain cannot be located (as without a host root), so every opening gives none.
    void setDomainUnavailable(bool unavailable);

    // Answers "/usr/bin/killall" with the single argument "Dock" on the given router from now on. The router
    // keeps a reference to this Dock, which must outlive it.
    void installRoute(ProcessRouter& router);

    // How many times the Dock was restarted, and the preferences it read at its last start (none before the
    // first restart, and none when the file could not be read then).
    int restartCount() const;
    std::optional<plist::Dictionary> loadedPreferences() const;

    // While set, the restart command cannot be started (as when the executable is missing).
    void setRestartCommandMissing(bool missing);

    std::filesystem::path domainFile() const { return domainFile_; }
    // Writes the domain directly, as the Dock itself (or a person with a preferences editor) would.
    void writeDomain(const plist::Dictionary& preferences) const;
    // The domain as it is on disk now; none when missing or unreadable.
    std::optional<plist::Dictionary> readDomain() const;

private:
    ProcessOutcome restart();

    std::filesystem::path domainFile_;
    mutable std::mutex mutex_;
    int restarts_ = 0;
    bool commandMissing_ = false;
    bool domainUnavailable_ = false;
    std::optional<plist::Dictionary> loaded_;
};

}  // namespace nookery
