/*
 * Decodes captured Dock archives into summaries and caches them by the address of the byte buffer.
 * A small archive is decoded within the call; a larger one goes to Qt's global thread pool, and a
 * queued call brings the result back to the main thread, fills the entry and sends the signal. The
 * map and the pending count are touched on the main thread alone, so they need no lock.
 */
#include "editor/DockArchiveSummaries.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

namespace nookery {

DockArchiveSummaries& DockArchiveSummaries::shared() {
    static DockArchiveSummaries* instance = new DockArchiveSummaries;  // lives as long as the pool's work may
    return *instance;
}

std::shared_ptr<const DockArchiveSummary> DockArchiveSummaries::read(const SharedBytes::Bytes& bytes) {
    auto summary = std::make_shared<DockArchiveSummary>();
    auto tiles = DockPersistentApps::decode(bytes);
    summary->readable = tiles.has_value();
    if (tiles) {
        summary->fileTileCount = int(DockPersistentApps::fileTileIndices(*tiles).size());
        for (const auto& tile : *tiles)
            if (auto entry = DockPersistentApps::AppEntry::fromTile(tile)) summary->entries.push_back(std::move(*entry));
    }
    return summary;
}

std::shared_ptr<const DockArchiveSummary> DockArchiveSummaries::summary(const SharedBytes& archive) {
    static const auto none = std::make_shared<const DockArchiveSummary>();
    const auto& bytes = archive.shared();
    if (!bytes) return none;
    if (auto it = entries_.find(bytes.get()); it != entries_.end()) return it->second.summary;

    forgetUnheld();
    if (bytes->size() <= kReadInPlaceBytes) {
        auto summary = read(*bytes);
        entries_[bytes.get()] = Entry{bytes, summary};
        return summary;
    }
    // A null summary marks a read under way: a second request finds this entry, answers null and
    // starts no further read.
    entries_[bytes.get()] = Entry{bytes, nullptr};
    ++pending_;
    QThreadPool::globalInstance()->start([this, bytes] {
        auto summary = read(*bytes);
        QMetaObject::invokeMethod(qApp, [this, bytes, summary] { store(bytes, summary); }, Qt::QueuedConnection);
    });
    return nullptr;
}

void DockArchiveSummaries::store(const std::shared_ptr<const SharedBytes::Bytes>& bytes,
                                 std::shared_ptr<const DockArchiveSummary> summary) {
    --pending_;
    if (auto it = entries_.find(bytes.get()); it != entries_.end() && it->second.bytes == bytes)
        it->second.summary = std::move(summary);
    // Sent after the summary is stored, because a listener asks for it again from its handler.
    ready_.send();
}

// Drops the summaries of archives no context holds any longer (only this cache and no pending read hold them).
void DockArchiveSummaries::forgetUnheld() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        // A count of 1 is the entry's own pointer. An entry without a summary stays, as its read
        // has yet to be stored.
        if (it->second.summary && it->second.bytes.use_count() == 1) it = entries_.erase(it);
        else ++it;
    }
}

void DockArchiveSummaries::finishPendingReads() {
    while (pending_ > 0) {
        // Waiting only gets the results posted; sending the posted events runs store(), which
        // lowers the count. A listener may start another read meanwhile, hence the loop.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
    }
}

std::optional<int> dockAppCountIfRead(const DockConfig& dock) {
    auto summary = DockArchiveSummaries::shared().summary(dock.pinnedApps);
    if (!summary) return std::nullopt;
    return summary->fileTileCount;
}

}  // namespace nookery
