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

#include <QAbstractListModel>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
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

// The applications of the chooser, one row each. Nothing is made for a row until the list asks for it: with
// thousands of entries most never come into sight, and a QListWidget item per entry (with its text and tooltip)
// made the chooser's opening cost some 50-90 ms of main-thread work for 10,000 entries. A row's icon is looked
// up when it is first drawn, as an icon the theme lacks costs a lookup of the entry's file.
class ApplicationChooserModel final : public QAbstractListModel {
public:
    ApplicationChooserModel(std::vector<InstalledApplication> applications, qreal dpr, QObject* parent)
        : QAbstractListModel(parent),
          applications_(std::move(applications)),
          names_(applications_.size()),
          icons_(applications_.size()),
          dpr_(dpr) {}

    const std::vector<InstalledApplication>& applications() const { return applications_; }

    // The row's name on one line, as listed and searched.
    const QString& name(int row) const {
        auto& name = names_[size_t(row)];
        if (!name) name = oneLine(QString::fromStdString(applications_[size_t(row)].name));
        return *name;
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(applications_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const int row = index.row();
        switch (role) {
        case Qt::DisplayRole:
            return name(row);
        case Qt::ToolTipRole:
            return plainToolTip(QString::fromStdString(applications_[size_t(row)].bundlePath));
        case Qt::DecorationRole: {
            auto& icon = icons_[size_t(row)];
            if (!icon) {
                const auto& application = applications_[size_t(row)];
                QIcon found = applicationIconNamed(application.icon);
                if (found.isNull()) found = QIcon(fileIcon(application.bundlePath, 20, dpr_));
                icon = std::move(found);
            }
            return *icon;
        }
        default:
            return {};
        }
    }

private:
    const std::vector<InstalledApplication> applications_;
    mutable std::vector<std::optional<QString>> names_;
    mutable std::vector<std::optional<QIcon>> icons_;
    qreal dpr_;
};

}  // namespace

ApplicationChooser installedApplicationsChooser(std::shared_ptr<Workspace> workspace) {
    return [workspace](QWidget* parent) -> std::optional<std::vector<stdfs::path>> {
        auto applications = workspace ? workspace->installedApplications() : std::vector<InstalledApplication>{};
        QDialog dialog(parent);
        dialog.setWindowTitle(QStringLiteral("Applications"));
        auto* column = new QVBoxLayout(&dialog);
        auto* search = new QLineEdit(&dialog);
        search->setPlaceholderText(QStringLiteral("Search"));
        search->setClearButtonEnabled(true);
        column->addWidget(search);
        auto* list = new QListView(&dialog);
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setIconSize(QSize(20, 20));
        // A long name ends in an ellipsis (its tooltip has the path) rather than widening the list.
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setTextElideMode(Qt::ElideRight);
        // Every row is one line with a 20-point icon: the list lays them out without asking each for its icon.
        list->setUniformItemSizes(true);
        auto* model = new ApplicationChooserModel(std::move(applications), dialog.devicePixelRatioF(), list);
        list->setModel(model);
        // The search keeps the applications whose name holds the text, ignoring case; a hidden row is never
        // chosen.
        QObject::connect(search, &QLineEdit::textChanged, list, [list, model](const QString& text) {
            const QString wanted = text.trimmed();
            for (int row = 0; row < model->rowCount(); ++row) {
                const bool shown = wanted.isEmpty() || model->name(row).contains(wanted, Qt::CaseInsensitive);
                list->setRowHidden(row, !shown);
                if (!shown && list->selectionModel()->isRowSelected(row))
                    list->selectionModel()->select(model->index(row), QItemSelectionModel::Deselect);
            }
        });
        column->addWidget(list);
        auto* buttons = new QDialogButtonBox(&dialog);
        auto* add = buttons->addButton(QStringLiteral("Add"), QDialogButtonBox::AcceptRole);
        buttons->addButton(QDialogButtonBox::Cancel);
        add->setDefault(true);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        QObject::connect(list, &QListView::doubleClicked, &dialog, &QDialog::accept);
        column->addWidget(buttons);
        dialog.resize(420, 460);
        search->setFocus();
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        std::vector<stdfs::path> chosen;
        for (int row = 0; row < model->rowCount(); ++row)
            if (list->selectionModel()->isRowSelected(row) && !list->isRowHidden(row))
                chosen.push_back(model->applications()[size_t(row)].bundlePath);
        if (chosen.empty()) return std::nullopt;
        return chosen;
    };
}

}  // namespace nookery
