#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace nookery {

// A titled card: an optional header (title, subtitle and a trailing accessory) above the content, on the card
// ground with a rounded hairline edge and elevation 1. Without a title and without an accessory there is no
// header at all (a subtitle alone is not shown), and the content starts `pad` from the top.
class DHSection : public QWidget {
public:
    static constexpr qreal cornerRadius = 12;

    // The section takes ownership of `accessory` and `content`; a null accessory is the empty one.
    DHSection(std::optional<QString> title, std::optional<QString> subtitle, int pad, QWidget* accessory,
              QWidget* content, QWidget* parent = nullptr);

    // The header, or null when the section has none.
    QWidget* header() const { return header_; }
    QLabel* titleView() const { return title_; }
    QLabel* subtitleView() const { return subtitle_; }
    QWidget* accessory() const { return accessory_; }
    QWidget* content() const { return content_; }
    int pad() const { return pad_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int pad_;
    QWidget* header_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QWidget* accessory_ = nullptr;
    QWidget* content_ = nullptr;
};

}  // namespace nookery
