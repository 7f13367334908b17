// The cells of a block that threads share without a lock: one thread writes a cell while
// others read it. A cell's value is reached only through Load and Store (relaxed atomic
// accesses), so that a plain read or write of it does not compile. A record is a group of
// fields that readers take one at a time (Load and Store with the field's member pointer)
// or whole (LoadRecord and StoreRecord, one 32-bit word at a time).
//
// Cells and records are plain data, zeroed with the block that holds them (its bytes
// cleared by atomic word stores). They are not copied: a copy would read the value
// plainly. Moving is left to them only to keep the block trivially copyable.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace vms {

template <class T>
class Cell {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 8);

 public:
  Cell() = default;
  Cell(const Cell&) = delete;
  Cell& operator=(const Cell&) = delete;
  Cell(Cell&&) = default;
  Cell& operator=(Cell&&) = default;

  friend T Load(const Cell& cell) {
    return std::atomic_ref<T>(const_cast<T&>(cell.m_value)).load(std::memory_order_relaxed);
  }
  template <class U>
  friend void Store(Cell& cell, U value) {
    std::atomic_ref<T>(cell.m_value).store(static_cast<T>(value), std::memory_order_relaxed);
  }
  // Replaces the value with desired when it is expected; otherwise expected becomes the
  // value. True when replaced.
  friend bool CompareExchange(Cell& cell, T& expected, T desired) {
    return std::atomic_ref<T>(cell.m_value).compare_exchange_strong(expected, desired);
  }

 private:
  T m_value;
};

template <class T>
class Record {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % 4 == 0 && alignof(T) >= 4);

 public:
  Record() = default;
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  Record(Record&&) = default;
  Record& operator=(Record&&) = default;

  template <class M>
  friend M Load(const Record& record, M T::*field) {
    static_assert(std::is_trivially_copyable_v<M> && sizeof(M) <= 8);
    return std::atomic_ref<M>(const_cast<M&>(record.m_value.*field)).load(std::memory_order_relaxed);
  }
  template <class M, class U>
  friend void Store(Record& record, M T::*field, U value) {
    static_assert(std::is_trivially_copyable_v<M> && sizeof(M) <= 8);
    std::atomic_ref<M>(record.m_value.*field).store(static_cast<M>(value), std::memory_order_relaxed);
  }
  // The whole record, one atomic 32-bit word at a time, so that a reader never races with
  // the writer (a writer holds the lock that its block names against other writers).
  friend T LoadRecord(const Record& record) {
    T out;
    auto* d = reinterpret_cast<uint32_t*>(&out);
    const auto* s = reinterpret_cast<const uint32_t*>(&record.m_value);
    for (size_t i = 0; i < sizeof(T) / 4; ++i) d[i] = __atomic_load_n(&s[i], __ATOMIC_RELAXED);
    return out;
  }
  friend void StoreRecord(Record& record, const T& src) {
    auto* d = reinterpret_cast<uint32_t*>(&record.m_value);
    const auto* s = reinterpret_cast<const uint32_t*>(&src);
    for (size_t i = 0; i < sizeof(T) / 4; ++i) __atomic_store_n(&d[i], s[i], __ATOMIC_RELAXED);
  }

 private:
  T m_value;
};

}  // namespace vms
