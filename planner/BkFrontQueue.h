#pragma once

// A queue that is appended at the back and taken from the front, in one contiguous array: the
// front is an index that moves on, and the array is moved down only once it holds more taken
// items than waiting ones, so that no item costs an allocation of its own.

#include <cstddef>
#include <vector>

namespace bk {

template <typename T>
class FrontQueue
{
public:
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;

    void reserve(std::size_t n) { items_.reserve(n); }
    std::size_t size() const { return items_.size() - front_; }
    bool empty() const { return size() == 0; }
    iterator begin() { return items_.begin() + static_cast<std::ptrdiff_t>(front_); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin() + static_cast<std::ptrdiff_t>(front_); }
    const_iterator end() const { return items_.end(); }
    T& operator[](std::size_t i) { return items_[front_ + i]; }
    const T& operator[](std::size_t i) const { return items_[front_ + i]; }
    T& front() { return items_[front_]; }
    T& back() { return items_.back(); }
    void push_back(const T& item) { items_.push_back(item); }
    void clear()
    {
        items_.clear();
        front_ = 0;
    }
    // Takes the first n items away.
    void popFront(std::size_t n)
    {
        front_ += n;
        if (front_ == items_.size()) {
            clear();
        } else if (front_ > items_.size() - front_) {
            items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(front_));
            front_ = 0;
        }
    }

private:
    std::vector<T> items_;
    std::size_t front_ = 0; // items before it are taken
};

} // namespace bk
