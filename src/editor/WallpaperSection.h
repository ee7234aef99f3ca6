#pragma once

#include "editor/EditorServices.h"
#include "model/ContextProfile.h"
#include "model/URL.h"
#include "platform/Displays.h"
#include "foundation/Published.h"

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QGridLayout;
class QLabel;

namespace nookery {

class CachedWallpaperImage;
class Executor;
class OpacityFade;
class ContextManager;
class DHButton;
class PopoverFrame;

// The picture area of one wallpaper tile: the thumbnail (or "Add wallpaper"), and, while the pointer is over
// a tile with a picture, the choose and remove buttons in its bottom right corner. 1.6 wide for 1 high.
class WallpaperPreviewArea : public QWidget {
public:
    // The hover buttons fade in and out over this long, ease-in-out, on the executor's run loop.
    static constexpr double kHoverFadeSeconds = 0.15;

    WallpaperPreviewArea(std::function<void()> onClick, std::function<void()> onChoose, std::function<void()> onRemove,
                         Executor& executor, QWidget* parent);
    ~WallpaperPreviewArea() override;
    void setURL(const std::optional<URL>& url);
    const std::optional<URL>& url() const { return url_; }
    void setHovering(bool hovering);
    bool isHovering() const { return hovering_; }
    QWidget* hoverControls() const { return controls_; }
    // The hover buttons' opacity: 0 hidden, 1 fully shown, in between while they fade.
    double hoverControlsOpacity() const;
    QAbstractButton* chooseButton() const { return choose_; }
    QAbstractButton* removeButton() const { return remove_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::function<void()> onClick_;
    std::optional<URL> url_;
    bool hovering_ = false;
    CachedWallpaperImage* image_ = nullptr;
    QWidget* controls_ = nullptr;
    QAbstractButton* choose_ = nullptr;
    QAbstractButton* remove_ = nullptr;
    std::unique_ptr<OpacityFade> controlsFade_;
};

// One display's wallpaper: the picture area and a caption with the display's name and size.
class WallpaperTile : public QWidget {
public:
    WallpaperTile(std::string screenKey, std::function<void(const std::string&)> onChoose,
                  std::function<void(const std::string&)> onRemove, Executor& executor, QWidget* parent);

    // `screen` is the connected display with this key, if any.
    void showWallpaper(const std::optional<URL>& url, const std::optional<Display>& screen);

    const std::string& screenKey() const { return key_; }
    WallpaperPreviewArea* previewArea() const { return area_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* resolutionLabel() const { return resolution_; }
    bool isPreviewShown() const { return preview_ != nullptr; }
    PopoverFrame* previewPopover() const { return preview_; }

    // Opens the large preview below the picture; with no readable picture it opens nothing.
    void openPreview();

    // The large preview's picture: only a local regular file is read (a FIFO, a device or a folder gives none
    // at once), decoded no larger than `maxPixel` on its longer side.
    static std::optional<QImage> loadPreview(const URL& url, qreal maxPixel);
    // "1512×982": the frame's size in points without the fractions.
    static QString resolutionText(const Display& screen);

private:
    std::string key_;
    std::optional<URL> url_;
    WallpaperPreviewArea* area_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* resolution_ = nullptr;
    QPointer<PopoverFrame> preview_;
};

// The "Desktop Appearance" card's content: a two-column grid with a tile per display (the connected ones first,
// then the saved ones of displays not connected now), and the capture and choose-file buttons. Also makes the
// card's "Reset" button. Every change goes through the context manager.
class WallpaperSection : public QWidget {
public:
    // A change of the capture button's "Captured!" look fades in over this long, ease-in-out.
    static constexpr double kCaptureFadeSeconds = 0.2;

    WallpaperSection(std::shared_ptr<ContextManager> manager, const EditorServices& services, QWidget* parent = nullptr);
    ~WallpaperSection() override;

    void showContext(const ContextProfile& context);
    // The card's header action ("Reset"); owned by whoever places it.
    DHButton* makeResetButton();

    // The keys of the tiles: the connected displays, then the context's saved keys, each key once.
    static std::vector<std::string> tileKeys(const std::vector<std::string>& connected, const ContextProfile& context);
    static std::vector<std::string> uniqueScreenIDs(const std::vector<std::string>& keys);

    std::vector<WallpaperTile*> tiles() const;
    DHButton* captureButton() const { return capture_; }
    DHButton* chooseFileButton() const { return chooseFile_; }
    // Why this desktop has no wallpapers to capture or set, under the buttons; none where it has them.
    QLabel* unavailableNote() const { return unavailableNote_; }
    // The button row's opacity: below 1 while a change of the capture state fades in.
    double buttonRowOpacity() const;

    void captureWallpaper();
    void chooseWallpaperFile();
    void confirmResetWallpapers();
    // Takes its own copy of the key: the tile that asks may be gone by the time the chooser returns.
    void chooseFile(std::string screenKey);
    void removeWallpaper(const std::string& screenKey);

private:
    void refresh();
    std::optional<Display> screenFor(const std::string& key) const;
    // The tile keys of the context with `id` as the manager holds it now.
    std::vector<std::string> currentTileKeys(const UUID& id) const;

    std::shared_ptr<ContextManager> manager_;
    const EditorServices& services_;
    ContextProfile context_;
    QGridLayout* grid_ = nullptr;
    std::map<std::string, WallpaperTile*> tiles_;
    std::vector<std::string> order_;
    DHButton* capture_ = nullptr;
    DHButton* chooseFile_ = nullptr;
    QLabel* unavailableNote_ = nullptr;
    std::unique_ptr<OpacityFade> buttonsFade_;
    std::optional<bool> shownCaptured_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace nookery
