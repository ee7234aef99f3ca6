#pragma once

// The one host set-up of the application-shell tests: the simulated host, a loaded context manager and helpers
// to add contexts. Keep every test's host set-up here so it follows the core's host assembly in one place.

#include "engine/ContextManager.h"
#include "model/RuleRecords.h"
#include "support/SimulatedHost.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <string>

namespace nookery::test {

class AppTest : public ::testing::Test {
protected:
    SimulatedHost sim;
    std::shared_ptr<ContextManager> manager;

    void SetUp() override {
        manager = ContextManager::create(sim.host);
        run();
    }
    void TearDown() override {
        manager.reset();
        run();
    }
    // Runs the virtual main queue and the background queues until nothing is left, and Qt's events.
    void run() {
        sim.executor->runUntilIdle();
        QCoreApplication::processEvents();
        sim.executor->runUntilIdle();
    }
    // Adds a context named `name` with `rules` automation rules; its id.
    UUID add(const std::string& name, int rules = 0) {
        manager->createContext(name, "person");
        run();
        ContextProfile c = manager->contexts->back();
        for (int i = 0; i < rules; ++i) c.automationRules.push_back(AutomationRule{UUID::random(), {}});
        manager->updateContext(c, c.id);
        run();
        return c.id;
    }
};

}  // namespace nookery::test
