// The session's installed applications in the views: the chooser of the Apps and Dock tabs and the quit prompt,
// with desktop entries of short, long and hostile names whose icons are real image files.
#include "GallerySupport.h"

#include "panels/DisabledAppsPromptView.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/LinuxWorkspace.h"
#include "tabs/TabSupport.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <fstream>
#include <set>

namespace nookery::gallery {

namespace {

// Writes a few desktop entries into a temporary folder and saves pictures of two views that list
// them, the quit prompt and the application chooser. One table feeds both the files and the
// prompt's list, so ids and names agree. The prompt reaches the folder through XDG_DATA_HOME,
// which is changed for the length of the page, while the chooser gets it directly through its
// workspace.
struct GalleryEntry {
    std::string id;
    std::string name;
    std::string icon;
};

// The phrase has 27 characters, so 12 copies make 324, which are cut to 300.
std::vector<GalleryEntry> galleryEntries() {
    std::string longName;
    while (longName.size() < 300) longName += "Very Long Application Name ";
    longName.resize(300);
    const std::string icons = NOOKERY_ICON_DIR;
    return {
        {"org.example.Mail", "Mail", icons + "/envelope.svg"},
        {"org.example.Long", longName, icons + "/journal-text.svg"},
        {"org.example.Hostile", "<b>Bold</b> &amp; \u202Egnp.exe\n$(rm -rf ~)", icons + "/terminal.svg"},
        {"org.example.NoIcon", "No Icon Here", ""},
    };
}

}  // namespace

bool applicationsPages(const QDir& out) {
    QTemporaryDir data;
    if (!data.isValid()) return false;
    const std::filesystem::path folder = data.path().toStdString() + "/applications";
    std::filesystem::create_directories(folder);
    for (const auto& entry : galleryEntries()) {
        std::string name = entry.name;
        // A raw line break would end the Name line and turn the rest into a line of its own. The
        // format's escape, a backslash and an n, is written instead; it holds no line break, so
        // the search comes to an end.
        for (auto at = name.find('\n'); at != std::string::npos; at = name.find('\n')) name.replace(at, 1, "\\n");
        std::ofstream(folder / (entry.id + ".desktop"))
            << "[Desktop Entry]\nType=Application\nExec=/bin/true\nName=" << name << "\nIcon=" << entry.icon << "\n";
    }
    // The prompt finds icons among the session's entries: this page's folder is the session's user folder.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());

    bool ok = true;
    {
        std::vector<DisabledApp> apps;
        std::set<std::string> selection;
        for (const auto& entry : galleryEntries()) {
            apps.push_back(DisabledApp{entry.id, (folder / (entry.id + ".desktop")).string(), entry.name, true});
            selection.insert(entry.id);
        }
        DisabledAppsPromptView prompt("Work", apps, {}, {}, selection);
        prompt.resize(460, prompt.sizeHint().height());
        prompt.show();
        QCoreApplication::processEvents();
        ok &= saveWidget(prompt, out, QStringLiteral("40-quit-prompt-desktop-entries"));
    }

    auto workspace = std::make_shared<LinuxWorkspace>(DesktopEntries({folder}), std::make_shared<NoSessionWindows>());
    for (const QString& search : {QString(), QStringLiteral("long")}) {
        // The chooser runs modally and returns when its dialog is closed, so the timer is queued
        // before the call and fires inside the dialog's event loop. It draws the dialog and
        // rejects it, which lets the call return while the captured references are still valid.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            if (!search.isEmpty()) dialog->findChild<QLineEdit*>()->setText(search);
            QCoreApplication::processEvents();
            ok &= saveWidget(*dialog, out,
                             search.isEmpty() ? QStringLiteral("41-app-chooser") : QStringLiteral("42-app-chooser-search"));
            dialog->reject();
        });
        (void)installedApplicationsChooser(workspace)(nullptr);
    }

    // A null value means the variable was not set, so it is removed again and not left behind as
    // an empty one.
    if (saved.isNull()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", saved);
    return ok;
}

}  // namespace nookery::gallery
