/*
 * Turns stored values of a context into the short texts the editor shows. The functions hold no
 * state and build on each other: names go through oneLine() before they reach a menu or a note,
 * and sizes through wholeNumberText().
 */
#include "editor/EditorText.h"

#include <cmath>

namespace nookery {

QString wholeNumberText(double value) {
    // Infinity and NaN have no whole part to show, so they keep Qt's own spelling.
    if (!std::isfinite(value)) return QString::number(value);
    double whole = std::trunc(value);
    // -0.5 truncates to -0.0, which compares equal to 0 and is replaced by the positive zero.
    if (whole == 0) whole = 0;  // no "-0"
    return QString::number(whole, 'f', 0);
}

QString oneLine(const QString& text) {
    QString line = text;
    for (QChar& c : line)
        if (c == u'\t' || c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return line;
}

QString menuText(const QString& text) { return oneLine(text).replace(u'&', QStringLiteral("&&")); }

std::optional<std::array<QString, 3>> shortcutKeys(const std::optional<std::int64_t>& slot) {
    if (!slot || *slot < 0 || *slot > 9) return std::nullopt;
    const QString digit = *slot == 9 ? QStringLiteral("0") : QString::number(*slot + 1);
    return std::array<QString, 3>{QStringLiteral("\u2318"), QStringLiteral("\u2303"), digit};
}

// One rule and three apps give "1 rule · 3 apps"; no rules and no apps give just "Manual".
QString galleryCaption(std::size_t ruleCount, int appCount) {
    QString caption = ruleCount == 0 ? QStringLiteral("Manual")
                                     : QString::number(ruleCount) + (ruleCount == 1 ? " rule" : " rules");
    if (appCount >= 1)
        caption += QStringLiteral(" \u00B7 ") + QString::number(appCount) + (appCount == 1 ? " app" : " apps");
    return caption;
}

QString dockHint(const DockConfig& dock, std::string_view edgeText) {
    // The raw edge text wins over the position. "top" with size 48.9 gives "Top, 48px"; without it
    // a Dock on the left gives its position's raw value, capitalised.
    if (edgeText.empty()) edgeText = rawValue(dock.position);
    QString edge = QString::fromUtf8(edgeText.data(), qsizetype(edgeText.size()));
    if (!edge.isEmpty()) edge[0] = edge[0].toUpper();
    return edge + QStringLiteral(", ") + wholeNumberText(dock.size) + QStringLiteral("px");
}

CaptureButtonFace captureButtonFace(bool captured, bool foundNothing, const QString& idleTitle, const QString& idleIcon,
                                    bool tooMany) {
    // The order decides when several flags are set: a capture that succeeded hides the other two.
    if (captured) return {QStringLiteral("Captured!"), QStringLiteral("checkCircle")};
    if (foundNothing) return {QStringLiteral("Nothing Found"), QStringLiteral("alert")};
    if (tooMany) return {QStringLiteral("Too Many Items"), QStringLiteral("alert")};
    return {idleTitle, idleIcon};
}

QString unavailableNote(const QString& what, const std::optional<std::string>& reason) {
    // No reason means the service is there, which callers see as an empty text.
    if (!reason) return {};
    return what + QStringLiteral(": ") + oneLine(qstr(*reason)) + QStringLiteral(".");
}

}  // namespace nookery
