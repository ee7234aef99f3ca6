/*
 * Checks the order of events in Published and Signal: when a handler runs compared with the
 * storing of a value, and when it stops running. Handlers called directly run inside set or send,
 * while those given a queue run when the VirtualExecutor turns it. Each handler lasts as long as
 * its Subscription, so the tests keep these in variables and end them on purpose. What was heard
 * is collected in a vector and compared in order.
 */
#include "foundation/Published.h"
#include "platform/sim/VirtualExecutor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace nookery {
namespace {

using ::testing::ElementsAre;

TEST(Published, SubscribersHearTheNewValueBeforeItIsStored) {
    Published<int> value(1);
    std::vector<std::pair<int, int>> heard;  // (delivered, stored at that moment)
    // The handler reads the holder while it is being told of the change: on set(2) it gets 2 and
    // still finds 1 stored. The subscription must be kept in a variable, or it would end at once.
    auto sub = value.subscribe([&](const int& v) { heard.emplace_back(v, value.get()); });

    value.set(2);
    value = 3;
    EXPECT_THAT(heard, ElementsAre(std::pair(2, 1), std::pair(3, 2)));
    EXPECT_EQ(value.get(), 3);
}

// A change made with modify is heard as a set is, before it is stored; while nobody takes the value, the value is
// changed where it is, not copied.
TEST(Published, ModifyIsHeardBeforeTheChangeAndChangesInPlaceWhileNobodyTakesTheValue) {
    Published<std::vector<int>> list(std::vector<int>{1, 2});
    std::vector<std::string> heard;
    // The address of the vector's buffer. A copy would have its own buffer, so an unchanged
    // address shows that the elements were changed where they are.
    const int* storage = list.get().data();
    {
        // This handler gets no value, so it does not count as taking one and modify need not make
        // a copy. The block ends the subscription, or the second modify would be heard here too.
        auto changes =
            list.subscribeToChanges([&] { heard.push_back("change, stored " + std::to_string(list.get()[1])); });
        list.modify([](std::vector<int>& v) { v[1] = 3; });
        EXPECT_EQ(list.get().data(), storage) << "changed in place";
    }
    auto values = list.subscribe([&](const std::vector<int>& v) {
        heard.push_back("value " + std::to_string(v[1]) + ", stored " + std::to_string(list.get()[1]));
    });
    // Now somebody takes the value, so the new one has to exist beside the old: the handler gets 4
    // while 3 is still stored.
    list.modify([](std::vector<int>& v) { v[1] = 4; });
    EXPECT_THAT(heard, ElementsAre("change, stored 2", "value 4, stored 3"));
    EXPECT_EQ(list.get()[1], 4);
}

TEST(Published, SubscribeOnDeliversOnALaterTurnOfTheQueue) {
    VirtualExecutor exec;
    Published<std::string> name("Work");
    std::vector<std::string> heard;
    // The handler notes both the value it was given and the one stored when it runs, which differ
    // once a second set has come in between.
    auto sub = name.subscribeOn(exec.main(), [&](const std::string& v) { heard.push_back(v + "/" + name.get()); });

    name.set("Home");
    name.set("Travel");
    EXPECT_TRUE(heard.empty());
    exec.runUntilIdle();
    // Each delivery carries the value that was set; by then the holder already has the latest.
    EXPECT_THAT(heard, ElementsAre("Home/Travel", "Travel/Travel"));
}

TEST(Published, DroppingTheSubscriptionStopsDeliveryEvenOfAnAlreadyPostedEvent) {
    VirtualExecutor exec;
    Published<int> value;
    std::vector<int> direct, later;
    // Held in an optional so that the test can end the subscription at a chosen moment, before the
    // end of the scope.
    std::optional<Subscription> directSub = value.subscribe([&](const int& v) { direct.push_back(v); });
    std::optional<Subscription> laterSub = value.subscribeOn(exec.main(), [&](const int& v) { later.push_back(v); });

    value.set(1);
    exec.runUntilIdle();
    value.set(2);                 // delivery to `later` is now posted
    laterSub.reset();             // ... and dropped before the queue turns
    directSub.reset();
    // Both subscriptions are gone, so nobody hears 3. The direct handler had already heard 2
    // inside set, which is why only its list holds it.
    value.set(3);
    exec.runUntilIdle();

    EXPECT_THAT(direct, ElementsAre(1, 2));
    EXPECT_THAT(later, ElementsAre(1));
}

TEST(Signal, SubscribersHearEventsInTheOrderTheySubscribed) {
    Signal<int, std::string> signal;
    std::vector<std::string> heard;
    auto a = signal.subscribe([&](const int& n, const std::string& s) { heard.push_back("a" + std::to_string(n) + s); });
    auto b = signal.subscribe([&](const int& n, const std::string& s) { heard.push_back("b" + std::to_string(n) + s); });
    signal.send(1, "x");
    EXPECT_THAT(heard, ElementsAre("a1x", "b1x"));
}

TEST(Signal, AHandlerMayEndAnotherSubscriptionDuringDelivery) {
    Signal<> signal;
    std::vector<std::string> heard;
    // Declared before the first handler, which refers to it, and filled in later. When the signal
    // is sent, the first handler cancels it before its turn comes, so it hears neither event.
    Subscription second;
    auto first = signal.subscribe([&] {
        heard.push_back("first");
        second.cancel();
    });
    second = signal.subscribe([&] { heard.push_back("second"); });
    signal.send();
    signal.send();
    EXPECT_THAT(heard, ElementsAre("first", "first"));
    EXPECT_FALSE(second.isActive());
}

TEST(Signal, MovingASubscriptionKeepsItAndReplacingOneEndsTheOld) {
    Signal<int> signal;
    std::vector<int> a, b;
    Subscription held = signal.subscribe([&](const int& v) { a.push_back(v); });
    Subscription moved = std::move(held);
    EXPECT_FALSE(held.isActive());
    signal.send(1);
    // Assigning ends the subscription that was held until now, so event 2 reaches only b.
    moved = signal.subscribe([&](const int& v) { b.push_back(v); });
    signal.send(2);
    EXPECT_THAT(a, ElementsAre(1));
    EXPECT_THAT(b, ElementsAre(2));
}

TEST(Signal, SubscriptionsMayOutliveTheSignal) {
    VirtualExecutor exec;
    // Declared outside the block so that they are still there when the signal is destroyed.
    Subscription direct, later;
    int heard = 0;
    {
        Signal<int> signal;
        direct = signal.subscribe([&](const int&) { ++heard; });
        later = signal.subscribeOn(exec.main(), [&](const int&) { ++heard; });
        // The direct handler counts at once and the other is only posted, so the count goes from 1
        // to 2 after the signal has gone.
        signal.send(1);
    }
    exec.runUntilIdle();  // the delivery posted before the signal went still arrives
    EXPECT_EQ(heard, 2);
    direct.cancel();
    later.cancel();
}

}  // namespace
}  // namespace nookery
