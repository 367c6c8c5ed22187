#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A map from text keys to values that keeps the order in which the keys were first inserted.
// Band tables are short (a dozen rows at most), so lookups walk the entries.
template <class V>
class OrderedMap {
  public:
    using value_type = std::pair<std::string, V>;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    const V* find(std::string_view key) const {
        for (const auto& entry : entries_)
            if (entry.first == key) return &entry.second;
        return nullptr;
    }
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    // A key already present keeps its position and takes the new value.
    void insert_or_assign(std::string key, V value) {
        for (auto& entry : entries_) {
            if (entry.first == key) {
                entry.second = std::move(value);
                return;
            }
        }
        entries_.emplace_back(std::move(key), std::move(value));
    }

    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        out.reserve(entries_.size());
        for (const auto& entry : entries_) out.push_back(entry.first);
        return out;
    }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    friend bool operator==(const OrderedMap& a, const OrderedMap& b) {
        return a.entries_ == b.entries_;
    }
    friend bool operator!=(const OrderedMap& a, const OrderedMap& b) { return !(a == b); }

  private:
    std::vector<value_type> entries_;
};
