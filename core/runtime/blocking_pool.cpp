#include "core/runtime/blocking_pool.hpp"

namespace kelvra {

BlockingPool& blocking_pool() {
  static BlockingPool pool;
  return pool;
}

}  // namespace kelvra
