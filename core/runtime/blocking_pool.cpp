/*
 * Builds the shared pool once, even when first calls race.
 */
#include "core/runtime/blocking_pool.hpp"

namespace kelvra::runtime {

BlockingPool& blocking_pool() {
  static BlockingPool pool;
  return pool;
}

}  // namespace kelvra::runtime
