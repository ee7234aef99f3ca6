/*
 * Keeps the texts and icon names of the editor's tabs in one table, read by tab for display and
 * searched by raw value for the way back.
 */
#include "editor/EditorTab.h"

namespace nookery {

namespace {
struct Row {
    EditorTab tab;
    const char* raw;
    const char* title;
    const char* icon;
};
constexpr std::array<Row, 6> kRows = {{
    {EditorTab::overview, "overview", "Overview", "grid"},
    {EditorTab::general, "general", "General", "settings"},
    {EditorTab::desktop, "desktop", "Desktop", "monitor"},
    {EditorTab::apps, "apps", "Apps", "square.stack"},
    {EditorTab::dock, "dock", "Dock", "dock"},
    {EditorTab::automations, "automations", "Automations", "bolt"},
}};
// Indexes by the enum's numeric value, so the rows must stand in the order of EditorTab; a row out
// of place would give a tab another's texts.
const Row& row(EditorTab tab) { return kRows[std::size_t(tab)]; }
}  // namespace

QString rawValue(EditorTab tab) { return QString::fromLatin1(row(tab).raw); }
QString title(EditorTab tab) { return QString::fromLatin1(row(tab).title); }
QString icon(EditorTab tab) { return QString::fromLatin1(row(tab).icon); }

std::optional<EditorTab> editorTabFromRawValue(const QString& raw) {
    for (const Row& r : kRows)
        if (raw == QLatin1String(r.raw)) return r.tab;
    return std::nullopt;
}

}  // namespace nookery
