#pragma once

// A stand-in for the desktop portal's global shortcuts (org.freedesktop.portal.GlobalShortcuts on
// org.freedesktop.portal.Desktop) on its own connection to a private bus. It answers CreateSession and BindShortcuts
// as the portal documents them: the call returns the Request path made from the caller's unique name and its
// handle token, and the Response comes on that path; here it is sent before the call's own reply, so a client that
// subscribes only after the reply misses it. It records every bind and every closed session, can refuse (a
// Response code other than 0), bind only some shortcuts, or leave the interface out, and sends Activated on demand.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

#include <optional>

namespace nookery::test {

struct FakePortalShortcut {
    QString id;
    QVariantMap properties;
};

inline QDBusArgument& operator<<(QDBusArgument& argument, const FakePortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, FakePortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

}  // namespace nookery::test

Q_DECLARE_METATYPE(nookery::test::FakePortalShortcut)

namespace nookery::test {

class FakeGlobalShortcutsPortal : public QDBusVirtualObject {
public:
    static constexpr const char* kService = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";

    struct Bind {
        QString session;
        QList<FakePortalShortcut> shortcuts;
        QString requestPath;
    };

    // Whether the portal has the GlobalShortcuts interface at all.
    bool offersInterface = true;
    // The Response codes of the two requests: 0 success, 1 cancelled by the user, 2 ended otherwise.
    uint createResponse = 0;
    uint bindResponse = 0;
    // Set: only the shortcuts with these ids are bound.
    std::optional<QStringList> bindOnly;

    QStringList createdSessions;
    QStringList closedSessions;
    QVector<Bind> binds;
    QStringList createRequestPaths;

    FakeGlobalShortcutsPortal() {
        qDBusRegisterMetaType<FakePortalShortcut>();
        qDBusRegisterMetaType<QList<FakePortalShortcut>>();
    }

    bool start(QDBusConnection connection) {
        connection_ = connection;
        return connection.registerVirtualObject(QString::fromLatin1(kPath), this, QDBusConnection::SubPath) &&
               connection.registerService(QString::fromLatin1(kService));
    }

    // The user presses the shortcut `id` of `session`.
    void activate(const QString& session, const QString& id) {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                                                         QStringLiteral("Activated"));
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << QVariant::fromValue(quint64(1234))
               << QVariantMap{};
        connection_.send(signal);
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        const QList<QVariant> args = message.arguments();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get")) {
            if (offersInterface && args.value(0).toString() == QLatin1String(kInterface) &&
                args.value(1).toString() == QLatin1String("version"))
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
            else
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                                         QStringLiteral("No such interface")));
            return true;
        }
        if (message.interface() == QLatin1String("org.freedesktop.portal.Session") && member == QLatin1String("Close")) {
            closedSessions << message.path();
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() != QLatin1String(kInterface) || !offersInterface) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                                     QStringLiteral("No such method")));
            return true;
        }
        if (member == QLatin1String("CreateSession")) {
            const QVariantMap options = qdbus_cast<QVariantMap>(args.value(0));
            const QString request = path(QStringLiteral("request"), message.service(),
                                         options.value(QStringLiteral("handle_token")).toString());
            const QString session = path(QStringLiteral("session"), message.service(),
                                         options.value(QStringLiteral("session_handle_token")).toString());
            createRequestPaths << request;
            createdSessions << session;
            respond(request, createResponse, {{QStringLiteral("session_handle"), session}});
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            return true;
        }
        if (member == QLatin1String("BindShortcuts")) {
            Bind bind;
            bind.session = args.value(0).value<QDBusObjectPath>().path();
            args.value(1).value<QDBusArgument>() >> bind.shortcuts;
            const QVariantMap options = qdbus_cast<QVariantMap>(args.value(3));
            bind.requestPath = path(QStringLiteral("request"), message.service(),
                                    options.value(QStringLiteral("handle_token")).toString());
            binds << bind;
            QList<FakePortalShortcut> bound;
            for (const FakePortalShortcut& shortcut : bind.shortcuts)
                if (!bindOnly || bindOnly->contains(shortcut.id))
                    bound.push_back({shortcut.id,
                                     {{QStringLiteral("description"), shortcut.properties.value(QStringLiteral("description"))},
                                      {QStringLiteral("trigger_description"),
                                       shortcut.properties.value(QStringLiteral("preferred_trigger"))}}});
            respond(bind.requestPath, bindResponse, {{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}});
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(bind.requestPath))));
            return true;
        }
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                                 QStringLiteral("No such method")));
        return true;
    }

private:
    static QString path(const QString& kind, QString sender, const QString& token) {
        sender = sender.mid(1).replace(u'.', u'_');
        return QStringLiteral("/org/freedesktop/portal/desktop/") + kind + u'/' + sender + u'/' + token;
    }

    void respond(const QString& request, uint code, const QVariantMap& results) {
        QDBusMessage signal = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
        signal << code << (code == 0 ? results : QVariantMap{});
        connection_.send(signal);
    }

    QDBusConnection connection_{QString()};
};

}  // namespace nookery::test
