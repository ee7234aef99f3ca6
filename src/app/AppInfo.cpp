#include "app/AppInfo.h"

#include <QFile>

namespace nookery {

namespace {

const std::string* nonEmptyText(const plist::Dictionary& info, const char* key) {
    auto it = info.find(key);
    if (it == info.end()) return nullptr;
    const auto* text = it->second.getIf<std::string>();
    return text && !text->empty() ? text : nullptr;
}

plist::Dictionary loadInfoDictionary() {
    QFile file(QStringLiteral(":/Info.plist"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    auto value = plist::read(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!value) return {};
    if (const auto* dict = value->getIf<plist::Dictionary>()) return *dict;
    return {};
}

}  // namespace

const plist::Dictionary& AppInfo::infoDictionary() {
    static const plist::Dictionary info = loadInfoDictionary();
    return info;
}

std::string AppInfo::displayName(const plist::Dictionary& info) {
    if (const auto* name = nonEmptyText(info, "CFBundleDisplayName")) return *name;
    if (const auto* name = nonEmptyText(info, "CFBundleName")) return *name;
    return "Nookery";
}

std::string AppInfo::textOrQuestionMark(const plist::Dictionary& info, const char* key) {
    auto it = info.find(key);
    if (it == info.end()) return "?";
    const auto* text = it->second.getIf<std::string>();
    return text ? *text : "?";
}

std::optional<std::string> AppInfo::updateFeedURL(const plist::Dictionary& info, const char* environment) {
    if (environment && *environment) return std::string(environment);
    if (const auto* url = nonEmptyText(info, "NookeryUpdateFeedURL")) return *url;
    return std::nullopt;
}

const std::string& appDisplayName() {
    static const std::string name = AppInfo::displayName(AppInfo::infoDictionary());
    return name;
}

const std::string& editorWindowTitle() {
    static const std::string title = appDisplayName() + " Editor";
    return title;
}

const std::string& welcomeWindowTitle() {
    static const std::string title = "Welcome to " + appDisplayName();
    return title;
}

}  // namespace nookery
