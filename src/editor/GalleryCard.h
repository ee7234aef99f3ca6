#pragma once

#include "foundation/Published.h"
#include "model/ContextProfile.h"
#include "model/URL.h"

#include <QAbstractButton>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace nookery {

class CachedWallpaperImage;
class MiniDock;
class RoundedOverlay;

// The card of one context in the editor's strip: its wallpaper (or the placeholder of its seed), a miniature of
// its Dock, "ACTIVE" when it is the active context, its hot-key chip, and a bar with its icon, name and caption.
// A click runs `onTap`.
class GalleryCard : public QAbstractButton {
public:
    static constexpr int cardWidth = 180;
    static constexpr int cardHeight = 132;
    static constexpr qreal cornerRadius = 10;

    struct Inputs {
        ContextProfile context;
        bool isActive = false;
        bool isSelected = false;
        std::optional<QString> shortcut;
        // The file the card previews (the built-in or main display's wallpaper), if any.
        std::optional<URL> previewURL;
        // The edge the Dock sits at, as the editor shows it: "top" for a desktop's dock captured at the top, which
        // the Dock's positions cannot name; otherwise the position's own.
        std::string dockEdge;
    };

    GalleryCard(Inputs inputs, std::function<void()> onTap, QWidget* parent = nullptr);

    const Inputs& inputs() const { return inputs_; }
    // Shows `inputs` in place when they differ from the shown ones only in what the card's face draws (name, icon,
    // rule count, "ACTIVE", the hot key) and answers true; false, changing nothing, when the card has to be made
    // again (another context, wallpaper, Dock or selection).
    bool showInPlace(const Inputs& inputs);
    int seed() const { return seed_; }
    int appCount() const { return appCount_; }
    QString caption() const;
    MiniDock* miniDock() const { return dock_; }
    RoundedOverlay* edge() const { return edge_; }

    QSize sizeHint() const override { return {cardWidth, cardHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool dockAtTop() const { return inputs_.dockEdge == "top"; }
    class Face;
    void placeDock();

    Inputs inputs_;
    int seed_;
    int appCount_;
    Subscription countSubscription_;
    CachedWallpaperImage* wallpaper_ = nullptr;
    MiniDock* dock_ = nullptr;
    QWidget* face_ = nullptr;
    RoundedOverlay* edge_ = nullptr;
};

// The dashed card after the contexts that adds one.
class AddGalleryCard : public QAbstractButton {
public:
    AddGalleryCard(QString title, QString icon, bool accent, std::function<void()> onTap, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {GalleryCard::cardWidth, GalleryCard::cardHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString icon_;
    bool accent_;
};

}  // namespace nookery
