/*
 * Serves a panel item on D-Bus and keeps it registered with the watcher that hosts draw their
 * items from. After start() has put the object and its name on the bus, owner changes, host
 * signals and the retry timer lead to registerWithWatcher(), whose accepted reply leads to
 * askForHost() and from there to setShown(). Replies arrive asynchronously, so each carries the
 * generation of the watcher it was asked of and is dropped when that has moved on. The setters
 * store what the adaptor's properties read, then emit the adaptor's change signals. Clicks travel
 * the other way, from the adaptor through requestActivate() to one queued activateRequested.
 */
#include "app/StatusNotifierItem.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMetaObject>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <unistd.h>

namespace nookery {

// Rows are packed without gaps, four bytes a pixel, so a 22 by 22 image gives 1936 bytes. A null
// image gives zero sizes and no bytes.
SNIPixmap SNIPixmap::fromImage(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    SNIPixmap p;
    p.width = image.width();
    p.height = image.height();
    p.bytes.resize(qsizetype(image.width()) * image.height() * 4);
    auto* out = reinterpret_cast<quint32*>(p.bytes.data());
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
        // A pixel is a host-order number, alpha in the top byte. The swap fixes the byte order on
        // every machine: 0x80FF0000 goes out as 80 FF 00 00.
        for (int x = 0; x < image.width(); ++x) *out++ = qToBigEndian(line[x]);
    }
    return p;
}

// The order of the fields is the wire signature, (iiay). The reading operator below must take them
// in the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const SNIPixmap& pixmap) {
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SNIPixmap& pixmap) {
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}

// Goes out as (sa(iiay)ss); the list in it is written with the pixmap operator above, element by
// element.
QDBusArgument& operator<<(QDBusArgument& argument, const SNIToolTip& tip) {
    argument.beginStructure();
    argument << tip.iconName << tip.pixmaps << tip.title << tip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SNIToolTip& tip) {
    argument.beginStructure();
    argument >> tip.iconName >> tip.pixmaps >> tip.title >> tip.text;
    argument.endStructure();
    return argument;
}

StatusNotifierItem::StatusNotifierItem(QDBusConnection connection, QString id, QString title, RunLoop& mainLoop,
                                       QObject* parent)
    : QObject(parent), connection_(std::move(connection)), mainLoop_(mainLoop), id_(std::move(id)),
      title_(std::move(title)) {
    toolTip_.title = title_;
    // Qt can only marshal these types once they are registered, so this comes before a host can
    // read a property that uses them.
    qDBusRegisterMetaType<SNIPixmap>();
    qDBusRegisterMetaType<SNIPixmapList>();
    qDBusRegisterMetaType<SNIToolTip>();
    // Owned by the item as its child. It has to exist before start(), since registerObject exports
    // the adaptors it finds on the object.
    new StatusNotifierItemAdaptor(this);
    // Keeps the names of several items in one process apart: process 4321 would get names ending
    // in 4321-1 and 4321-2.
    static std::atomic<int> counter{0};
    serviceName_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(++counter);
}

StatusNotifierItem::~StatusNotifierItem() {
    retry_.cancel();
    if (started_) {
        connection_.unregisterObject(QString::fromLatin1(kObjectPath));
        connection_.unregisterService(serviceName_);
    }
}

// A second call after success changes nothing. After a failure nothing stays registered, so the
// call can be repeated.
bool StatusNotifierItem::start() {
    if (started_) return true;
    if (!connection_.isConnected()) return false;
    // The object goes first, so whoever sees the name appear already finds the object behind it.
    if (!connection_.registerObject(QString::fromLatin1(kObjectPath), this)) return false;
    if (!connection_.registerService(serviceName_)) {
        connection_.unregisterObject(QString::fromLatin1(kObjectPath));
        return false;
    }
    started_ = true;
    // A watcher that starts later, or restarts, gets the item again; one that goes away takes its host with it.
    watcher_ = new QDBusServiceWatcher(QString::fromLatin1(kWatcherService), connection_,
                                       QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                // Raised before anything else, so replies still due from the previous owner no
                // longer count.
                ++watcherGeneration_;
                retry_.cancel();
                retryDelay_ = kFirstRetrySeconds;
                registered_ = false;
                setShown(false);
                if (!newOwner.isEmpty()) registerWithWatcher();
            });
    // A host that registers with the watcher, or leaves it, changes whether the item is shown: the watcher is
    // asked again each time.
    const QString service = QString::fromLatin1(kWatcherService), path = QString::fromLatin1(kWatcherPath);
    // These connections find their slots by name at run time, so hostRegistered and hostsChanged
    // must remain declared as slots.
    connection_.connect(service, path, service, QStringLiteral("StatusNotifierHostRegistered"), this,
                        SLOT(hostRegistered()));
    connection_.connect(service, path, service, QStringLiteral("StatusNotifierHostUnregistered"), this,
                        SLOT(hostsChanged()));
    connection_.connect(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                        QStringLiteral("PropertiesChanged"), this, SLOT(hostsChanged()));
    if (watcherPresent()) registerWithWatcher();
    else setShown(false);
    return true;
}

bool StatusNotifierItem::watcherPresent() const {
    auto* bus = connection_.interface();
    return bus && bus->isServiceRegistered(QString::fromLatin1(kWatcherService)).value();
}

void StatusNotifierItem::registerWithWatcher() {
    // A call from a host signal or a new watcher replaces a waiting retry, so the two don't both
    // register.
    retry_.cancel();
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kWatcherService),
                                                       QString::fromLatin1(kWatcherPath),
                                                       QString::fromLatin1(kWatcherService),
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << serviceName_;
    auto* pending = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, generation = watcherGeneration_](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                if (generation != watcherGeneration_) return;
                registered_ = !w->isError();
                if (registered_) {
                    retryDelay_ = kFirstRetrySeconds;
                    askForHost();
                } else {
                    setShown(false);
                    retryRegistration();
                }
            });
}

void StatusNotifierItem::retryRegistration() {
    retry_.cancel();
    // The timer goes with the item (the destructor cancels it) and with the watcher (a new one is asked at once).
    retry_ = mainLoop_.scheduleOnce(retryDelay_, [this] { registerWithWatcher(); });
    // The waits run 0.5, 1, 2, 4, 8, 16 and then 30 seconds, as doubling 16 would pass the limit.
    // Acceptance or a change of owner starts again at 0.5.
    retryDelay_ = std::min(retryDelay_ * 2, kLongestRetrySeconds);
}

void StatusNotifierItem::hostRegistered() { registerWithWatcher(); }

void StatusNotifierItem::hostsChanged() {
    if (registered_) askForHost();
    else registerWithWatcher();
}

void StatusNotifierItem::askForHost() {
    QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(kWatcherService),
                                                      QString::fromLatin1(kWatcherPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QString::fromLatin1(kWatcherService) << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* pending = new QDBusPendingCallWatcher(connection_.asyncCall(get), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, generation = watcherGeneration_](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                // A later registration may have been refused while this question was under way;
                // its answer must not show the item then.
                if (generation != watcherGeneration_ || !registered_) return;
                const QDBusMessage reply = w->reply();
                // A watcher that cannot say is taken at its word that it accepted the item.
                if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                    setShown(true);
                    return;
                }
                // Properties.Get wraps its value in a D-Bus variant, hence the two steps to reach
                // the bool.
                setShown(reply.arguments().first().value<QDBusVariant>().variant().toBool());
            });
}

void StatusNotifierItem::setShown(bool shown) {
    // An unset state equals neither true nor false, so the first answer is announced even when it
    // is false.
    if (shown_ == shown) return;
    shown_ = shown;
    emit shownChanged(shown);
}

StatusNotifierItemAdaptor* StatusNotifierItem::startedAdaptor() const {
    return started_ ? findChild<StatusNotifierItemAdaptor*>() : nullptr;
}

void StatusNotifierItem::setIcon(const QImage& image) {
    pixmaps_.clear();
    // The ratio is kept, so a 44 by 22 source becomes 22 by 11 in the smaller image.
    for (int size : {22, 44}) pixmaps_.push_back(SNIPixmap::fromImage(image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    toolTip_.pixmaps = pixmaps_;
    if (auto* adaptor = startedAdaptor()) emit adaptor->NewIcon();
}

void StatusNotifierItem::setIconName(const QString& name, const QString& themePath) {
    // Compared before the member is overwritten below.
    const bool pathChanged = themePath != iconThemePath_;
    iconName_ = name;
    iconThemePath_ = themePath;
    if (auto* adaptor = startedAdaptor()) {
        // The path first: a host looks the name up in it.
        if (pathChanged) emit adaptor->NewIconThemePath(iconThemePath_);
        emit adaptor->NewIcon();
    }
}

void StatusNotifierItem::setLabel(const QString& label) {
    if (label == label_) return;
    label_ = label;
    // The tool tip's text may be read as markup by hosts: outside text is escaped so it shows as written.
    toolTip_.text = label_.toHtmlEscaped();
    if (auto* adaptor = findChild<StatusNotifierItemAdaptor*>()) {
        emit adaptor->XAyatanaNewLabel(label_, QString());
        emit adaptor->NewToolTip();
        emit adaptor->NewTitle();
    }
}

// Calls at (1, 1), (5, 5) and (9, 9) before the queued delivery runs give a single signal at (9,
// 9). Queuing also lets the host's D-Bus call return before listeners act.
void StatusNotifierItem::requestActivate(int x, int y) {
    pendingActivation_ = QPoint(x, y);
    if (activationPending_) return;
    activationPending_ = true;
    QMetaObject::invokeMethod(this, &StatusNotifierItem::deliverActivation, Qt::QueuedConnection);
}

void StatusNotifierItem::deliverActivation() {
    // Cleared before the signal, so a request made while listeners run queues a delivery of its
    // own.
    activationPending_ = false;
    emit activateRequested(pendingActivation_);
}

StatusNotifierItemAdaptor::StatusNotifierItemAdaptor(StatusNotifierItem* item) : QDBusAbstractAdaptor(item), item_(item) {
    // The adaptor's signals are emitted directly by the item's setters, so none are relayed from
    // signals of the item itself.
    setAutoRelaySignals(false);
}

void StatusNotifierItemAdaptor::Activate(int x, int y) { item_->requestActivate(x, y); }
void StatusNotifierItemAdaptor::SecondaryActivate(int x, int y) { item_->requestActivate(x, y); }
void StatusNotifierItemAdaptor::ContextMenu(int x, int y) { item_->requestActivate(x, y); }
// Accepted and ignored, so a host that scrolls over the item gets a normal reply rather than an
// unknown method error.
void StatusNotifierItemAdaptor::Scroll(int, const QString&) {}

}  // namespace nookery
