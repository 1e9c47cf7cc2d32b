#pragma once
// Values shared by every command for the life of the process, one per type.

#include <any>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace quelby {

class StateStore {
  public:
    // Keeps `value` for good; false (and nothing stored) when a value of this
    // type is already there.
    template <class T>
    bool manage(T value) {
        return emplace<T>(std::move(value));
    }

    // The same for values built in place, such as locks, which can't be moved.
    template <class T, class... Args>
    bool emplace(Args&&... args) {
        std::lock_guard lock(mutex_);
        auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)));
        if (!inserted) return false;
        it->second = std::make_shared<T>(std::forward<Args>(args)...);
        return true;
    }

    // The stored value, or nullptr when none of this type was registered.
    template <class T>
    T* try_get() const {
        std::lock_guard lock(mutex_);
        auto it = values_.find(std::type_index(typeid(T)));
        if (it == values_.end()) return nullptr;
        return static_cast<T*>(it->second.get());
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace quelby
