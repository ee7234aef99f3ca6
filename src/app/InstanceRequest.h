#pragma once

#include "foundation/Executor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace nookery {

// How long the running instance has to answer before it is said not to answer. A small call that its main thread
// answers (an introspection of its object) goes out as a request is made, and another each time this long has passed
// and the last one has been answered; one left unanswered this long means the instance is stopped or stuck.
inline constexpr double kInstanceAnswerSeconds = 10;

// The exit status of a start or a command whose request the running instance did not answer in time: the request
// may still go ahead when it answers.
inline constexpr int kUnansweredStatus = 3;

// How a request to the running instance fared.
struct InstanceRequestResult {
    enum class Fate {
        answered,     // a reply: `reply`
        ownError,     // the instance refused with an error of its own, whose message says why: `reply`
        notAnswered,  // the instance left a call unanswered for kInstanceAnswerSeconds
        notFinished,  // the instance answers, but did not answer the request within its limit (`waited`)
        busGaveUp,    // the bus stopped waiting for the answer while the instance still owns the name
        ended,        // the instance let go of the name, or left the bus, before it answered
        busGone,      // the session bus went away
        notAllowed,   // the bus's rules, or the instance, do not let this caller ask
        notServed,    // the name's owner does not serve the request (another version, another program)
        otherError,   // any other error: `reply` names it
    };
    Fate fate = Fate::otherError;
    QDBusMessage reply;
    // The instance's unique name on the bus, and its process when the bus tells it.
    QString instance;
    std::optional<long> pid;
    // Seconds waited for the answer, as `clock` counts them.
    double waited = 0;
};

// One request to the running instance, the connection `instance` that owns the program's name, timed from the
// moment it is made: the first small call goes out at once and `clock` starts, so that work the caller does before
// it sends the request (reading the data file, which takes seconds for a large one on a busy machine) counts toward
// the time the instance has to answer. `clock`'s tasks may run on another thread. Made, sent and ended on one thread,
// which has a QCoreApplication.
class InstanceRequest {
public:
    InstanceRequest(QDBusConnection bus, const QString& instance, RunLoop& clock);
    ~InstanceRequest();
    InstanceRequest(const InstanceRequest&) = delete;
    InstanceRequest& operator=(const InstanceRequest&) = delete;

    // Sends `call` (addressed to the program's bus name and object) and waits on this thread's event loop until the
    // instance answers, lets go of the name, leaves the bus, or is found not to answer: a call it leaves unanswered
    // for kInstanceAnswerSeconds, or no answer to the request within `limitSeconds` (a multiple of
    // kInstanceAnswerSeconds) of the request's making. Once.
    InstanceRequestResult send(const QDBusMessage& call, double limitSeconds);

    struct Waiting;

private:
    std::unique_ptr<Waiting> waiting_;
};

// An InstanceRequest made and sent at once.
InstanceRequestResult requestFromInstance(QDBusConnection bus, const QDBusMessage& call, const QString& instance,
                                          RunLoop& clock, double limitSeconds);

// The sentence that tells a person how a request fared that was not answered with a reply; `request` names what was
// asked, as "the switch to Work" or "the request to come forward". Never one of D-Bus's own sentences: an error the
// instance made itself is its message, anything else is said in the program's own words.
std::string describeInstanceRequest(const InstanceRequestResult& result, const std::string& request);

// The exit status for the request's fate: 0 answered, kUnansweredStatus when it may still go ahead, 1 otherwise.
int instanceRequestStatus(const InstanceRequestResult& result);

}  // namespace nookery
