#include "app/PermissionStatus.h"

#include "foundation/Executor.h"
#include "onboarding/PermissionChecker.h"
#include "onboarding/PermissionViews.h"

namespace nookery {

void PermissionStatus::follow(PermissionChecker& checker, Queue& main) {
    forwarding_.clear();
    // The one flag follows the checker's three on a later turn, once they are all stored.
    for (const Published<bool>* flag :
         {&checker.desktopAccessGranted, &checker.systemAutomationGranted, &checker.wifiAccessGranted}) {
        forwarding_.push_back(flag->subscribeOn(main, [this, &checker](bool) { allGranted.set(checker.allGranted()); }));
    }
    PermissionRowsView::recheckPermissions(checker);
}

}  // namespace nookery
