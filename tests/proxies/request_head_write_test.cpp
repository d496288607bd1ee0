// A forwarded request's head goes upstream in one write, on a socket without Nagle's
// delay: written in pieces, each piece after the first would wait for the origin's
// acknowledgement.
#include <netinet/tcp.h>

#include "core/common/layered_stream.hpp"
#include "tests/proxies/proxy_fixture.hpp"
#include "tests/proxies/scripted_origin.hpp"
#include "tests/support/blocking_client.hpp"

namespace kelvra::test {
namespace {

// What was written upstream, one entry a write, and whether the socket delayed small
// segments at the time of each write.
struct UpstreamWrites {
  // Guards both vectors: the workers append while the test thread reads.
  std::mutex mutex;
  std::vector<std::string> writes;
  // Entry i belongs to writes[i]; the two are appended under one lock and must stay the same
  // length.
  std::vector<bool> nodelay;
};

// Passes everything to the stream below and logs each write call on the way. Since it logs calls,
// a head written in two pieces would show up as two entries.
class RecordingStream final : public LayeredStream<> {
 public:
  RecordingStream(StreamPtr inner, std::shared_ptr<UpstreamWrites> record)
      : LayeredStream(std::move(inner)), record_(std::move(record)) {}
  boost::asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override {
    return below().read_some(buf);
  }
  // Not a coroutine: the entry is made at the call itself, and the lock is released before the
  // write below starts.
  boost::asio::awaitable<Result<std::size_t>> write_some(std::span<const std::uint8_t> buf) override {
    {
      std::lock_guard lock(record_->mutex);
      record_->writes.emplace_back(buf.begin(), buf.end());
      // Stays 0 if the query fails, which records the write as delayed and makes the test fail
      // instead of passing unnoticed.
      int on = 0;
      socklen_t size = sizeof on;
      getsockopt(below().socket_to_watch()->native_handle(), IPPROTO_TCP, TCP_NODELAY, &on, &size);
      record_->nodelay.push_back(on != 0);
    }
    return below().write_some(buf);
  }
  boost::asio::ip::tcp::socket* socket_to_watch() override { return below().socket_to_watch(); }

 private:
  std::shared_ptr<UpstreamWrites> record_;
};

// Lets the inner connector do the connecting and wraps the streams that succeed; failures are
// handed on unchanged.
class RecordingConnector final : public proxy::TargetConnector {
 public:
  explicit RecordingConnector(std::shared_ptr<TestConnector> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<UpstreamWrites> record = std::make_shared<UpstreamWrites>();

  boost::asio::awaitable<Result<proxy::AutoProxyStream>> connect(const Address& target) override {
    auto connecting = inner_->connect(target);
    auto stream = co_await std::move(connecting);
    if (!stream) co_return stream;
    // Replaces just the stream inside the result, so the proxied flag stays as the inner connector
    // set it.
    stream->stream = std::make_unique<RecordingStream>(std::move(stream->stream), record);
    co_return stream;
  }

 private:
  std::shared_ptr<TestConnector> inner_;
};

class RequestHeadWrite : public LocalProxyFixture {};

TEST_F(RequestHeadWrite, HeadLeavesInOneWriteWithoutNagle) {
  auto recording = std::make_shared<RecordingConnector>(connector);
  // Must come before the first request, or that request's upstream connection would go unrecorded.
  http_service->connector = recording;
  ScriptedOrigin origin([](OriginConnection& c, int) {
    while (!c.read_head().empty()) c.write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  const std::string requests[] = {
      "GET " + origin.base() + "/a?b=c HTTP/1.1\r\nUser-Agent: t\r\nAccept: */*\r\nX-One: 1\r\nX-Two: 2\r\n\r\n",
      "GET " + origin.base() + "/h HTTP/1.0\r\nAccept: */*\r\n\r\n",
  };
  for (const auto& request : requests) {
    BlockingClient client(http_port);
    client.send(request);
    // "HTTP/1.1 " is 9 characters long, so the status code is at 9 to 11. Waiting for the answer
    // also ensures that the head was recorded before the checks below.
    EXPECT_EQ(read_response(client).substr(9, 3), "200") << request;
  }
  std::lock_guard lock(recording->record->mutex);
  const auto& writes = recording->record->writes;
  // One entry for each of the two requests; a head sent in pieces would raise the number.
  ASSERT_EQ(writes.size(), 2u);
  for (std::size_t i = 0; i < writes.size(); ++i) {
    EXPECT_TRUE(writes[i].ends_with("\r\n\r\n")) << writes[i];
    // The first empty line is also the last four bytes, so the entry holds exactly one complete
    // head.
    EXPECT_EQ(writes[i].find("\r\n\r\n"), writes[i].size() - 4) << writes[i];
    EXPECT_TRUE(recording->record->nodelay[i]);
  }
}

}  // namespace
}  // namespace kelvra::test
