#pragma once

#include "foundation/PreferencesValues.h"
#include "foundation/PropertyList.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nookery {

// A user-defaults domain: a dictionary of settings kept in a binary property list.
//
// The file is read on first use and read again whenever it has changed on disk (another identity, size or
// modification time), so that an edit made by a person, a test or another instance is seen at the next read.
// Every change is written to disk at once, atomically, on top of the latest content of the file: nothing is
// lost when the program ends without warning, and two domains over the same file do not undo each other's
// changes. Settings change rarely and the files are small, so writing each change costs little.
//
// A file that exists but cannot be read is never overwritten: until something is set, the domain reads as
// empty; before the first write the file is renamed to "<name>.unreadable-<UTC time>" beside itself, and the
// log says so. If it cannot be renamed, nothing is written.
//
// Thread-safe: every domain of the process shares one lock, which also keeps the read-modify-write of two
// domains over the same file apart.
class UserDefaults final : public PreferencesValues {
public:
    // The program's own domain, stored at <configHome>/com.nookery.Nookery.plist. Its location is looked up
    // at each use, so it follows HOME and XDG_CONFIG_HOME; with neither set it is kept in memory only.
    static UserDefaults& standard();
    // The same domain as a shared pointer (it is never destroyed), for a Host to hand out.
    static std::shared_ptr<UserDefaults> standardShared();

    // The file of a named domain of the simulated host: <hostRoot>/Preferences/<suiteName>.plist (the Dock's
    // is "com.apple.dock"). None when there is no host root or the name is not a single path component.
    static std::optional<std::filesystem::path> suiteFile(std::string_view suiteName);
    // Opens that domain; null when suiteFile() gives nothing. Opening reads nothing yet.
    static std::unique_ptr<UserDefaults> suite(std::string_view suiteName);

    // A domain stored at `file`.
    UserDefaults(std::string suiteName, std::filesystem::path file);

    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::string& suiteName() const { return suiteName_; }
    // Where the domain is stored now; none for a domain kept in memory.
    std::optional<std::filesystem::path> file() const { return locate_(); }

    // ---- Reading ----
    // The stored value; none when the key is absent.
    std::optional<plist::Value> object(std::string_view key) const override;
    // The value read as a Boolean: a Boolean as it is; a number true when it is not zero; a text true when it
    // is "yes" or "true" in any letter case, or starts with an integer that is not zero ("1", " 2", "-1",
    // "12abc"). Anything else, and an absent key, is false.
    bool boolForKey(std::string_view key) const;
    // Whether the key holds a Boolean: a Boolean value, or a number that is exactly 0 or 1, which the platform
    // stores alike and takes for a Boolean. A text, any other number or another type is not one.
    bool isBoolean(std::string_view key) const;
    // A text as it is; a number as its decimal text (a Boolean as "1" or "0"; a real in its shortest form).
    // None for an absent key and for other types.
    std::optional<std::string> stringForKey(std::string_view key) const;
    // None for an absent key and for a value of another type.
    std::optional<plist::Array> arrayForKey(std::string_view key) const;
    std::optional<plist::Dictionary> dictionaryForKey(std::string_view key) const;
    std::optional<plist::Data> dataForKey(std::string_view key) const;
    // Numbers as their value (a Boolean as 1 or 0); a text by its leading number ("42", " 3.5abc"); anything
    // else, and an absent key, 0. integerForKey drops a fraction and keeps to the range of int64_t; a value
    // that is not a number (NaN) gives 0.
    int64_t integerForKey(std::string_view key) const;
    float floatForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;

    // ---- Writing: value first, then key, as on the platform. ----
    // Each returns whether the change reached the disk (always true for a domain kept in memory). When it did
    // not, the change stays in memory, is visible to readers of this domain and is written with the next
    // change or synchronize(); the failure is logged. A value the file format cannot hold (see
    // plist::writeBinary) is refused and changes nothing.
    bool set(plist::Value value, std::string_view key) override;
    bool setBool(bool value, std::string_view key) { return set(plist::Value(value), key); }
    bool setInteger(int64_t value, std::string_view key) { return set(plist::Value(value), key); }
    // Stored as a 32-bit float, which the binary form keeps in four bytes.
    bool setFloat(float value, std::string_view key) { return set(plist::Value(value), key); }
    bool setDouble(double value, std::string_view key) { return set(plist::Value(value), key); }
    bool setString(std::string value, std::string_view key) { return set(plist::Value(std::move(value)), key); }
    bool setArray(plist::Array value, std::string_view key) { return set(plist::Value(std::move(value)), key); }
    bool setData(plist::Data value, std::string_view key) { return set(plist::Value(std::move(value)), key); }
    bool removeObject(std::string_view key);

    // Writes changes that have not reached the disk yet, then takes in what changed on disk. Returns whether
    // everything set so far is on disk.
    bool synchronize() override;

    // Removes, from the folder this domain's file is in, the temporary files that writes cut short left there
    // (see fs::removeAtomicWriteLeftovers), each one logged. Runs under the lock every write of a domain
    // holds, so no write of this process is under way meanwhile. Nothing for a domain kept in memory.
    void removeWriteLeftovers();

private:
    using Locator = std::function<std::optional<std::filesystem::path>()>;
    UserDefaults(std::string suiteName, Locator locate);

    struct FileIdentity {
        bool exists = false;
        uint64_t device = 0, inode = 0, size = 0;
        int64_t mtimeSeconds = 0, mtimeNanoseconds = 0, ctimeSeconds = 0, ctimeNanoseconds = 0;
        bool operator==(const FileIdentity&) const = default;
    };

    static FileIdentity identityOf(const std::filesystem::path& file);
    // These run with the shared lock held.
    void refresh() const;
    bool persist();
    bool keepUnreadableFileBeside(const std::filesystem::path& file);
    std::optional<plist::Value> lookUp(std::string_view key) const;

    std::string suiteName_;
    Locator locate_;

    // Cached state, guarded by the shared lock.
    mutable std::optional<std::filesystem::path> location_;
    mutable bool loaded_ = false;
    mutable FileIdentity identity_;
    mutable plist::Dictionary values_;
    mutable bool unreadable_ = false;
    mutable bool dirty_ = false;  // a change is in memory that has not reached the disk
};

}  // namespace nookery
