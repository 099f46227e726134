/*
 * Replaces global operator new and delete with malloc and free and passes new requests through one
 * function that consults a thread-local record. An AllocationWatch holds no data of its own: its
 * constructor resets that record and its destructor only switches it off, so the figures belong to
 * the thread. The throwing forms turn a refusal into std::bad_alloc, while the nothrow forms hand
 * back null.
 */
#include "tests/telemetry/AllocationWatch.h"

#include <cstdlib>
#include <new>

namespace telvane::test {
namespace {

struct ThreadWatch {
  bool active = false;
  std::size_t refuseFrom = 0;
  std::size_t largest = 0;
  std::size_t refused = 0;
};

thread_local ThreadWatch t_watch;

// Returns null for a refused request; the callers turn that into their own failure.
void* Allocate(std::size_t size) {
  if (t_watch.active) {
    if (size > t_watch.largest) t_watch.largest = size;
    // The size was noted above, so largest() includes refused requests. With refuseFrom 100, a
    // request of 99 passes and one of 100 is refused.
    if (t_watch.refuseFrom != 0 && size >= t_watch.refuseFrom) {
      ++t_watch.refused;
      return nullptr;
    }
  }
  // malloc(0) may return null, which AllocateOrThrow would take for a failure.
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size) {
  void* p = Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

AllocationWatch::AllocationWatch(std::size_t refuseFrom) {
  t_watch = ThreadWatch{true, refuseFrom, 0, 0};
}

AllocationWatch::~AllocationWatch() {
  t_watch.active = false;
}

std::size_t AllocationWatch::largest() const {
  return t_watch.largest;
}

std::size_t AllocationWatch::refused() const {
  return t_watch.refused;
}

}  // namespace telvane::test

void* operator new(std::size_t size) {
  return telvane::test::AllocateOrThrow(size);
}
void* operator new[](std::size_t size) {
  return telvane::test::AllocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return telvane::test::Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return telvane::test::Allocate(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
