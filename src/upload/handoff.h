// An unbuffered hand-off queue: `put` returns only once a taker has the item.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

namespace lumaro::upload {

template <class T>
class HandOff {
 public:
  /// Blocks until a taker has taken `item`. One putter at a time.
  void put(T item) {
    std::unique_lock lock(mu_);
    slot_ = std::move(item);
    changed_.notify_all();
    changed_.wait(lock, [this] { return !slot_; });
  }

  /// The next item, or nothing once the queue is closed and empty.
  std::optional<T> take() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [this] { return slot_ || closed_; });
    if (!slot_) return std::nullopt;
    std::optional<T> item = std::move(slot_);
    slot_.reset();
    changed_.notify_all();
    return item;
  }

  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::optional<T> slot_;
  bool closed_ = false;
};

}  // namespace lumaro::upload
