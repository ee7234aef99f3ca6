#pragma once

#include "foundation/Executor.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

#include <optional>

class QDBusServiceWatcher;

namespace nookery {

// One image of an icon as the StatusNotifierItem protocol sends it: ARGB32 pixels in network byte order.
struct SNIPixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;
    static SNIPixmap fromImage(const QImage& image);
};
using SNIPixmapList = QList<SNIPixmap>;
// The tool tip: icon name, icon images, title, text.
struct SNIToolTip {
    QString iconName;
    SNIPixmapList pixmaps;
    QString title;
    QString text;
};

class StatusNotifierItemAdaptor;

QDBusArgument& operator<<(QDBusArgument& argument, const SNIPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, SNIPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const SNIToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& argument, SNIToolTip& tip);

// The program's item in the desktop's panel: a StatusNotifierItem served on the session bus and registered with the
// StatusNotifierWatcher, again whenever a watcher appears later or restarts and whenever a host registers with it. A
// watcher may take its bus name before it can answer (and refuse the item then): a refused registration is tried again
// on the main run loop's clock, soon at first and then less often, until the watcher accepts the item or goes. The item
// is shown once a watcher has accepted it and says a host (a panel that draws items) is registered with it; that is
// followed through the watcher's host signals and its name owner coming and going. The label property (XAyatanaLabel)
// is what hosts show beside the icon; texts are sent as plain text. The item has no Menu: a host given a menu path asks
// that object for the menu (without end when nothing answers there) and shows that menu on a click instead of calling
// the item; without one, every click comes as Activate, SecondaryActivate or ContextMenu, and opens the popover.
class StatusNotifierItem : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kObjectPath = "/StatusNotifierItem";
    static constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
    static constexpr const char* kInterface = "org.kde.StatusNotifierItem";

    // Seconds before a refused registration is tried again: the first wait, doubled after each refusal up to the
    // longest.
    static constexpr double kFirstRetrySeconds = 0.5;
    static constexpr double kLongestRetrySeconds = 30.0;

    // `mainLoop` is the run loop of the thread that makes the item; its clock times the retries.
    StatusNotifierItem(QDBusConnection connection, QString id, QString title, RunLoop& mainLoop,
                       QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // Exports the item under its own bus name and registers it with the watcher if there is one. False when the
    // bus refused the name or the object.
    bool start();
    // The item's bus name ("org.kde.StatusNotifierItem-<pid>-<n>").
    const QString& serviceName() const { return serviceName_; }
    // True once a watcher accepted the item (and until that watcher goes away).
    bool isRegistered() const { return registered_; }
    // Whether a host shows the item: a watcher accepted it and has a host. Unknown while the first answers are
    // awaited after start.
    std::optional<bool> isShown() const { return shown_; }

    // The images hosts that read only pixmaps draw.
    void setIcon(const QImage& image);
    // The icon by name, for hosts that draw it from the icon theme (and recolour a symbolic one to the panel's
    // foreground), and the folder of an icon theme that holds it where the desktop's themes do not; empty when
    // there is none.
    void setIconName(const QString& name, const QString& themePath);
    // The name shown beside the icon, and the tool tip's text, as plain text; empty: the icon alone.
    void setLabel(const QString& label);
    const QString& label() const { return label_; }

    // Read by the adaptor.
    QString title() const { return title_; }
    QString id() const { return id_; }
    QString iconName() const { return iconName_; }
    QString iconThemePath() const { return iconThemePath_; }
    SNIPixmapList pixmaps() const { return pixmaps_; }
    // Kept ready: hosts read the properties often.
    const SNIToolTip& toolTip() const { return toolTip_; }

    // Called by the adaptor when the host asks. Any process on the bus can call, as often as it likes: the
    // requests that arrive before the main queue's next turn give one `activateRequested`, at the last point.
    void requestActivate(int x, int y);

signals:
    // The host asked for the item's action (a click, the secondary click or the context menu) at a point on
    // the screen; (0, 0) when the host gave none. At most once per turn of the event loop.
    void activateRequested(const QPoint& at);
    // Whether a host shows the item, each time that becomes known or changes.
    void shownChanged(bool shown);

private slots:
    // The watcher said a host came: the item registers again, which a watcher that refused it or lost it needs.
    void hostRegistered();
    // The watcher said a host went or its properties changed.
    void hostsChanged();

private:
    bool watcherPresent() const;
    void registerWithWatcher();
    // After a refusal: registers again once the current wait has passed, and makes the next wait longer.
    void retryRegistration();
    // Asks the watcher whether a host is registered with it.
    void askForHost();
    void setShown(bool shown);
    void deliverActivation();
    // The adaptor, for its signals once the item is on the bus; null before.
    StatusNotifierItemAdaptor* startedAdaptor() const;

    QDBusConnection connection_;
    RunLoop& mainLoop_;
    TimerHandle retry_;
    double retryDelay_ = kFirstRetrySeconds;
    QString id_;
    QString title_;
    QString serviceName_;
    QString label_;
    QString iconName_;
    QString iconThemePath_;
    SNIPixmapList pixmaps_;
    SNIToolTip toolTip_;
    QPoint pendingActivation_;
    bool activationPending_ = false;
    QDBusServiceWatcher* watcher_ = nullptr;
    bool registered_ = false;
    std::optional<bool> shown_;
    // Counts the watchers asked: an answer from a watcher asked before the last one is stale.
    quint64 watcherGeneration_ = 0;
    bool started_ = false;
};

class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(QString IconThemePath READ iconThemePath)
    Q_PROPERTY(QList<nookery::SNIPixmap> IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyText)
    Q_PROPERTY(QList<nookery::SNIPixmap> OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ emptyText)
    Q_PROPERTY(QList<nookery::SNIPixmap> AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ emptyText)
    Q_PROPERTY(nookery::SNIToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QString XAyatanaLabel READ label)
    Q_PROPERTY(QString XAyatanaLabelGuide READ emptyText)
    Q_PROPERTY(uint XAyatanaOrderingIndex READ orderingIndex)
public:
    explicit StatusNotifierItemAdaptor(StatusNotifierItem* item);

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return item_->id(); }
    QString title() const { return item_->title(); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString iconName() const { return item_->iconName(); }
    QString iconThemePath() const { return item_->iconThemePath(); }
    SNIPixmapList iconPixmap() const { return item_->pixmaps(); }
    QString emptyText() const { return {}; }
    SNIPixmapList noPixmaps() const { return {}; }
    SNIToolTip toolTip() const { return item_->toolTip(); }
    bool itemIsMenu() const { return false; }
    QString label() const { return item_->label(); }
    uint orderingIndex() const { return 0; }

public slots:
    void Activate(int x, int y);
    void SecondaryActivate(int x, int y);
    void ContextMenu(int x, int y);
    void Scroll(int delta, const QString& orientation);

signals:
    void NewTitle();
    void NewIcon();
    void NewIconThemePath(const QString& path);
    void NewToolTip();
    void NewStatus(const QString& status);
    void XAyatanaNewLabel(const QString& label, const QString& guide);

private:
    StatusNotifierItem* item_;
};

}  // namespace nookery

Q_DECLARE_METATYPE(nookery::SNIPixmap)
Q_DECLARE_METATYPE(nookery::SNIToolTip)
