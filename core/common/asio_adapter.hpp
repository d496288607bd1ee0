// Exposes an AsyncStream as an Asio AsyncReadStream/AsyncWriteStream, for libraries that
// need one (Beast, asio::ssl). Each operation runs the stream's coroutine; an error
// becomes its system code (end of stream: asio::error::eof).
#pragma once

#include <cstddef>
#include <span>
#include <utility>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/error.hpp>

#include "core/common/stream.hpp"

namespace kelvra {

// The error code that stands for `error` in Asio completion handlers.
boost::system::error_code to_error_code(const Error& error);

// Holds a plain pointer to the stream, so the stream must outlive the adapter and every operation
// begun through it. Both initiating functions choose one buffer and pass a factory for the
// stream's coroutine to start(), which spawns it and delivers the result to the handler.
class AsioStreamAdapter {
 public:
  using executor_type = boost::asio::any_io_executor;
  using lowest_layer_type = AsioStreamAdapter;

  explicit AsioStreamAdapter(AsyncStream& stream) : stream_(&stream) {}

  executor_type get_executor() { return stream_->get_executor(); }
  AsyncStream& stream() { return *stream_; }
  lowest_layer_type& lowest_layer() { return *this; }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const MutableBuffers& sequence) {
          boost::asio::mutable_buffer first;
          // Only the first non-empty buffer is used: with sizes 0, 5 and 9, at most 5 bytes are
          // read. A "some" operation may transfer less than asked, and callers that need more call
          // again.
          for (auto it = boost::asio::buffer_sequence_begin(sequence); it != boost::asio::buffer_sequence_end(sequence);
               ++it) {
            if (boost::asio::mutable_buffer(*it).size() != 0) {
              first = *it;
              break;
            }
          }
          start(
              std::move(handler),
              [stream = stream_, first]() {
                return stream->read_some(std::span(static_cast<std::uint8_t*>(first.data()), first.size()));
              },
              first.size() == 0, true);
        },
        token, buffers);
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const ConstBuffers& sequence) {
          boost::asio::const_buffer first;
          for (auto it = boost::asio::buffer_sequence_begin(sequence); it != boost::asio::buffer_sequence_end(sequence);
               ++it) {
            if (boost::asio::const_buffer(*it).size() != 0) {
              first = *it;
              break;
            }
          }
          start(
              std::move(handler),
              [stream = stream_, first]() {
                return stream->write_some(std::span(static_cast<const std::uint8_t*>(first.data()), first.size()));
              },
              first.size() == 0, false);
        },
        token, buffers);
  }

 private:
  template <class Handler, class MakeOp>
  void start(Handler handler, MakeOp make_op, bool empty, bool is_read) {
    auto executor = stream_->get_executor();
    // Looked up before the handler is moved away below. A handler without an executor of its own
    // gets the stream's.
    auto handler_executor = boost::asio::get_associated_executor(handler, executor);
    // Without this branch a read into no space could return 0 bytes and be reported as end of
    // stream.
    if (empty) {
      boost::asio::dispatch(handler_executor, [h = std::move(handler)]() mutable {
        std::move(h)(boost::system::error_code{}, std::size_t{0});
      });
      return;
    }
    // The caller's cancellation reaches the stream's operation, so that a layer above
    // (asio::ssl, Beast) can abandon a pending read.
    auto slot = boost::asio::get_associated_cancellation_slot(handler);
    boost::asio::co_spawn(
        executor, make_op(),
        boost::asio::bind_cancellation_slot(slot, [h = std::move(handler), handler_executor, is_read](
                                                      std::exception_ptr e, Result<std::size_t> r) mutable {
          boost::system::error_code ec;
          std::size_t n = 0;
          // An exception is checked first, because the result carries nothing of use then.
          // Whatever its type, it is reported as an aborted operation.
          if (e) {
            ec = boost::asio::error::operation_aborted;
          } else if (!r) {
            ec = to_error_code(r.error());
          } else if (*r == 0 && is_read) {
            ec = boost::asio::error::eof;
          } else {
            n = *r;
          }
          // The coroutine runs on the stream's executor, so the handler is passed on to its own
          // executor here.
          boost::asio::dispatch(handler_executor, [h = std::move(h), ec, n]() mutable { std::move(h)(ec, n); });
        }));
  }

  AsyncStream* stream_;
};

}  // namespace kelvra
