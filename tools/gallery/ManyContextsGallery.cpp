// The strip and the popover with a thousand contexts, among them a 300-character name and a hostile one (markup,
// an ampersand, breaks, a right-to-left override), at their start and scrolled to the middle.
#include "GallerySupport.h"
#include "app/MenuBarPopover.h"
#include "editor/ContextStrip.h"
#include "model/AppData.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

using namespace nookery;
using namespace nookery::gallery;

// Loads a thousand generated contexts into a manager on the simulated host, then draws the strip
// and the popover from it, each at its start and scrolled by 499 steps. The two awkward names
// occur early and again just past the middle, so both positions show them. A failed save turns the
// result false, yet the remaining pictures are still drawn.
bool manyContextsPages(const QDir& out) {
    QTemporaryDir home;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) qunsetenv(name);
    qputenv("HOME", home.path().toUtf8());
    GalleryHost sim;

    AppData data;
    std::string longName;
    while (longName.size() < 300) longName += "A long context name that goes on ";
    // The phrase has 33 characters, so the loop stops at ten of them, 330; the cut brings the name
    // to exactly 300.
    longName.resize(300);
    const std::string hostile = "<b>Work</b> &amp; Play\n\tline two \u202Eevil";
    for (int i = 1; i <= 1000; ++i) {
        std::string name = "Context " + std::to_string(i);
        if (i == 2 || i == 501) name = longName;
        if (i == 3 || i == 502) name = hostile;
        ContextProfile c = ContextProfile::make(name, i % 2 ? "briefcase.fill" : "cup.and.saucer.fill");
        // Slots count from 0: contexts 1 to 9 get slots 0 to 8, and the rest get none.
        c.hotkeySlot = i <= 9 ? std::optional<std::int64_t>(i - 1) : std::nullopt;
        data.contexts.push_back(c);
    }
    data.activeContextID = data.contexts[2].id;
    auto manager = loadManager(sim, encodeAppData(data));
    settle(sim, 100);

    bool ok = true;
    {
        ContextEditorWindow window(manager, galleryOptions());
        window.resize(ContextEditorWindow::minimumWidth, ContextEditorWindow::minimumHeight);
        window.show();
        window.select(data.contexts[1].id);
        settle(sim);
        ok &= saveWidget(*window.strip(), out, "many-01-strip-start");
        QScrollBar* bar = window.strip()->scrollArea()->horizontalScrollBar();
        // Skips 499 cards with their gaps, which brings contexts 501 and 502 into view. The window
        // must be settled first, because a scroll bar clamps a value to its present range.
        bar->setValue(499 * (GalleryCard::cardWidth + 10));
        settle(sim);
        ok &= saveWidget(*window.strip(), out, "many-02-strip-middle");
        window.close();
    }
    {
        PopoverServices services;
        services.manager = manager;
        MenuBarPopover popover(services);
        popover.show();
        settle(sim);
        ok &= saveWidget(popover, out, "many-03-popover-start");
        QScrollBar* bar = popover.listArea()->verticalScrollBar();
        bar->setValue(499 * (MenuBarPopover::kRowHeight + 1));
        settle(sim);
        ok &= saveWidget(popover, out, "many-04-popover-middle");
        popover.close();
    }
    manager.reset();
    settle(sim, 20);
    return ok;
}
