#include "app/SwitchCommand.h"

#include "app/InstanceRequest.h"
#include "app/SingleInstance.h"
#include "engine/ContextManager.h"
#include "foundation/Executor.h"
#include "foundation/VisibleText.h"
#include "model/PersistenceManager.h"
#include "platform/Host.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

#include <algorithm>
#include <optional>

namespace nookery {

namespace {
// How long the command waits for the instance to say how the switch ended, while the instance answers.
constexpr double kSwitchAnswerSeconds = 120;
// The most problems of a switch the command prints; the Switching Log has the rest.
constexpr std::size_t kProblemsPrinted = 10;
}  // namespace

std::variant<ContextEntity, std::string> switchTarget(const std::vector<ContextEntity>& saved,
                                                      const std::string& argument) {
    if (auto id = UUID::fromString(argument))
        for (const auto& entity : saved)
            if (entity.id == *id) return entity;
    std::vector<const ContextEntity*> named;
    for (const auto& entity : saved)
        if (entity.name == argument) named.push_back(&entity);
    if (named.size() == 1) return *named.front();
    // The argument is echoed as typed, but a control character in it (a line feed, an escape sequence, a
    // reordering mark) is shown as an escape instead of acting on the terminal.
    const std::string shown = visibleText(argument);
    if (named.empty()) return "No saved context is named \u201C" + shown + "\u201D.";
    std::string text = std::to_string(named.size()) + " saved contexts are named \u201C" + shown +
                       "\u201D; give the id of the one to switch to:";
    for (const auto* entity : named) text += "\n  " + entity->id.uuidString();
    return text;
}

int runSwitchCommand(const std::string& argument, QDBusConnection bus, RunLoop& clock, std::FILE* out, std::FILE* err) {
    const QString service = QString::fromLatin1(ApplicationService::kBusName);
    const bool onBus = bus.isConnected() && bus.interface();
    // The instance the request goes to: the connection that owns the name now.
    const QString instance = onBus ? bus.interface()->serviceOwner(service).value() : QString();
    // The time the instance has to answer runs from the command's start: reading a large data file takes seconds on
    // a busy machine, and whoever waits for the command counts them too.
    std::optional<InstanceRequest> request;
    if (!instance.isEmpty()) request.emplace(bus, instance, clock);

    std::vector<ContextEntity> saved;
    if (auto data = PersistenceManager::readLocalAppData())
        for (const auto& context : data->contexts) saved.push_back(ContextEntity::from(context));
    auto target = switchTarget(saved, argument);
    if (auto* failure = std::get_if<std::string>(&target)) {
        std::fprintf(err, "nookery: %s\n", failure->c_str());
        return 1;
    }
    const ContextEntity& context = std::get<ContextEntity>(target);
    // Every line below names the context with its control characters shown as escapes.
    const std::string name = visibleText(context.name);

    if (!request) {
        // An instance holds the lock but answers on no bus this command can use: it runs, out of reach.
        const auto lockFile = InstanceLock::defaultFile();
        const auto holder = lockFile ? InstanceLock::holder(*lockFile) : std::nullopt;
        if (!holder || !ApplicationService::runsThisProgram(*holder))
            std::fprintf(err, "nookery: Nookery isn't running, so nothing can switch to %s.\n", name.c_str());
        else if (!onBus)
            std::fprintf(err,
                         "nookery: Nookery runs (process %ld), but it cannot be reached without a session bus, so "
                         "nothing can switch to %s.\n",
                         *holder, name.c_str());
        else
            std::fprintf(err,
                         "nookery: Nookery runs (process %ld), but not on this session bus (it started without one, "
                         "or on another), so it cannot be reached to switch to %s.\n",
                         *holder, name.c_str());
        return 1;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, QString::fromLatin1(ApplicationService::kObjectPath),
                                                       QString::fromLatin1(ApplicationService::kInterface),
                                                       QStringLiteral("ActivateAction"));
    call << QString::fromLatin1(ApplicationService::kSwitchAction)
         << QVariantList{QVariant::fromValue(QDBusVariant(QString::fromStdString(context.id.uuidString())))}
         << QVariantMap{};
    // The heads-up alone may wait ten seconds, and the switch itself runs on after it.
    const InstanceRequestResult result = request->send(call, kSwitchAnswerSeconds);
    if (result.fate == InstanceRequestResult::Fate::answered) {
        const QString text = result.reply.arguments().value(0).toString();
        if (text.isEmpty()) {
            std::fprintf(out, "Switched to %s\n", name.c_str());
        } else {
            // Any control character as an escape: whatever owns the name wrote it.
            std::fprintf(out, "%s\n", visibleLines(text.toStdString()).c_str());
        }
        return 0;
    }
    const std::string why = describeInstanceRequest(result, "the switch to " + name);
    for (std::string::size_type from = 0; from <= why.size();) {
        const auto to = std::min(why.find('\n', from), why.size());
        std::fprintf(err, "nookery: %s\n", why.substr(from, to - from).c_str());
        from = to + 1;
    }
    return instanceRequestStatus(result);
}

namespace {

using SwitchAnswer = ApplicationService::SwitchAnswer;

// One switch request of the command, from the action until the engine has decided its fate: it answers once.
struct SwitchCommandWaiter {
    ApplicationService::SwitchReply reply;
    std::string name;
    // A switch that was running when the request came.
    std::string note;
    Subscription heard;
    bool answered = false;
    std::weak_ptr<ContextManager> engine;
    // The newest line of the Switching Log as the switch started: while it is still there, so is every line the
    // switch wrote after it.
    std::optional<UUID> logBeforeTheSwitch;

    // Main thread.
    void answer(SwitchAnswer::Outcome outcome, const std::string& text) {
        if (answered) return;
        answered = true;
        heard.cancel();
        reply({outcome, QString::fromStdString(note.empty() ? text : note + "\n" + text)});
    }

    // The first problems, one a line, and how many more there are and where to read them: a switch that met
    // hundreds (a full disk refusing every hide) would otherwise print hundreds of lines.
    std::string problemsText(const std::vector<std::string>& issues) const {
        if (issues.empty()) return {};
        std::string text = " with " + std::to_string(issues.size()) + " problem(s):";
        // One line more is printed rather than a line that counts it.
        const std::size_t printed = issues.size() <= kProblemsPrinted + 1 ? issues.size() : kProblemsPrinted;
        for (std::size_t i = 0; i < printed; ++i) text += "\n  " + issues[i];
        if (printed == issues.size()) return text;
        text += "\n  \u2026 and " + std::to_string(issues.size() - printed) + " more problems";
        const auto manager = engine.lock();
        bool logHoldsTheSwitch = false;
        if (manager && logBeforeTheSwitch)
            for (const auto& entry : manager->logEntries.get())
                if (entry.id == *logBeforeTheSwitch) logHoldsTheSwitch = true;
        if (logHoldsTheSwitch) return text + ": see the Switching Log (nookery log).";
        return text + "; the Switching Log (nookery log) keeps its newest " +
               std::to_string(ContextManager::kLogCapacity) + " lines, so it shows only the last of them.";
    }

    void hear(const SwitchRequestEvent& event) {
        using Kind = SwitchRequestEvent::Kind;
        switch (event.kind) {
        case Kind::started:
            if (auto manager = engine.lock())
                if (!manager->logEntries.get().empty()) logBeforeTheSwitch = manager->logEntries.get().back().id;
            break;
        case Kind::queued:
            note = "A switch to " + visibleText(event.runningName) + " was running; " + name + " waited for it.";
            break;
        case Kind::finished: {
            // A switch that went through with problems says them: a setting the desktop refused is no success
            // to pass over in silence.
            answer(SwitchAnswer::Outcome::switched, "Switched to " + name + problemsText(event.issues));
            break;
        }
        case Kind::alreadyActive: answer(SwitchAnswer::Outcome::switched, name + " is already the active context."); break;
        case Kind::cancelled:
            answer(SwitchAnswer::Outcome::cancelled, "The switch to " + name + " was cancelled in the heads-up.");
            break;
        case Kind::notFound:
            answer(SwitchAnswer::Outcome::failed, "Can't switch to " + name + ": this context no longer exists.");
            break;
        case Kind::replaced:
            answer(SwitchAnswer::Outcome::failed,
                   "Can't switch to " + name + ": another switch was asked for before it started.");
            break;
        case Kind::unanswered:
            answer(SwitchAnswer::Outcome::failed,
                   "Can't switch to " + name + ": the heads-up closed without an answer.");
            break;
        case Kind::stopped: {
            std::string text =
                "Can't switch to " + name + ": the switch could not be recorded, so nothing was changed.";
            for (const auto& issue : event.issues) text += " " + issue;
            answer(SwitchAnswer::Outcome::failed, text);
            break;
        }
        }
    }
};

}  // namespace

void serveSwitchRequests(ApplicationService& service, Host& host, std::weak_ptr<ContextManager> engine) {
    Host* h = &host;
    service.setSwitchHandler([h, engine](const QString& contextID, ApplicationService::SwitchReply reply) {
        const auto id = UUID::fromString(contextID.toStdString());
        if (!id) {
            reply({SwitchAnswer::Outcome::failed, QStringLiteral("\u201C%1\u201D is not a context id.").arg(contextID)});
            return;
        }
        ContextEntityQuery().entities(*h, {*id}, [h, engine, reply, contextID](std::vector<ContextEntity> found) {
            if (found.empty()) {
                reply({SwitchAnswer::Outcome::failed, QStringLiteral("No saved context has the id %1.").arg(contextID)});
                return;
            }
            // On the main thread, the engine's decisions are listened to before the action asks for the switch.
            h->executor->main().post([h, engine, reply, entity = found.front()]() mutable {
                // The answer is echoed by the command on a terminal: the name's control characters are escapes.
                entity.name = visibleText(entity.name);
                auto waiter = std::make_shared<SwitchCommandWaiter>();
                waiter->reply = reply;
                waiter->name = entity.name;
                waiter->engine = engine;
                if (auto manager = engine.lock())
                    waiter->heard = manager->observeSwitchRequests([waiter, id = entity.id](const SwitchRequestEvent& event) {
                        if (event.contextID == id) waiter->hear(event);
                    });
                SwitchContextIntent intent;
                intent.context = entity;
                intent.perform(AppIntentsRuntime{*h, engine}, [h, waiter](IntentResult result) {
                    if (!result.errorMessage) return;
                    h->executor->main().post([waiter, message = *result.errorMessage] {
                        waiter->answer(SwitchAnswer::Outcome::failed, message);
                    });
                });
            });
        });
    });
}

}  // namespace nookery
