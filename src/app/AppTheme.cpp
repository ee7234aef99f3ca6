/*
 * Builds one dark palette from the design colour tokens and installs it, with the Fusion style, on
 * the whole application, so standard widgets match the custom-drawn ones.
 */
#include "app/AppTheme.h"

#include "design/Color.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace nookery {

QPalette darkPalette() {
    QPalette p;
    // Active and Inactive get the same colours, so a window looks no different when it loses
    // focus.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, Color::bg0());
        p.setColor(group, QPalette::WindowText, Color::text0());
        p.setColor(group, QPalette::Base, Color::bg1());
        p.setColor(group, QPalette::AlternateBase, Color::bg2());
        p.setColor(group, QPalette::ToolTipBase, Color::bg2());
        p.setColor(group, QPalette::ToolTipText, Color::text0());
        p.setColor(group, QPalette::PlaceholderText, Color::text2());
        p.setColor(group, QPalette::Text, Color::text0());
        p.setColor(group, QPalette::Button, Color::bg3());
        p.setColor(group, QPalette::ButtonText, Color::text0());
        p.setColor(group, QPalette::BrightText, Color::red());
        p.setColor(group, QPalette::Highlight, Color::accent());
        p.setColor(group, QPalette::HighlightedText, Color::onAccent());
        p.setColor(group, QPalette::Link, Color::accentLight());
        // Light to Shadow are the roles styles use for bevels and edges; dark tokens here keep
        // pale outlines from appearing.
        p.setColor(group, QPalette::Light, Color::bg3());
        p.setColor(group, QPalette::Midlight, Color::bg2());
        p.setColor(group, QPalette::Mid, Color::bg2());
        p.setColor(group, QPalette::Dark, Color::bg0());
        p.setColor(group, QPalette::Shadow, Qt::black);
    }
    // Disabled controls keep the window and base grounds, but their text dims to text3, buttons
    // drop from bg3 to bg2 and a selection loses the accent.
    p.setColor(QPalette::Disabled, QPalette::Window, Color::bg0());
    p.setColor(QPalette::Disabled, QPalette::Base, Color::bg1());
    p.setColor(QPalette::Disabled, QPalette::Button, Color::bg2());
    p.setColor(QPalette::Disabled, QPalette::WindowText, Color::text3());
    p.setColor(QPalette::Disabled, QPalette::Text, Color::text3());
    p.setColor(QPalette::Disabled, QPalette::ButtonText, Color::text3());
    p.setColor(QPalette::Disabled, QPalette::Highlight, Color::bg3());
    return p;
}

void applyDarkTheme(QApplication& app) {
    // An unknown style name gives null, and the current style then stays. QApplication takes
    // ownership of the new one.
    if (auto* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
    app.setPalette(darkPalette());
}

}  // namespace nookery
