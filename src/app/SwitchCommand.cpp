#include "app/SwitchCommand.h"

#include "app/SingleInstance.h"
#include "foundation/Executor.h"
#include "model/PersistenceManager.h"
#include "platform/Host.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

namespace nookery {

std::variant<ContextEntity, std::string> switchTarget(const std::vector<ContextEntity>& saved,
                                                      const std::string& argument) {
    if (auto id = UUID::fromString(argument))
        for (const auto& entity : saved)
            if (entity.id == *id) return entity;
    std::vector<const ContextEntity*> named;
    for (const auto& entity : saved)
        if (entity.name == argument) named.push_back(&entity);
    if (named.size() == 1) return *named.front();
    if (named.empty()) return "No saved context is named \u201C" + argument + "\u201D.";
    std::string text = std::to_string(named.size()) + " saved contexts are named \u201C" + argument +
                       "\u201D; give the id of the one to switch to:";
    for (const auto* entity : named) text += "\n  " + entity->id.uuidString();
    return text;
}

int runSwitchCommand(const std::string& argument, QDBusConnection bus, std::FILE* out, std::FILE* err) {
    std::vector<ContextEntity> saved;
    if (auto data = PersistenceManager::readLocalAppData())
        for (const auto& context : data->contexts) saved.push_back(ContextEntity::from(context));
    auto target = switchTarget(saved, argument);
    if (auto* failure = std::get_if<std::string>(&target)) {
        std::fprintf(err, "nookery: %s\n", failure->c_str());
        return 1;
    }
    const ContextEntity& context = std::get<ContextEntity>(target);

    const QString service = QString::fromLatin1(ApplicationService::kBusName);
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service).value()) {
        std::fprintf(err, "nookery: Nookery isn't running, so nothing can switch to %s.\n", context.name.c_str());
        return 1;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, QString::fromLatin1(ApplicationService::kObjectPath),
                                                       QString::fromLatin1(ApplicationService::kInterface),
                                                       QStringLiteral("ActivateAction"));
    call << QString::fromLatin1(ApplicationService::kSwitchAction)
         << QVariantList{QVariant::fromValue(QDBusVariant(QString::fromStdString(context.id.uuidString())))}
         << QVariantMap{};
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        const QString message = reply.errorMessage().isEmpty() ? QStringLiteral("Nookery did not answer.")
                                                               : reply.errorMessage();
        std::fprintf(err, "nookery: %s\n", message.toLocal8Bit().constData());
        return 1;
    }
    std::fprintf(out, "Switched to %s\n", context.name.c_str());
    return 0;
}

void serveSwitchRequests(ApplicationService& service, Host& host, std::weak_ptr<ContextManager> engine) {
    Host* h = &host;
    service.setSwitchHandler([h, engine](const QString& contextID, ApplicationService::SwitchReply reply) {
        const auto id = UUID::fromString(contextID.toStdString());
        if (!id) {
            reply(QStringLiteral("\u201C%1\u201D is not a context id.").arg(contextID));
            return;
        }
        ContextEntityQuery().entities(*h, {*id}, [h, engine, reply, contextID](std::vector<ContextEntity> found) {
            if (found.empty()) {
                reply(QStringLiteral("No saved context has the id %1.").arg(contextID));
                return;
            }
            SwitchContextIntent intent;
            intent.context = found.front();
            intent.perform(AppIntentsRuntime{*h, engine}, [reply](IntentResult result) {
                if (result.errorMessage) reply(QString::fromStdString(*result.errorMessage));
                else reply(std::nullopt);
            });
        });
    });
}

}  // namespace nookery
