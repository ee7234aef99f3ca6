#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

namespace nookery {

// A key cap: the text verbatim in the monospaced font, at least 18 wide and 20 high.
class DHKbd : public QWidget {
    // Known to the meta-object system, so a search for key caps among a row's children finds only key caps.
    Q_OBJECT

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

// The hot keys are shown with the Mac's key caps, "⌘" and "⌃"; on a PC keyboard they are the Super key and Ctrl.
// The short note says so where a hot key is shown; the tooltip spells out the keys of one hot key, `keys` being
// its caps in order (e.g. "⌘", "⌃", "1").
QString hotKeyCapsNote();
QString hotKeyCapsToolTip(const QStringList& keys);

}  // namespace nookery
