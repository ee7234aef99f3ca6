#pragma once

#include <QString>

#include <array>
#include <optional>

namespace nookery {

// The tabs of the editor, in the order of the tab strip. The raw value (also the identity) is the case's name.
enum class EditorTab { overview, general, desktop, apps, dock, automations };

inline constexpr std::array<EditorTab, 6> kAllEditorTabs = {EditorTab::overview, EditorTab::general,
                                                            EditorTab::desktop,  EditorTab::apps,
                                                            EditorTab::dock,     EditorTab::automations};

QString rawValue(EditorTab tab);
// The tab whose raw value is exactly `raw` ("overview", never "Overview").
std::optional<EditorTab> editorTabFromRawValue(const QString& raw);
QString title(EditorTab tab);
// A short icon name for the icon component.
QString icon(EditorTab tab);

}  // namespace nookery
