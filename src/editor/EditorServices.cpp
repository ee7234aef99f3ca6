/*
 * Supplies the editor's two modal dialogs as function objects that hold no state. Each call builds
 * its dialog on the stack, blocks in exec() and turns the outcome into a plain value: a button
 * index, or a path.
 */
#include "editor/EditorServices.h"

#include "design/PlainLabel.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>

namespace nookery {

AlertRunner messageBoxAlertRunner() {
    return [](QWidget* parent, const AlertSpec& alert) {
        QMessageBox box(parent);
        box.setIcon(alert.warning ? QMessageBox::Warning : QMessageBox::NoIcon);
        setPlainAlertTexts(box, alert.message, alert.informative);
        QList<QAbstractButton*> buttons;
        for (int i = 0; i < alert.buttons.size(); ++i) {
            const bool last = i == alert.buttons.size() - 1 && alert.buttons.size() > 1;
            // The destructive test comes first, so it wins even for the last button. {"Delete",
            // "Cancel"} with destructiveButton 0 gives the destructive and reject roles; a lone
            // button gets the accept role, since `last` needs more than one.
            const auto role = i == alert.destructiveButton ? QMessageBox::DestructiveRole
                              : last                       ? QMessageBox::RejectRole
                                                           : QMessageBox::AcceptRole;
            // A single "&" would be taken as a mnemonic mark and vanish from the title, so it is
            // doubled.
            auto* button = box.addButton(QString(alert.buttons[i]).replace(u'&', QStringLiteral("&&")), role);
            buttons.append(button);
        }
        if (!buttons.isEmpty()) {
            box.setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
            box.setEscapeButton(buttons.last());
        }
        box.exec();
        // The list keeps the order of alert.buttons, so the index fits the caller's list wherever
        // the platform places each role. A button not in the list gives -1.
        return int(buttons.indexOf(box.clickedButton()));
    };
}

ImageFileChooser imageFileDialogChooser() {
    return [](QWidget* parent) -> std::optional<std::filesystem::path> {
        // Becomes a name filter such as "Images (*.png *.jpg)", from the formats the installed Qt
        // image plugins report.
        QStringList patterns;
        for (const QByteArray& format : QImageReader::supportedImageFormats())
            patterns << QStringLiteral("*.") + QString::fromLatin1(format);
        QFileDialog dialog(parent);
        dialog.setFileMode(QFileDialog::ExistingFile);
        // Pictures live in the Pictures folder; without one, the home folder (never the program's working folder).
        QString start = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        if (start.isEmpty() || !QFileInfo(start).isDir()) start = QDir::homePath();
        dialog.setDirectory(start);
        dialog.setNameFilter(QStringLiteral("Images (%1)").arg(patterns.join(u' ')));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return std::filesystem::path(dialog.selectedFiles().first().toStdString());
    };
}

}  // namespace nookery
