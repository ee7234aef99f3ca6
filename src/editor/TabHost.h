#pragma once

#include "design/Binding.h"
#include "editor/EditorServices.h"
#include "model/ContextProfile.h"

#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QVBoxLayout;

namespace nookery {

class ContextManager;

// The tabs the host shows (every tab but Overview).
enum class LegacyTabKind { general, desktop, dock, apps, automations };

// What a tab body is made with.
struct TabBodyInputs {
    std::shared_ptr<ContextManager> manager;
    // The context to show, as the host holds it now.
    ContextProfile context;
    // The name and icon being edited (the General tab): writing a non-empty value stores it in the context.
    Binding<QString> localName;
    Binding<QString> localIcon;
    // The Desktop items the Desktop tab lists (loaded by the host for the desktop kind only).
    Binding<std::vector<std::filesystem::path>> desktopFiles;
    // The alert runner and the file chooser, replaceable in tests.
    const EditorServices* services = nullptr;
};

// A tab body that can be handed another context while it stays on screen, keeping its own view state. A body
// that does not implement it is made again when the shown context changes to another one.
class ContextTabBody {
public:
    virtual ~ContextTabBody() = default;
    virtual void showContext(const ContextProfile& context) = 0;
};

using TabBodyFactory = std::function<QWidget*(const TabBodyInputs& inputs)>;
using TabBodyFactories = std::map<LegacyTabKind, TabBodyFactory>;

// The tab bodies of the application: the General tab and, as they are added, the Desktop, Dock, Apps and
// Automations tabs, one registration line each.
TabBodyFactories standardTabBodies();

// Shows the body of one tab for the shown context and holds the working state the bodies bind to: the name
// and icon being edited, written back to the context on every non-empty change, and the Desktop item list.
// A kind without a registered body shows nothing.
class LegacyTabHost : public QWidget {
public:
    LegacyTabHost(std::shared_ptr<ContextManager> manager, LegacyTabKind kind, const TabBodyFactories& factories,
                  const EditorServices& services, QWidget* parent = nullptr);

    // The shown context, handed in on every redraw; another id loads the working state again.
    void setContext(const ContextProfile& context);

    LegacyTabKind kind() const { return kind_; }
    const ContextProfile& context() const { return ctx_; }
    QWidget* body() const { return body_; }
    const QString& localName() const { return localName_; }
    const QString& localIcon() const { return localIcon_; }
    const std::vector<std::filesystem::path>& desktopFiles() const { return desktopFiles_; }

    // The edits of the bound values: a non-empty value is stored in the context and a save is asked for.
    void setLocalName(const QString& name);
    void setLocalIcon(const QString& icon);

private:
    void loadLocalState();
    void makeBody();
    void commit(const std::function<void(ContextProfile&)>& change);

    std::shared_ptr<ContextManager> manager_;
    LegacyTabKind kind_;
    const TabBodyFactories& factories_;
    const EditorServices& services_;
    ContextProfile ctx_;
    bool hasContext_ = false;
    QString localName_;
    QString localIcon_;
    std::vector<std::filesystem::path> desktopFiles_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* body_ = nullptr;
};

}  // namespace nookery
