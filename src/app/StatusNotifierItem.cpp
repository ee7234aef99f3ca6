#include "app/StatusNotifierItem.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QMetaObject>
#include <QtEndian>

#include <atomic>
#include <unistd.h>

namespace nookery {

SNIPixmap SNIPixmap::fromImage(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    SNIPixmap p;
    p.width = image.width();
    p.height = image.height();
    p.bytes.resize(qsizetype(image.width()) * image.height() * 4);
    auto* out = reinterpret_cast<quint32*>(p.bytes.data());
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) *out++ = qToBigEndian(line[x]);
    }
    return p;
}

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

StatusNotifierItem::StatusNotifierItem(QDBusConnection connection, QString id, QString title, QObject* parent)
    : QObject(parent), connection_(std::move(connection)), id_(std::move(id)), title_(std::move(title)) {
    toolTip_.title = title_;
    qDBusRegisterMetaType<SNIPixmap>();
    qDBusRegisterMetaType<SNIPixmapList>();
    qDBusRegisterMetaType<SNIToolTip>();
    new StatusNotifierItemAdaptor(this);
    static std::atomic<int> counter{0};
    serviceName_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(++counter);
}

StatusNotifierItem::~StatusNotifierItem() {
    if (started_) {
        connection_.unregisterObject(QString::fromLatin1(kObjectPath));
        connection_.unregisterService(serviceName_);
    }
}

bool StatusNotifierItem::start() {
    if (started_) return true;
    if (!connection_.isConnected()) return false;
    if (!connection_.registerObject(QString::fromLatin1(kObjectPath), this)) return false;
    if (!connection_.registerService(serviceName_)) {
        connection_.unregisterObject(QString::fromLatin1(kObjectPath));
        return false;
    }
    started_ = true;
    // A watcher that starts later, or restarts, gets the item again.
    watcher_ = new QDBusServiceWatcher(QString::fromLatin1(kWatcherService), connection_,
                                       QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                if (registered_) {
                    registered_ = false;
                    emit registrationChanged(false);
                }
                if (!newOwner.isEmpty()) registerWithWatcher();
            });
    registerWithWatcher();
    return true;
}

bool StatusNotifierItem::watcherPresent() const {
    auto* bus = connection_.interface();
    return bus && bus->isServiceRegistered(QString::fromLatin1(kWatcherService)).value();
}

void StatusNotifierItem::registerWithWatcher() {
    if (!watcherPresent()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kWatcherService),
                                                       QString::fromLatin1(kWatcherPath),
                                                       QString::fromLatin1(kWatcherService),
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << serviceName_;
    auto* pending = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const bool ok = !w->isError();
        if (ok != registered_) {
            registered_ = ok;
            emit registrationChanged(ok);
        }
    });
}

void StatusNotifierItem::setIcon(const QImage& image) {
    pixmaps_.clear();
    for (int size : {22, 44}) pixmaps_.push_back(SNIPixmap::fromImage(image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    toolTip_.pixmaps = pixmaps_;
    if (started_) {
        auto* adaptor = findChild<StatusNotifierItemAdaptor*>();
        if (adaptor) emit adaptor->NewIcon();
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

void StatusNotifierItem::requestActivate(int x, int y) {
    pendingActivation_ = QPoint(x, y);
    if (activationPending_) return;
    activationPending_ = true;
    QMetaObject::invokeMethod(this, &StatusNotifierItem::deliverActivation, Qt::QueuedConnection);
}

void StatusNotifierItem::deliverActivation() {
    activationPending_ = false;
    emit activateRequested(pendingActivation_);
}

StatusNotifierItemAdaptor::StatusNotifierItemAdaptor(StatusNotifierItem* item) : QDBusAbstractAdaptor(item), item_(item) {
    setAutoRelaySignals(false);
}

void StatusNotifierItemAdaptor::Activate(int x, int y) { item_->requestActivate(x, y); }
void StatusNotifierItemAdaptor::SecondaryActivate(int x, int y) { item_->requestActivate(x, y); }
void StatusNotifierItemAdaptor::ContextMenu(int x, int y) { item_->requestActivate(x, y); }
void StatusNotifierItemAdaptor::Scroll(int, const QString&) {}

}  // namespace nookery
