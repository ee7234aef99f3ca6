#pragma once

#include <functional>
#include <utility>

namespace nookery {

// Two-way access to a value its owner holds: controls read it when they draw and write it on a click.
template <class T>
struct Binding {
    std::function<T()> get;
    std::function<void(const T&)> set;

    // A binding to a variable that outlives the binding.
    static Binding to(T* storage) {
        return {[storage] { return *storage; }, [storage](const T& value) { *storage = value; }};
    }
};

}  // namespace nookery
