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
// The card always has its full height: the texts wrap over as many lines as they need and every row shows. Given
// less height than that (a small screen, a short editor window), the card scrolls as a whole.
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
    // The change texts' labels, in order.
    const std::vector<QLabel*>& rowLabels() const { return rowLabels_; }
    // What scrolls the whole card when the view is shorter than the card.
    QScrollArea* cardArea() const { return cardArea_; }
    DHButton* restoreButton() const { return restore_; }
    DHButton* updateButton() const { return update_; }
    QWidget* closeButton() const { return close_; }

private:
    QLabel* subject_;
    QScrollArea* cardArea_;
    std::vector<QLabel*> rowLabels_;
    DHButton* restore_;
    DHButton* update_;
    QWidget* close_;
};

}  // namespace nookery
