#pragma once

#include "model/ContextProfile.h"

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace nookery {

// A list of contexts that is never changed once made, so the triggers that read it share one copy: with many
// contexts, a copy per trigger would cost as much again as the list itself.
class SharedContextList {
public:
    SharedContextList() : list_(std::make_shared<const std::vector<ContextProfile>>()) {}
    SharedContextList(std::vector<ContextProfile> list)  // NOLINT: a list is taken as it is
        : list_(std::make_shared<const std::vector<ContextProfile>>(std::move(list))) {}
    SharedContextList(std::initializer_list<ContextProfile> list) : SharedContextList(std::vector<ContextProfile>(list)) {}

    const std::vector<ContextProfile>& get() const { return *list_; }

private:
    std::shared_ptr<const std::vector<ContextProfile>> list_;
};

}  // namespace nookery
