#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace nookery {

// Texts by name that copies share until one of them is changed. A context is copied whole wherever it is looked up
// (each view, each step of a switch, each save takes its copy, most of them on the main thread), and the desktop
// settings a data file holds for its Dock are outside input of any size: a copy each would cost the main thread as
// much time and memory as they hold.
class SharedSettings {
public:
    using Map = std::map<std::string, std::string>;

    SharedSettings() = default;
    SharedSettings(Map settings)  // NOLINT: settings are taken as they are
        : settings_(settings.empty() ? nullptr : std::make_shared<Map>(std::move(settings))) {}
    SharedSettings(std::initializer_list<Map::value_type> settings) : SharedSettings(Map(settings)) {}

    const Map& get() const { return settings_ ? *settings_ : noSettings(); }
    operator const Map&() const { return get(); }  // NOLINT: read wherever settings are read

    bool empty() const { return get().empty(); }
    std::size_t size() const { return get().size(); }
    std::size_t count(const std::string& name) const { return get().count(name); }
    Map::const_iterator find(const std::string& name) const { return get().find(name); }
    Map::const_iterator begin() const { return get().begin(); }
    Map::const_iterator end() const { return get().end(); }

    // Changes make a map of this copy's own first, unless no other copy shares it.
    void set(const std::string& name, std::string text) { own()[name] = std::move(text); }
    void erase(const std::string& name) {
        if (count(name)) own().erase(name);
    }
    void clear() { settings_.reset(); }

    friend bool operator==(const SharedSettings& a, const SharedSettings& b) {
        return a.settings_ == b.settings_ || a.get() == b.get();
    }

private:
    static const Map& noSettings() {
        static const Map none;
        return none;
    }
    Map& own() {
        if (!settings_) settings_ = std::make_shared<Map>();
        else if (settings_.use_count() > 1) settings_ = std::make_shared<Map>(*settings_);
        return *settings_;
    }

    std::shared_ptr<Map> settings_;
};

}  // namespace nookery
