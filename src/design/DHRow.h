#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace nookery {

// A labelled settings row: the label (and an optional hint below it) on the left, the content on the right,
// and, when asked for, a one-point rule above the row.
class DHRow : public QWidget {
public:
    static constexpr int verticalPadding = 10;
    static constexpr int horizontalPadding = 2;
    static constexpr int spacing = 12;

    // The row takes ownership of `content` (may be null for an empty row end).
    DHRow(QString label, std::optional<QString> hint, bool showDivider, QWidget* content, QWidget* parent = nullptr);

    QLabel* labelView() const { return label_; }
    QLabel* hintView() const { return hint_; }
    // The rule above the row, or null without a divider.
    QWidget* divider() const { return divider_; }
    QWidget* content() const { return content_; }

private:
    QLabel* label_ = nullptr;
    QLabel* hint_ = nullptr;
    QWidget* divider_ = nullptr;
    QWidget* content_ = nullptr;
};

// A one-point rule filled with the hairline colour, as wide as its parent allows.
class DHDivider : public QWidget {
public:
    explicit DHDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace nookery
