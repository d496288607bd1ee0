/*
 * Connects an SslClientSession to a transport for application data. Reads feed transport bytes to
 * the session until it yields plaintext, and writes queue a record and flush it. Both can produce
 * output, so sending_ keeps two coroutines from interleaving their bytes on the transport.
 */
#include "core/tls/ssl_stream.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kelvra::tls {

namespace asio = boost::asio;

SslStream::SslStream(StreamPtr transport, SslClientSession session)
    : LayeredStream(std::move(transport)), session_(std::move(session)), input_(16384 + 2048) {}

asio::awaitable<Status> SslStream::send_output() {
  // Success here only means that another coroutine is sending. Its loop asks again after each
  // write and so also picks up output queued meanwhile.
  if (sending_) co_return Status{};
  sending_ = true;
  Status status;
  while (status && session_.has_output()) {
    auto out = session_.take_output();
    status = co_await write_all(*inner_, out);
  }
  sending_ = false;
  co_return status;
}

asio::awaitable<Result<std::size_t>> SslStream::read_some(std::span<std::uint8_t> buf) {
  for (;;) {
    bool closed = false;
    auto n = session_.read(buf, closed);
    // Reading can cause output too, such as an alert, and it is sent even when the read failed.
    if (session_.has_output()) {
      if (auto s = co_await send_output(); !s) co_return fail(std::move(s.error()));
    }
    if (!n) co_return fail(std::move(n.error()));
    if (*n > 0 || closed || transport_ended_) co_return *n;
    auto got = co_await inner_->read_some(input_);
    if (!got) co_return fail(std::move(got.error()));
    if (*got == 0) {
      transport_ended_ = true;
      continue;  // hand out what the session still holds, then the end
    }
    session_.feed(std::span(input_).first(*got));
  }
}

asio::awaitable<Result<std::size_t>> SslStream::write_some(std::span<const std::uint8_t> buf) {
  auto n = session_.write(buf);
  if (!n) co_return fail(std::move(n.error()));
  if (auto s = co_await flush(); !s) co_return fail(std::move(s.error()));
  co_return *n;
}

asio::awaitable<Status> SslStream::flush() {
  // Another coroutine of this stream may be sending; wait until everything left.
  const auto this_executor = co_await asio::this_coro::executor;
  while (sending_) co_await asio::post(this_executor, asio::use_awaitable);
  if (auto s = co_await send_output(); !s) co_return s;
  co_return co_await inner_->flush();
}

asio::awaitable<Status> SslStream::shutdown() {
  session_.close();
  if (auto s = co_await flush(); !s) co_return s;
  co_return co_await inner_->shutdown();
}

}  // namespace kelvra::tls
