#include "tabs/TabSupport.h"

#include "design/AppIcon.h"
#include "design/Color.h"
#include "design/DHIcon.h"
#include "design/Font.h"
#include "design/PlainLabel.h"
#include "editor/EditorText.h"
#include "engine/ContextManager.h"
#include "model/UnicodeText.h"
#include "platform/Workspace.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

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
    if (auto icon = installedApplicationIcon(path.string(), points, dpr)) return *icon;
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

namespace {

// A row of the applications chooser. Its icon is looked up when the row is first drawn: with thousands of
// entries, most never come into sight, and an icon the theme lacks costs a lookup of the entry's file.
class ApplicationChooserRow final : public QListWidgetItem {
public:
    ApplicationChooserRow(const InstalledApplication& application, qreal dpr, QListWidget* list)
        : QListWidgetItem(oneLine(QString::fromStdString(application.name)), list),
          iconName_(application.icon),
          bundlePath_(application.bundlePath),
          dpr_(dpr) {
        setToolTip(plainToolTip(QString::fromStdString(application.bundlePath)));
    }

    QVariant data(int role) const override {
        if (role != Qt::DecorationRole) return QListWidgetItem::data(role);
        if (!icon_) {
            QIcon icon = applicationIconNamed(iconName_);
            if (icon.isNull()) icon = QIcon(fileIcon(bundlePath_, 20, dpr_));
            icon_ = std::move(icon);
        }
        return *icon_;
    }

private:
    std::string iconName_;
    std::string bundlePath_;
    qreal dpr_;
    mutable std::optional<QIcon> icon_;
};

}  // namespace

ApplicationChooser installedApplicationsChooser(std::shared_ptr<Workspace> workspace) {
    return [workspace](QWidget* parent) -> std::optional<std::vector<stdfs::path>> {
        const auto applications = workspace ? workspace->installedApplications() : std::vector<InstalledApplication>{};
        QDialog dialog(parent);
        dialog.setWindowTitle(QStringLiteral("Applications"));
        auto* column = new QVBoxLayout(&dialog);
        auto* search = new QLineEdit(&dialog);
        search->setPlaceholderText(QStringLiteral("Search"));
        search->setClearButtonEnabled(true);
        column->addWidget(search);
        auto* list = new QListWidget(&dialog);
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setIconSize(QSize(20, 20));
        // A long name ends in an ellipsis (its tooltip has the path) rather than widening the list.
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setTextElideMode(Qt::ElideRight);
        // Every row is one line with a 20-point icon: the list lays them out without asking each for its icon.
        list->setUniformItemSizes(true);
        const qreal dpr = dialog.devicePixelRatioF();
        for (const auto& application : applications) new ApplicationChooserRow(application, dpr, list);
        // The search keeps the applications whose name holds the text, ignoring case; a hidden row is never
        // chosen.
        QObject::connect(search, &QLineEdit::textChanged, list, [list](const QString& text) {
            const QString wanted = text.trimmed();
            for (int row = 0; row < list->count(); ++row) {
                QListWidgetItem* item = list->item(row);
                const bool shown = wanted.isEmpty() || item->text().contains(wanted, Qt::CaseInsensitive);
                item->setHidden(!shown);
                if (!shown) item->setSelected(false);
            }
        });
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
        search->setFocus();
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        std::vector<stdfs::path> chosen;
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->isSelected() && !list->item(row)->isHidden())
                chosen.push_back(applications[size_t(row)].bundlePath);
        if (chosen.empty()) return std::nullopt;
        return chosen;
    };
}

}  // namespace nookery
