#pragma once

#include "model/DriftReport.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <optional>

class QWidget;

namespace nookery {

// A modal alert: the message, the informative text, the buttons in order (the first is the default), which
// one (if any) is destructive, and whether it is drawn as a warning. Every text is shown as plain text.
struct AlertSpec {
    QString message;
    QString informative;
    QStringList buttons;
    int destructiveButton = -1;
    bool warning = false;
};
// Runs an alert modally over `parent` and answers the index of the pressed button, or -1 when it was closed
// without one (Escape). A nested event loop runs meanwhile: timers, the engine and hot keys go on.
using AlertRunner = std::function<int(QWidget* parent, const AlertSpec& alert)>;
// Asks for one local image file; none when cancelled. Runs a nested event loop like the alert.
using ImageFileChooser = std::function<std::optional<std::filesystem::path>(QWidget* parent)>;

// The three answers of the drift card.
struct DriftCardActions {
    std::function<void()> onRestore;
    std::function<void()> onUpdate;
    std::function<void()> onDismiss;
};
// Builds the drift card (the floating panels' drift prompt view) for the editor's sheet.
using DriftCardFactory =
    std::function<QWidget*(const QString& contextName, const DriftReport& report, DriftCardActions actions)>;

// The modal dialogs the editor runs, replaceable in tests.
struct EditorServices {
    AlertRunner runAlert;
    ImageFileChooser chooseImage;
};

// A message box with "Delete"-style destructive buttons and the last button (Cancel) as the escape button.
AlertRunner messageBoxAlertRunner();
// A file dialog offering the image types Qt can read.
ImageFileChooser imageFileDialogChooser();

}  // namespace nookery
