#pragma once

#include "platform/Displays.h"

#include <memory>

class QObject;
class QScreen;

namespace nookery {

// The displays as Qt sees them (QScreen). A display's name is its model name where the system reports one,
// else its connector name; its frame is the screen's geometry in device-independent pixels, which are the
// points of the rest of the program. Must be made and used on the GUI thread after the QGuiApplication exists.
class QtDisplays final : public Displays {
public:
    QtDisplays();
    ~QtDisplays() override;

    std::vector<Display> screens() const override;
    Signal<>& displaysChanged() override { return changed_; }

    static Display describe(const QScreen& screen);

private:
    void watch(QScreen* screen);

    Signal<> changed_;
    std::unique_ptr<QObject> context_;
};

}  // namespace nookery
