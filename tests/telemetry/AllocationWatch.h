// AllocationWatch: watches the operator new requests made on the calling thread while it lives.
// The test binary that links AllocationWatch.cpp has its global operator new and delete replaced
// (plain malloc and free underneath), so a watch sees every request of the code under test on its
// thread: the largest one, and - when given a refusal size - it makes every request of at least
// that size throw std::bad_alloc, as an exhausted heap would. Watches do not nest.
#pragma once

#include <cstddef>

namespace telvane::test {

class AllocationWatch {
 public:
  // refuseFrom 0: refuse nothing.
  explicit AllocationWatch(std::size_t refuseFrom = 0);
  ~AllocationWatch();
  AllocationWatch(const AllocationWatch&) = delete;
  AllocationWatch& operator=(const AllocationWatch&) = delete;

  std::size_t largest() const;
  std::size_t refused() const;
};

}  // namespace telvane::test
