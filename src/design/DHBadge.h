#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace nookery {

// A capsule label: the text in capitals, 18 points high, in one of four tones.
class DHBadge : public QWidget {
public:
    enum class Tone { default_, accent, green, amber };
    struct Palette {
        QColor foreground;
        QColor ground;
        QColor edge;
    };
    static Palette palette(Tone tone);
    static constexpr qreal badgeHeight = 18;
    static constexpr qreal horizontalPadding = 7;
    static constexpr qreal cornerRadius = 4;
    static constexpr qreal fontSize = 10.5;
    static constexpr qreal tracking = 0.4;

    explicit DHBadge(QString text = {}, Tone tone = Tone::default_, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    Tone tone() const { return tone_; }
    void setText(const QString& text);
    void setTone(Tone tone);
    // What is drawn: the text converted to upper case.
    QString displayText() const { return text_.toUpper(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Tone tone_;
};

}  // namespace nookery
