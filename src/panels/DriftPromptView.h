#pragma once

#include "model/DriftReport.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;

namespace nookery {

class DHButton;

// The drift card, in the floating panel and in the editor's sheet: what has drifted from the active context,
// one row per change, and the answers "Reset to Saved", "Keep New Layout" and the close button ("Dismiss").
// When the card is given less height than it needs, the rows scroll and the header and buttons stay in view.
class DriftPromptView : public QWidget {
public:
    static constexpr int kCardWidth = 420;

    DriftPromptView(std::string contextName, DriftReport report, std::function<void()> onRestore,
                    std::function<void()> onUpdate, std::function<void()> onDismiss, QWidget* parent = nullptr);

    static QString subjectLine(const DriftReport& report, const std::string& contextName);
    static QString changeText(const DriftChange& change);
    static QString kindMark(DriftKind kind);
    static QColor kindColor(DriftKind kind);

    QString subjectText() const;
    // The change texts of the rows, in order.
    QStringList rowTexts() const;
    QScrollArea* rowsArea() const { return rowsArea_; }
    DHButton* restoreButton() const { return restore_; }
    DHButton* updateButton() const { return update_; }
    QWidget* closeButton() const { return close_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* host_;
    QLabel* subject_;
    QScrollArea* rowsArea_;
    QWidget* rowsWidget_;
    int naturalRowsHeight_ = 0;
    std::vector<QLabel*> rowLabels_;
    DHButton* restore_;
    DHButton* update_;
    QWidget* close_;
};

}  // namespace nookery
