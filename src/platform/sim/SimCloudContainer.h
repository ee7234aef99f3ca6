#pragma once

#include "platform/CloudContainer.h"
#include "foundation/Executor.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nookery {

// The simulated cloud container, kept in files under `<host root>/iCloud/` so that a test (or a person) can
// drive it:
//   account                 the identity token; the account is signed in while this file exists
//   container-unavailable   present: the platform reports no container
//   Container/              the container as this machine sees it (Documents/ inside)
//   CloudOnly/              files that are in the cloud but not yet on this machine, at their container paths
//   Outdated/               an empty file here marks this machine's copy at that path as an older version
//   download-requests       one container-relative path per line, in the order the downloads were asked for
//   write-error             present: every write into the container fails with its text
// A download request never completes on its own: completeDownloads() brings every requested file in.
//
// Queries over the Documents folder list the regular files of Container/Documents and CloudOnly/Documents
// (names that begin with a dot are left out; symbolic links are neither listed nor followed) with their download
// state and their modification time as the content change date. They announce only what they are told to:
// deliverGather() and deliverUpdate() post the announcement to the main run loop of each running query, which
// reads the folder when it runs. With automatic delivery on, a started query gathers on a later turn by itself
// and then looks for changes every two seconds: a file listed, changed or gone, and also a link or other entry
// that is not listed appearing or going under a name the query asks for.
//
// watchAccount() looks at the account file every two seconds as well, so that an account file made or removed
// by hand while the program runs counts as signing in or out.
class SimCloudContainer final : public CloudContainer {
public:
    explicit SimCloudContainer(std::filesystem::path hostRoot);
    ~SimCloudContainer() override;

    std::optional<std::string> ubiquityIdentityToken() const override;
    std::optional<std::filesystem::path> containerURL() const override;
    bool startDownloadingUbiquitousItem(const std::filesystem::path& item) override;
    std::optional<CloudDownloadStatus> downloadingStatus(const std::filesystem::path& item) const override;
    Result<void> writeItem(const std::filesystem::path& item, std::string_view bytes, bool replace) override;
    std::unique_ptr<CloudMetadataQuery> makeDocumentsQuery(std::vector<CloudFileNameCondition> anyOf,
                                                           RunLoop& main) override;

    // Driving the simulation.
    // Signing in (with another token than before) and signing out send `ubiquityIdentityDidChange` on the
    // calling thread; repeating the current state sends nothing.
    void signIn(const std::string& token = "sim-icloud-account");
    void signOut();
    void setContainerAvailable(bool available);
    // The container's folder whether or not it is reported available.
    std::filesystem::path containerFolder() const { return root_ / "Container"; }
    std::filesystem::path documentsFolder() const { return containerFolder() / "Documents"; }
    // Puts a file into the cloud at a container-relative path; `downloaded` false keeps it off this machine.
    void putFile(const std::filesystem::path& relativePath, const std::string& bytes, bool downloaded = true);
    // Takes this machine's copy away again, as if it had never been downloaded.
    void evictFile(const std::filesystem::path& relativePath);
    // Marks this machine's copy as an older version (neither current nor missing) until it is downloaded again
    // or replaced.
    void markOutdated(const std::filesystem::path& relativePath);
    // Sets the content change date of the file (this machine's copy, or the cloud's when there is none here).
    void setContentChangeDate(const std::filesystem::path& relativePath, Date date);
    // Makes every write into the container fail with this text (none: writes succeed).
    void setWriteError(const std::optional<std::string>& description);
    // Container-relative paths of the download requests so far, oldest first.
    std::vector<std::filesystem::path> downloadRequests() const;
    // Brings every requested file that is still only in the cloud, or here only in an older version, up to date.
    void completeDownloads();

    // Each running query that has not gathered yet announces its first full result on a later turn.
    void deliverGather();
    // Each running query that has gathered announces an update on a later turn.
    void deliverUpdate();
    void setAutomaticDelivery(bool automatic);
    // From now on, every two seconds on `main`: when the account file has appeared or gone since it was last seen
    // (here or by signIn/signOut), `ubiquityIdentityDidChange` is sent there. Ends with the container, which must
    // then be destroyed on `main`'s thread.
    void watchAccount(RunLoop& main);
    // Queries started and not stopped.
    std::size_t runningQueryCount() const;

    struct QueryState;

private:
    std::optional<std::filesystem::path> relativeToContainer(const std::filesystem::path& item) const;
    std::vector<std::shared_ptr<QueryState>> liveQueries() const;

    std::filesystem::path root_;
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::atomic<bool>> automatic_ = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::weak_ptr<QueryState>> queries_;  // guarded by mutex_
    // The account's token as last seen by signIn, signOut or the watch; guarded by mutex_.
    std::optional<std::string> lastSeenToken_;
    std::optional<TimerHandle> accountWatch_;
};

}  // namespace nookery
