// "Run these side by side; the first to end stops the others."
#pragma once

#include <cstddef>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/common/error.hpp"

namespace kelvra::runtime {

struct FirstOutcome {
  std::size_t index = 0;  // which task ended first
  Status status;          // how it ended; an escaped exception becomes an error
};

// Runs every task concurrently on the caller's executor (which must be a strand or
// single-threaded). When the first ends, the others are cancelled and awaited, so a
// task that held a port has released it when this returns. An empty list ends at once
// with index 0 and success.
boost::asio::awaitable<FirstOutcome> first_of(std::vector<boost::asio::awaitable<Status>> tasks);

}  // namespace kelvra::runtime
