/*
 * Keeps one tab body in step with the shown context. `setContext` stores the context, loads the
 * working state when the id changes, and then either hands the context to the body or makes a new
 * one. Edits come back through the bindings to the setters, which write them to the manager and
 * ask for a save.
 */
#include "editor/TabHost.h"

#include "engine/ContextManager.h"

#include <QVBoxLayout>

namespace nookery {

LegacyTabHost::LegacyTabHost(std::shared_ptr<ContextManager> manager, LegacyTabKind kind,
                             const TabBodyFactories& factories, const EditorServices& services, QWidget* parent)
    : QWidget(parent), manager_(std::move(manager)), kind_(kind), factories_(factories), services_(services) {
    setAttribute(Qt::WA_TranslucentBackground);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
}

void LegacyTabHost::setContext(const ContextProfile& context) {
    const bool otherContext = !hasContext_ || context.id != ctx_.id;
    ctx_ = context;
    hasContext_ = true;
    if (otherContext) loadLocalState();
    // A body that is no `ContextTabBody` stays untouched while the id is the same, so an edit in
    // progress is not lost to a redraw.
    auto* receiver = dynamic_cast<ContextTabBody*>(body_);
    if (body_ && receiver)
        receiver->showContext(ctx_);
    else if (!body_ || otherContext)
        makeBody();
}

void LegacyTabHost::loadLocalState() {
    // Loading shows the context's own values; it writes nothing back.
    localName_ = QString::fromStdString(ctx_.name);
    localIcon_ = QString::fromStdString(ctx_.icon);
    if (kind_ == LegacyTabKind::desktop) desktopFiles_ = manager_->desktopItemURLs();
}

void LegacyTabHost::makeBody() {
    if (body_) {
        layout_->removeWidget(body_);
        body_->hide();
        // Deletion waits for the event loop, so a body whose own handler led here is not destroyed
        // under it.
        body_->deleteLater();
        body_ = nullptr;
    }
    const auto factory = factories_.find(kind_);
    if (factory == factories_.end() || !factory->second) return;
    TabBodyInputs inputs;
    inputs.manager = manager_;
    inputs.context = ctx_;
    // The bindings point back into this host, so a body must not use them after the host is gone.
    inputs.localName = {[this] { return localName_; }, [this](const QString& v) { setLocalName(v); }};
    inputs.localIcon = {[this] { return localIcon_; }, [this](const QString& v) { setLocalIcon(v); }};
    inputs.desktopFiles = Binding<std::vector<std::filesystem::path>>::to(&desktopFiles_);
    inputs.services = &services_;
    body_ = factory->second(inputs);
    if (body_) layout_->addWidget(body_);
}

void LegacyTabHost::commit(const std::function<void(ContextProfile&)>& change) {
    // Starts from the manager's context, not from `ctx_`, which may be older and would undo
    // changes to other fields.
    auto stored = manager_->context(ctx_.id);
    if (!stored) return;
    change(*stored);
    manager_->updateContext(stored, ctx_.id);
    manager_->saveContexts();
}

void LegacyTabHost::setLocalName(const QString& name) {
    localName_ = name;
    // An emptied field stays empty on screen, but the stored name is kept.
    if (name.isEmpty()) return;
    commit([&](ContextProfile& c) { c.name = name.toStdString(); });
}

void LegacyTabHost::setLocalIcon(const QString& icon) {
    localIcon_ = icon;
    if (icon.isEmpty()) return;
    commit([&](ContextProfile& c) { c.icon = icon.toStdString(); });
}

}  // namespace nookery
