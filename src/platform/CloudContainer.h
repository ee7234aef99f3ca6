#pragma once

#include "foundation/Date.h"
#include "foundation/Published.h"
#include "foundation/Result.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nookery {

class RunLoop;

// Where a file of the cloud container stands on this machine.
enum class CloudDownloadStatus {
    current,        // the newest version is here
    notDownloaded,  // known in the cloud, no copy here
    other,          // an older copy is here, or the state is not known
};

// One result item of a metadata query.
struct CloudMetadataItem {
    std::optional<std::filesystem::path> url;               // the item's location; none when it has no usable one
    std::optional<CloudDownloadStatus> downloadingStatus;   // none when the item reports no state
    std::optional<Date> contentChangeDate;                  // when the file's content last changed, if known

    friend bool operator==(const CloudMetadataItem&, const CloudMetadataItem&) = default;
};

// A condition on a file name: `like` a pattern, in which '*' stands for any run of characters and '?' for one
// character, letter case significant; or `equals` a text.
struct CloudFileNameCondition {
    enum class Kind { like, equals };
    Kind kind = Kind::equals;
    std::string text;

    bool matches(std::string_view fileName) const;
};

// A live query over the files of the container's Documents folder whose names meet any of its conditions. Only
// regular files are results: a symbolic link, a folder or a FIFO under such a name is never listed.
// It belongs to the main thread: it is made, started, read and stopped there, and it announces its results
// there, on the run loop it was made with. Its first full result is announced by `didFinishGathering`, every
// later change by `didUpdate`; neither is ever sent inside the call that starts the query.
class CloudMetadataQuery {
public:
    virtual ~CloudMetadataQuery() = default;

    // Starts gathering. False when the query cannot run.
    virtual bool start() = 0;
    // Ends the query; nothing is announced after it returns. Destroying a query stops it.
    virtual void stop() = 0;
    // While updates are disabled the results stay as they are and nothing is announced; a change made meanwhile
    // is announced after `enableUpdates`, on a later turn.
    virtual void disableUpdates() = 0;
    virtual void enableUpdates() = 0;
    // Started and its first full result not announced yet.
    virtual bool isGathering() const = 0;
    // The items as last announced, in the query's order.
    virtual std::vector<CloudMetadataItem> results() const = 0;

    virtual Signal<>& didFinishGathering() = 0;
    virtual Signal<>& didUpdate() = 0;
};

// The user's cloud document container (iCloud Drive on a Mac): whether an account is signed in, where the
// container lives, bringing a file here, writing a file whole, and watching the Documents folder. A file that
// is in the cloud but not yet on this machine does not exist at its path. Every operation is safe from any
// thread, except the queries, which belong to the main thread.
class CloudContainer {
public:
    virtual ~CloudContainer() = default;

    // Present exactly while an account is signed in; only its presence carries meaning.
    virtual std::optional<std::string> ubiquityIdentityToken() const = 0;
    // The default container's folder, or none when the platform reports no container.
    virtual std::optional<std::filesystem::path> containerURL() const = 0;
    // Asks for an item of the container to be brought to this machine; returns before the download ends.
    // False when the request is refused (no account, not an item of the container, nothing in the cloud).
    virtual bool startDownloadingUbiquitousItem(const std::filesystem::path& item) = 0;
    // The item's download state; none for an item the cloud does not know.
    virtual std::optional<CloudDownloadStatus> downloadingStatus(const std::filesystem::path& item) const = 0;

    // Writes a whole file of the container so that a reader sees the old content or the new one, never a
    // part. With `replace` false, anything already at the path (a dangling link included) makes the write
    // fail with EEXIST and is left as it was. With `replace` true, only a regular file is replaced: a symbolic
    // link at the path (ELOOP) or a folder, FIFO or other special entry (EINVAL) makes the write fail and is
    // left as it was, so a write never goes through a link nor puts a file in its place. The folder must exist.
    virtual Result<void> writeItem(const std::filesystem::path& item, std::string_view bytes, bool replace) = 0;

    // A query over the Documents folder of the default container for the files whose names meet any of the
    // conditions, announcing on `main`. Call on the main thread.
    virtual std::unique_ptr<CloudMetadataQuery> makeDocumentsQuery(std::vector<CloudFileNameCondition> anyOf,
                                                                   RunLoop& main) = 0;

    // Sent when the signed-in account changes (signing in, signing out, another account), on the thread where
    // the change is noticed.
    Signal<> ubiquityIdentityDidChange;
};

}  // namespace nookery
