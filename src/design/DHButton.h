#pragma once

#include "design/Elevation.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include <functional>
#include <optional>

namespace nookery {

// The push button of the application's own look: a rounded, fixed-height capsule of text with optional icons
// before and after it, in one of five variants and three sizes. It dims while hovered and when disabled and shows
// the pointing hand over an enabled button. The title is shown verbatim.
class DHButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Variant { default_, subtle, ghost, primary, danger };
    enum class Size { sm, md, lg };

    struct Metrics {
        qreal height;
        qreal horizontalPadding;
        qreal fontSize;  // system font, medium weight; icons are one point larger
        qreal spacing;   // between an icon and the title
        qreal cornerRadius;
    };
    struct Palette {
        QColor fg;
        QColor bg;
        std::optional<std::pair<QColor, QColor>> bgGradient;  // top to bottom
        QColor stroke;
        qreal strokeWidth;
        QColor shadow;
        qreal shadowRadius;
    };
    static Metrics metrics(Size size);
    static Palette palette(Variant variant);
    static constexpr qreal disabledOpacity = 0.4;
    static constexpr qreal hoverOpacity = 0.92;

    explicit DHButton(QString title = {}, Variant variant = Variant::default_, Size size = Size::md,
                      QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    const std::optional<QString>& iconName() const { return icon_; }
    const std::optional<QString>& iconRightName() const { return iconRight_; }
    Variant variant() const { return variant_; }
    Size buttonSize() const { return size_; }
    // The button's enabled state is QWidget's: a button is disabled by setEnabled(false) or setDisabled(true),
    // and also while a view it sits in is disabled.
    bool isDisabled() const { return !isEnabled(); }
    const std::optional<QColor>& foregroundOverride() const { return foregroundOverride_; }
    bool isHovering() const { return hovering_; }

    void setTitle(const QString& title);
    void setIconName(std::optional<QString> icon);
    void setIconRightName(std::optional<QString> icon);
    void setVariant(Variant variant);
    void setButtonSize(Size size);
    void setForegroundOverride(std::optional<QColor> color);
    // Runs on click.
    void setAction(std::function<void()> action);

    // The colour of the title and icons: the override when set, else the variant's.
    QColor foreground() const;
    // The opacity the button is drawn at now.
    qreal currentOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Records whether the pointer is over the button.
    void setHovering(bool inside);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // A disabled button ignores clicks, is drawn at 0.4 and leaves the cursor alone; hover is still recorded.
    void changeEvent(QEvent* event) override;

private:
    void restyle();
    void followEnabled();

    QString title_;
    std::optional<QString> icon_;
    std::optional<QString> iconRight_;
    Variant variant_;
    Size size_;
    std::optional<QColor> foregroundOverride_;
    std::function<void()> action_;
    bool hovering_ = false;
};

}  // namespace nookery
