#include "tabs/TabSupport.h"

#include "design/Color.h"
#include "design/DHIcon.h"
#include "design/Font.h"
#include "design/PlainLabel.h"
#include "editor/EditorText.h"
#include "engine/ContextManager.h"
#include "model/UnicodeText.h"
#include "foundation/Paths.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace nookery {

namespace stdfs = std::filesystem;

void editStoredContext(ContextManager& manager, const UUID& id, const std::function<void(ContextProfile&)>& change) {
    auto copy = manager.context(id);
    if (!copy) return;
    change(*copy);
    manager.updateContext(copy, id);
    manager.saveContexts();
}

QString plainToolTip(const QString& text) {
    // Qt takes a tooltip that looks like markup for rich text; an escaped text inside an explicit paragraph is
    // shown exactly as written.
    return QStringLiteral("<p style='white-space:pre'>") + oneLine(text).toHtmlEscaped() + QStringLiteral("</p>");
}

QString wrappedPlainToolTip(const QString& text, int maxWidth) {
    QTextLayout layout(oneLine(text), QToolTip::font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(maxWidth);
        lines << layout.text().mid(line.textStart(), line.textLength()).trimmed().toHtmlEscaped();
    }
    layout.endLayout();
    return QStringLiteral("<p style='white-space:pre'>") + lines.join(QStringLiteral("<br>")) + QStringLiteral("</p>");
}

QLabel* emptyListText(const QString& text) {
    auto* label = makePlainLabel(text, Font::system(12), Color::text2());
    label->setWordWrap(true);
    label->setContentsMargins(0, 6, 0, 6);
    return label;
}

QString displayName(const stdfs::path& item) { return QString::fromStdString(item.filename().string()); }

QPixmap fileIcon(const stdfs::path& path, int points, qreal dpr) {
    const int pixels = qRound(points * dpr);
    std::error_code ec;
    if (!path.empty() && stdfs::exists(path, ec)) {
        static QFileIconProvider provider;
        const QIcon icon = provider.icon(QFileInfo(QString::fromStdString(path.string())));
        const QPixmap source = icon.pixmap(QSize(256, 256));
        if (!source.isNull()) {
            QPixmap scaled = source.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            scaled.setDevicePixelRatio(dpr);
            return scaled;
        }
    }
    QPixmap fallback(pixels, pixels);
    fallback.fill(Qt::transparent);
    fallback.setDevicePixelRatio(dpr);
    QPainter painter(&fallback);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Color::bg3());
    painter.drawRoundedRect(QRectF(0, 0, points, points), points * 0.22, points * 0.22);
    DHIcon::paint(painter, QRectF(0, 0, points, points), QStringLiteral("grid"), points * 0.5, Color::text2(),
                  FontWeight::medium);
    return fallback;
}

std::vector<stdfs::path> installedApplicationFolders() {
    const auto root = paths::hostRoot();
    if (!root) return {};
    return {*root / "Applications", *root / "System" / "Applications"};
}

namespace {

bool isApplicationName(const std::string& name) {
    return name.size() > 4 && name.front() != '.' && name.compare(name.size() - 4, 4, ".app") == 0;
}

std::vector<stdfs::path> sortedEntries(const stdfs::path& folder) {
    std::vector<stdfs::path> entries;
    std::error_code ec;
    for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    std::stable_sort(entries.begin(), entries.end(), [](const stdfs::path& a, const stdfs::path& b) {
        return localizedCaseInsensitiveLess(a.filename().string(), b.filename().string());
    });
    return entries;
}

}  // namespace

std::vector<stdfs::path> installedApplications(const std::vector<stdfs::path>& folders) {
    std::vector<stdfs::path> found;
    for (const auto& folder : folders) {
        std::vector<stdfs::path> deeper;
        for (const auto& entry : sortedEntries(folder)) {
            std::error_code ec;
            if (!stdfs::is_directory(entry, ec)) continue;
            const std::string name = entry.filename().string();
            if (isApplicationName(name)) {
                found.push_back(entry);
            } else if (name.front() != '.') {
                for (const auto& inner : sortedEntries(entry))
                    if (isApplicationName(inner.filename().string()) && stdfs::is_directory(inner, ec))
                        deeper.push_back(inner);
            }
        }
        found.insert(found.end(), deeper.begin(), deeper.end());
    }
    return found;
}

ApplicationChooser installedApplicationsChooser() {
    return [](QWidget* parent) -> std::optional<std::vector<stdfs::path>> {
        const auto applications = installedApplications(installedApplicationFolders());
        QDialog dialog(parent);
        dialog.setWindowTitle(QStringLiteral("Applications"));
        auto* column = new QVBoxLayout(&dialog);
        auto* list = new QListWidget(&dialog);
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setIconSize(QSize(20, 20));
        for (const auto& application : applications) {
            QString name = oneLine(displayName(application));
            if (name.endsWith(QStringLiteral(".app"))) name.chop(4);
            auto* item = new QListWidgetItem(QIcon(fileIcon(application, 20, dialog.devicePixelRatioF())), name, list);
            item->setToolTip(plainToolTip(QString::fromStdString(application.string())));
        }
        column->addWidget(list);
        auto* buttons = new QDialogButtonBox(&dialog);
        auto* add = buttons->addButton(QStringLiteral("Add"), QDialogButtonBox::AcceptRole);
        buttons->addButton(QDialogButtonBox::Cancel);
        add->setDefault(true);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
        column->addWidget(buttons);
        dialog.resize(420, 460);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        std::vector<stdfs::path> chosen;
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->isSelected()) chosen.push_back(applications[size_t(row)]);
        if (chosen.empty()) return std::nullopt;
        return chosen;
    };
}

}  // namespace nookery
