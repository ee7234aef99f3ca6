#pragma once

// The editor's tests in one place: a loaded context manager on the simulated host, the editor window with a
// scripted alert runner, image chooser and drift card, and helpers to drive the virtual clock and Qt together.

#include "editor/ContextEditorWindow.h"
#include "engine/ContextManager.h"
#include "support/SimulatedHost.h"

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nookery::test {

class EditorTest : public ::testing::Test {
protected:
    struct Stored {
        std::string id;
        std::string name;
        std::string icon = "briefcase";
        std::string extra{};  // more JSON members, with a leading comma
    };

    SimulatedHost sim;
    std::shared_ptr<ContextManager> manager;
    std::unique_ptr<ContextEditorWindow> window;

    // The alert runner: records each alert, runs `duringAlert` (the nested loop's work), answers the next answer.
    std::vector<AlertSpec> alerts;
    std::deque<int> alertAnswers;
    std::function<void()> duringAlert;
    // The chooser: runs `duringChooser`, then answers the next file (none: cancelled).
    std::deque<std::optional<std::filesystem::path>> chosenFiles;
    std::function<void()> duringChooser;
    int chooserRuns = 0;
    // The drift cards made for the sheet; the last one's actions.
    int driftCardsMade = 0;
    QString driftCardName;
    DriftCardActions driftActions;

    const Display studio{"display-1", "Studio Display", {0, 0, 800, 600}};
    const std::string studioKey = "Studio Display-800.0x600.0";

    void SetUp() override { sim.displays->setScreens({studio}); }

    void TearDown() override {
        window.reset();
        manager.reset();
        sim.executor->runUntilIdle();
    }

    static std::string uuid(int n) {
        char text[37];
        std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012X", n, n);
        return text;
    }
    static UUID id(int n) { return *UUID::fromString(uuid(n)); }

    // Writes the data file and loads the manager from it.
    void load(const std::vector<Stored>& contexts, std::optional<int> active = std::nullopt) {
        std::string json = R"({"contexts":[)";
        for (size_t i = 0; i < contexts.size(); ++i) {
            const auto& c = contexts[i];
            json += (i ? "," : "") + std::string(R"({"id":")") + c.id + R"(","name":)" +
                    nlohmann::json(c.name).dump() + R"(,"icon":")" + c.icon + "\"" + c.extra + "}";
        }
        json += "]";
        if (active) json += R"(,"activeContextID":")" + uuid(*active) + "\"";
        json += "}";
        SimulatedHost::write(sim.dataFile(), json);
        manager = ContextManager::create(sim.host);
        settle();
        ASSERT_TRUE(manager->isLoaded.get());
    }
    // Contexts 1..n named "Context 1".."Context n".
    void loadNumbered(int n, std::optional<int> active = std::nullopt) {
        std::vector<Stored> contexts;
        for (int i = 1; i <= n; ++i) contexts.push_back({uuid(i), "Context " + std::to_string(i)});
        load(contexts, active);
    }

    ContextEditorWindow::Options options() {
        ContextEditorWindow::Options o;
        o.title = QStringLiteral("Nookery Editor");
        o.welcomeTitle = QStringLiteral("Welcome to Nookery");
        o.services.runAlert = [this](QWidget*, const AlertSpec& alert) {
            alerts.push_back(alert);
            if (duringAlert) duringAlert();
            if (alertAnswers.empty()) return -1;
            const int answer = alertAnswers.front();
            alertAnswers.pop_front();
            return answer;
        };
        o.services.chooseImage = [this](QWidget*) -> std::optional<std::filesystem::path> {
            ++chooserRuns;
            if (duringChooser) duringChooser();
            if (chosenFiles.empty()) return std::nullopt;
            auto file = chosenFiles.front();
            chosenFiles.pop_front();
            return file;
        };
        o.driftCard = [this](const QString& name, const DriftReport&, DriftCardActions actions) {
            ++driftCardsMade;
            driftCardName = name;
            driftActions = std::move(actions);
            auto* card = new QWidget;
            card->setFixedSize(420, 200);
            return card;
        };
        return o;
    }

    ContextEditorWindow& open(bool show = true) {
        window = std::make_unique<ContextEditorWindow>(manager, options());
        if (show) {
            window->resize(ContextEditorWindow::minimumWidth, ContextEditorWindow::minimumHeight);
            window->show();
        }
        settle();
        return *window;
    }

    // Runs the main queue (and what it posts) and Qt's pending events until both are quiet.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            sim.executor->runUntilIdle();
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    void advance(double seconds) {
        sim.executor->advance(seconds);
        settle();
    }

    // A small image file under the temporary home.
    std::filesystem::path imageFile(const std::string& name, QSize size = {64, 40}) {
        const auto path = sim.home.root() / "Pictures" / name;
        std::filesystem::create_directories(path.parent_path());
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.save(QString::fromStdString(path.string()), "PNG");
        return path;
    }

    ContextProfile stored(int n) const { return *manager->context(id(n)); }
};

}  // namespace nookery::test
