#pragma once

#include <QString>
#include <QWidget>

namespace nookery {

// A key cap: the text verbatim in the monospaced font, at least 18 wide and 20 high.
class DHKbd : public QWidget {
public:
    static constexpr qreal capMinimumWidth = 18;
    static constexpr qreal capMinimumHeight = 20;
    static constexpr qreal horizontalPadding = 5;
    static constexpr qreal cornerRadius = 4;

    explicit DHKbd(QString text = {}, qreal size = 11, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    qreal fontSize() const { return size_; }
    void setText(const QString& text);
    void setFontSize(qreal size);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    qreal size_;
};

}  // namespace nookery
