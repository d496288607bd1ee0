/*
 * Runs nghttp2 client sessions and lets several requests share one transport. H2Client::start sets
 * up the session and spawns drive, which runs the read, write and ping loops; submit adds a
 * stream, and H2Exchange moves its bodies through the buffers in H2StreamState. Incoming bytes go
 * from read_loop through the nghttp2 callbacks into those buffers, and write_loop pulls outgoing
 * bytes through read_request_body. One nghttp2 session must not be used from two threads at once,
 * so calls into a running session go through locked, which then signals the touched streams.
 */
#include "core/inbound/http/h2_connection.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include <nghttp2/nghttp2.h>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/inbound/http/http_client.hpp"
#include "core/runtime/first_of.hpp"
#include "core/runtime/task.hpp"

namespace kelvra::http {

namespace asio = boost::asio;
using asio::redirect_error;
using asio::use_awaitable;
using Signal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

namespace {

constexpr std::size_t kReadChunk = 16384;
// 1 MiB for one stream and 16 MiB for the whole connection, so sixteen streams can each hold a
// full unread window before the connection's own window is used up.
constexpr std::int32_t kStreamWindow = 1 << 20;
constexpr std::int32_t kConnectionWindow = 16 << 20;

Error not_ready() { return Error(HttpClientErrorKind::NotReady, "connection was not ready"); }

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// Shared by the session's map and the H2Exchange. The map lets go when the stream closes, while
// the exchange can still read what is buffered. write_body, read_head and read_body all wait on
// the same signal, and one wake-up reaches one waiter, so an exchange should have only one of them
// waiting at a time.
struct H2StreamState {
  explicit H2StreamState(const asio::any_io_executor& executor) : signal(executor, 1) {}

  std::int32_t id = 0;
  // Request body handed over by the caller and not yet taken by the session.
  std::vector<std::uint8_t> request_body;
  // Bytes of request_body already copied into frames; both are reset together once the piece is
  // used up.
  std::size_t request_offset = 0;
  bool request_end = false;
  // Response as it arrives.
  H2ResponseHead head;
  bool head_done = false;
  std::vector<std::uint8_t> body;
  std::size_t body_offset = 0;
  bool ended = false;  // the stream is closed
  std::optional<Error> error;
  Signal signal;  // "something changed", one pending at most
};

class H2Session : public std::enable_shared_from_this<H2Session> {
 public:
  // wake_ takes its executor from transport_, so transport_ has to stay declared before it:
  // members are initialised in declaration order.
  H2Session(StreamPtr transport, H2Timing timing)
      : transport_(std::move(transport)), timing_(timing), wake_(transport_->get_executor(), 1) {}
  ~H2Session() {
    // session_ is still null when init failed before creating it.
    if (session_) nghttp2_session_del(session_);
  }

  Status init();
  asio::awaitable<void> drive();

  // Runs `f` under the lock, then wakes the writer and the streams it touched.
  template <class F>
  auto locked(F&& f) {
    // The touched streams are moved to a local list so that signals go out after the mutex is
    // free, and a coroutine resumed on another thread does not run straight into it. A try_send on
    // a full slot does nothing, which is enough: the pending signal already tells the waiter to
    // look again.
    std::vector<std::shared_ptr<H2StreamState>> touched;
    auto finish = [&] {
      for (auto& state : touched) state->signal.try_send(boost::system::error_code{});
      wake_.try_send(boost::system::error_code{});
    };
    if constexpr (std::is_void_v<decltype(f())>) {
      {
        std::lock_guard lock(mutex_);
        f();
        touched.swap(touched_);
      }
      finish();
    } else {
      std::optional<decltype(f())> result;
      {
        std::lock_guard lock(mutex_);
        result.emplace(f());
        touched.swap(touched_);
      }
      finish();
      return std::move(*result);
    }
  }

  // Takes the mutex directly instead of through locked, since it changes nothing that anyone would
  // have to be woken for.
  bool closed() {
    std::lock_guard lock(mutex_);
    return dead_ || going_away_;
  }
  // Only sets a flag. write_loop looks at it together with streams_, so requests in flight can
  // still finish.
  void release() {
    locked([&] { released_ = true; });
  }

  Result<std::shared_ptr<H2StreamState>> submit(const H2RequestHead& head, const asio::any_io_executor& executor);
  void cancel(const std::shared_ptr<H2StreamState>& state);
  void resume(const std::shared_ptr<H2StreamState>& state);
  void consume(const std::shared_ptr<H2StreamState>& state, std::size_t n);

 private:
  // nghttp2 runs these callbacks from inside nghttp2_session_mem_recv and
  // nghttp2_session_mem_send, which are called within locked. They already hold mutex_, so they
  // use find and touch and must not call locked: the mutex is not recursive and would deadlock.
  static int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t namelen,
                       const std::uint8_t* value, std::size_t valuelen, std::uint8_t, void* user);
  static int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user);
  static int on_data_chunk(nghttp2_session*, std::uint8_t, std::int32_t stream_id, const std::uint8_t* data,
                           std::size_t len, void* user);
  static int on_stream_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t error_code, void* user);
  static ssize_t read_request_body(nghttp2_session*, std::int32_t stream_id, std::uint8_t* buf, std::size_t length,
                                   std::uint32_t* flags, nghttp2_data_source* source, void* user);

  // Needs mutex_ held. Gives null for a stream that has closed, which the callbacks have to
  // expect.
  std::shared_ptr<H2StreamState> find(std::int32_t id) {
    auto it = streams_.find(id);
    return it == streams_.end() ? nullptr : it->second;
  }
  // Needs mutex_ held. The same stream may be added twice in one section; the extra signal is
  // harmless, because waiters check the state again.
  void touch(const std::shared_ptr<H2StreamState>& state) { touched_.push_back(state); }
  void fail_all(const Error& error);

  asio::awaitable<Status> read_loop();
  asio::awaitable<Status> write_loop();
  asio::awaitable<Status> ping_loop();

  StreamPtr transport_;
  H2Timing timing_;
  Signal wake_;  // wakes the writer
  std::mutex mutex_;
  nghttp2_session* session_ = nullptr;
  std::map<std::int32_t, std::shared_ptr<H2StreamState>> streams_;
  // Streams changed in the current locked section; locked empties it before the mutex is freed.
  std::vector<std::shared_ptr<H2StreamState>> touched_;
  bool released_ = false;    // no handle is left
  bool dead_ = false;        // the driving task has ended
  bool going_away_ = false;  // GOAWAY received
  // Set by ping_loop when a ping is queued, cleared by on_frame_recv when an acknowledgement
  // arrives.
  bool ping_outstanding_ = false;
};

// Has to succeed before drive starts, because the loops use session_ without checking it. The
// settings and the window change are only queued here; write_loop sends them.
Status H2Session::init() {
  nghttp2_session_callbacks* callbacks = nullptr;
  if (nghttp2_session_callbacks_new(&callbacks) != 0) return fail(io_other("out of memory"));
  nghttp2_session_callbacks_set_on_header_callback(callbacks, &H2Session::on_header);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &H2Session::on_frame_recv);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &H2Session::on_data_chunk);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &H2Session::on_stream_close);
  nghttp2_option* option = nullptr;
  nghttp2_option_new(&option);
  // Window updates follow what the caller has read, so a slow client slows the origin.
  nghttp2_option_set_no_auto_window_update(option, 1);
  // `this` comes back as `user` in the callbacks. nghttp2 copies the callbacks and the option, so
  // both can be freed right after, whether or not the call succeeded.
  int rv = nghttp2_session_client_new2(&session_, callbacks, this, option);
  nghttp2_option_del(option);
  nghttp2_session_callbacks_del(callbacks);
  if (rv != 0) return fail(io_other(nghttp2_strerror(rv)));
  const nghttp2_settings_entry settings[] = {
      {NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, static_cast<std::uint32_t>(kStreamWindow)},
  };
  rv = nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings));
  // Stream id 0 means the connection as a whole. The initial window setting above covers only
  // streams, so the connection's window needs a call of its own.
  if (rv == 0) rv = nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, kConnectionWindow);
  if (rv != 0) return fail(io_other(nghttp2_strerror(rv)));
  return {};
}

int H2Session::on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t namelen,
                         const std::uint8_t* value, std::size_t valuelen, std::uint8_t, void* user) {
  auto* self = static_cast<H2Session*>(user);
  if (frame->hd.type != NGHTTP2_HEADERS) return 0;
  auto state = self->find(frame->hd.stream_id);
  if (!state || state->head_done) return 0;  // trailers are dropped
  std::string_view n(reinterpret_cast<const char*>(name), namelen);
  std::string_view v(reinterpret_cast<const char*>(value), valuelen);
  if (n == ":status") {
    unsigned status = 0;
    // For "404" the value goes 4, 40, 404.
    for (char c : v) status = status * 10 + static_cast<unsigned>(c - '0');
    state->head.status = status;  // nghttp2 has checked that it is three digits
  } else if (!n.empty() && n.front() != ':') {
    // A repeated name becomes another entry, in arrival order, so several set-cookie fields stay
    // apart.
    state->head.fields.emplace_back(n, v);
  }
  return 0;
}

int H2Session::on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user) {
  auto* self = static_cast<H2Session*>(user);
  switch (frame->hd.type) {
    case NGHTTP2_HEADERS: {
      auto state = self->find(frame->hd.stream_id);
      if (!state || state->head_done || !(frame->hd.flags & NGHTTP2_FLAG_END_HEADERS)) break;
      // With 103 followed by 200, the first head is cleared and the second sets head_done. Without
      // the clearing, fields of the 103 would end up in the final head.
      if (state->head.status >= 200) {
        state->head_done = true;
      } else {
        state->head = {};  // an informational head; the final one follows
      }
      self->touch(state);
      break;
    }
    case NGHTTP2_PING:
      if (frame->hd.flags & NGHTTP2_FLAG_ACK) self->ping_outstanding_ = false;
      break;
    // Streams already open carry on; the flag makes submit refuse new ones and closed() return
    // true.
    case NGHTTP2_GOAWAY: self->going_away_ = true; break;
    default: break;
  }
  return 0;
}

int H2Session::on_data_chunk(nghttp2_session*, std::uint8_t, std::int32_t stream_id, const std::uint8_t* data,
                             std::size_t len, void* user) {
  auto* self = static_cast<H2Session*>(user);
  auto state = self->find(stream_id);
  if (!state) return 0;
  // The stream's window limits how many unread bytes can pile up here, because credit goes back to
  // the origin only through consume.
  state->body.insert(state->body.end(), data, data + len);
  self->touch(state);
  return 0;
}

int H2Session::on_stream_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t error_code, void* user) {
  auto* self = static_cast<H2Session*>(user);
  auto state = self->find(stream_id);
  if (!state) return 0;
  state->ended = true;
  // A close with NO_ERROR leaves the error empty, so read_body reports a normal end. Any other
  // code becomes an error, which read_body gives only after the buffered bytes have been read.
  if (error_code != NGHTTP2_NO_ERROR && !state->error)
    state->error = io_other(std::string("stream closed: ") + nghttp2_http2_strerror(error_code));
  // The local `state` keeps the object alive past the erase, so it can still be touched.
  self->streams_.erase(stream_id);
  self->touch(state);
  return 0;
}

ssize_t H2Session::read_request_body(nghttp2_session*, std::int32_t stream_id, std::uint8_t* buf, std::size_t length,
                                     std::uint32_t* flags, nghttp2_data_source*, void* user) {
  auto* self = static_cast<H2Session*>(user);
  auto state = self->find(stream_id);
  // This error code makes nghttp2 reset the one stream; the session goes on.
  if (!state) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
  const std::size_t left = state->request_body.size() - state->request_offset;
  const std::size_t n = std::min(left, length);
  // Deferring takes the stream out of sending until resume is called. When request_end is set the
  // code goes on even with nothing left, because the end of the body still has to be sent.
  if (n == 0 && !state->request_end) return NGHTTP2_ERR_DEFERRED;
  std::memcpy(buf, state->request_body.data() + state->request_offset, n);
  // With a piece of 20000 bytes and a length of 16384, the first call takes 16384 and the second
  // the other 3616; only then is the buffer cleared and the caller woken.
  state->request_offset += n;
  if (state->request_offset == state->request_body.size()) {
    state->request_body.clear();
    state->request_offset = 0;
    if (state->request_end) *flags |= NGHTTP2_DATA_FLAG_EOF;
    self->touch(state);  // the caller may hand over the next piece
  }
  return static_cast<ssize_t>(n);
}

Result<std::shared_ptr<H2StreamState>> H2Session::submit(const H2RequestHead& head,
                                                         const asio::any_io_executor& executor) {
  auto state = std::make_shared<H2StreamState>(executor);
  return locked([&]() -> Result<std::shared_ptr<H2StreamState>> {
    // Checked in the same locked section that adds the stream, so fail_all cannot run in between
    // and leave a stream that nobody would ever end.
    if (dead_ || going_away_) return fail(not_ready());
    auto nv = [](std::string_view name, std::string_view value) {
      return nghttp2_nv{reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
                        reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
                        NGHTTP2_NV_FLAG_NONE};
    };
    // An nghttp2_nv holds plain pointers, so the lower-case names must stay alive and in place
    // until nghttp2_submit_request has copied them. They are all made before the first pointer is
    // taken.
    std::vector<std::string> names;
    names.reserve(head.fields.size());
    for (const auto& [name, value] : head.fields) names.push_back(lower(name));
    std::vector<nghttp2_nv> nvs{nv(":method", head.method), nv(":scheme", head.scheme),
                                nv(":authority", head.authority), nv(":path", head.path)};
    for (std::size_t i = 0; i < names.size(); ++i) nvs.push_back(nv(names[i], head.fields[i].second));
    nghttp2_data_provider provider{};
    provider.read_callback = &H2Session::read_request_body;
    // Without a provider nghttp2 ends the stream's sending side with the HEADERS frame, and
    // read_request_body is not called for it.
    const std::int32_t id =
        nghttp2_submit_request(session_, nullptr, nvs.data(), nvs.size(), head.has_body ? &provider : nullptr, nullptr);
    if (id < 0) return fail(not_ready());
    state->id = id;
    // Registered before the mutex is freed, so callbacks for this id will find it.
    streams_.emplace(id, state);
    return state;
  });
}

void H2Session::cancel(const std::shared_ptr<H2StreamState>& state) {
  locked([&] {
    // The reset is only queued. The stream stays in streams_ until on_stream_close runs, so a
    // released connection lives long enough to send it.
    if (!state->ended && !dead_) nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, state->id, NGHTTP2_CANCEL);
  });
}

void H2Session::resume(const std::shared_ptr<H2StreamState>& state) {
  locked([&] {
    // The result is ignored: nghttp2 returns an error for a stream that is not deferred, and such
    // a stream needs no resuming.
    if (!state->ended && !dead_) nghttp2_session_resume_data(session_, state->id);
  });
}

void H2Session::consume(const std::shared_ptr<H2StreamState>& state, std::size_t n) {
  locked([&] {
    // Unlike cancel and resume, this does not test `ended`: bytes read after the stream has closed
    // still count against the connection's window and have to be given back.
    if (!dead_) nghttp2_session_consume(session_, state->id, n);
  });
}

// Marks the session dead and ends its streams in one locked section, so a later submit fails and
// waiters wake to an ended stream. An error a stream already has is kept, and response bytes
// already buffered stay readable.
void H2Session::fail_all(const Error& error) {
  locked([&] {
    dead_ = true;
    for (auto& [id, state] : streams_) {
      if (!state->error) state->error = error;
      state->ended = true;
      touch(state);
    }
    streams_.clear();
  });
}

// Has no successful end: it returns only with an error, and an end of stream from the transport
// counts as one.
asio::awaitable<Status> H2Session::read_loop() {
  std::vector<std::uint8_t> buf(kReadChunk);
  for (;;) {
    auto n = co_await transport_->read_some(buf);
    if (!n) co_return fail(std::move(n.error()));
    if (*n == 0) co_return fail(io_other("connection closed"));
    auto rv = locked([&] { return nghttp2_session_mem_recv(session_, buf.data(), *n); });
    if (rv < 0) co_return fail(io_other(nghttp2_strerror(static_cast<int>(rv))));
  }
}

asio::awaitable<Status> H2Session::write_loop() {
  std::vector<std::uint8_t> out;
  for (;;) {
    out.clear();
    bool done = false;
    int error = 0;
    // Each chunk from nghttp2 is valid only until the next call on the session, so all of them are
    // copied under the lock. The write itself happens without it, and a slow transport does not
    // block submits or reads.
    locked([&] {
      for (;;) {
        const std::uint8_t* data = nullptr;
        auto n = nghttp2_session_mem_send(session_, &data);
        if (n < 0) error = static_cast<int>(n);
        if (n <= 0) break;
        out.insert(out.end(), data, data + n);
      }
      // Either nghttp2 has nothing more to do in both directions, or no H2Client is left and no
      // stream is open.
      done = (!nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_)) ||
             (released_ && streams_.empty());
    });
    if (error != 0) co_return fail(io_other(nghttp2_strerror(error)));
    if (!out.empty()) {
      if (auto sent = co_await write_all(*transport_, out); !sent) co_return fail(std::move(sent.error()));
      if (auto flushed = co_await transport_->flush(); !flushed) co_return flushed;
      // More frames may have been queued during the write. `done` counts only on a pass with
      // nothing to send, so the last frames go out before the loop ends.
      continue;
    }
    if (done) co_return Status{};
    boost::system::error_code ec;
    co_await wake_.async_receive(redirect_error(use_awaitable, ec));
    if (ec) co_return fail(io_error_from(ec));
  }
}

asio::awaitable<Status> H2Session::ping_loop() {
  const auto this_executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(this_executor);
  boost::system::error_code ec;
  for (;;) {
    timer.expires_after(timing_.ping_interval);
    co_await timer.async_wait(redirect_error(use_awaitable, ec));
    if (ec) co_return fail(io_error_from(ec));
    // Pings go out only while a request is in flight.
    const bool sent = locked([&] {
      if (streams_.empty()) return false;
      ping_outstanding_ = nghttp2_submit_ping(session_, NGHTTP2_FLAG_NONE, nullptr) == 0;
      return ping_outstanding_;
    });
    if (!sent) continue;
    // The full time-out is waited even when the acknowledgement comes early. With the default
    // timing a ping goes out at 15 s, is judged at 35 s, and the next goes out at 50 s.
    timer.expires_after(timing_.ping_timeout);
    co_await timer.async_wait(redirect_error(use_awaitable, ec));
    if (ec) co_return fail(io_error_from(ec));
    if (locked([&] { return ping_outstanding_; })) co_return fail(io_error(IoErrorKind::TimedOut, "ping timed out"));
  }
}

asio::awaitable<void> H2Session::drive() {
  // Keeps the session alive while the loops use it, even after the H2Client and the exchanges are
  // gone.
  auto self = shared_from_this();
  std::vector<asio::awaitable<Status>> loops;
  loops.push_back(read_loop());
  loops.push_back(write_loop());
  loops.push_back(ping_loop());
  auto outcome = co_await runtime::first_of(std::move(loops));
  // A normal end of write_loop passes through here too, so that dead_ is set and later submits are
  // refused.
  fail_all(outcome.status ? io_other("connection closed") : outcome.status.error());
  // The transport goes with the task, whatever still holds the session.
  transport_.reset();
}

H2Exchange::H2Exchange(std::shared_ptr<H2Session> session, std::shared_ptr<H2StreamState> state)
    : session_(std::move(session)), state_(std::move(state)) {}

H2Exchange::~H2Exchange() { session_->cancel(state_); }

// Needs a request submitted with has_body; otherwise nothing takes bytes from request_body.
asio::awaitable<Status> H2Exchange::write_body(std::span<const std::uint8_t> data, bool last) {
  bool accepted = session_->locked([&] {
    if (state_->ended) return false;
    state_->request_body.insert(state_->request_body.end(), data.begin(), data.end());
    state_->request_end = last;
    return true;
  });
  // The error can be read without the lock here: it is set in the same locked section as `ended`,
  // and the stream has then left streams_, so nothing changes it any more.
  if (!accepted) co_return fail(state_->error.value_or(io_other("stream closed")));
  // Restarts a stream that read_request_body had deferred. An empty last piece needs this too,
  // since the end of the body is still to be sent, though the loop below then returns at once.
  session_->resume(state_);
  for (;;) {
    auto drained = session_->locked([&]() -> std::optional<Status> {
      if (state_->error) return Status(fail(*state_->error));
      // A stream that closed without an error counts as success even with bytes left, because an
      // origin may answer in full without reading the whole body.
      if (state_->request_body.empty() || state_->ended) return Status{};
      return std::nullopt;
    });
    if (drained) co_return *drained;
    boost::system::error_code ec;
    co_await state_->signal.async_receive(redirect_error(use_awaitable, ec));
    if (ec) co_return fail(io_error_from(ec));
  }
}

asio::awaitable<Result<H2ResponseHead>> H2Exchange::read_head() {
  for (;;) {
    auto head = session_->locked([&]() -> std::optional<Result<H2ResponseHead>> {
      // Tested before the error, so a head that arrived is still returned when the stream fails
      // afterwards.
      if (state_->head_done) return Result<H2ResponseHead>(state_->head);
      if (state_->error) return Result<H2ResponseHead>(fail(*state_->error));
      if (state_->ended) return Result<H2ResponseHead>(fail(io_other("stream closed without a response")));
      return std::nullopt;
    });
    if (head) co_return std::move(*head);
    boost::system::error_code ec;
    co_await state_->signal.async_receive(redirect_error(use_awaitable, ec));
    if (ec) co_return fail(io_error_from(ec));
  }
}

asio::awaitable<Result<std::size_t>> H2Exchange::read_body(std::span<std::uint8_t> buf) {
  for (;;) {
    auto got = session_->locked([&]() -> std::optional<Result<std::size_t>> {
      const std::size_t left = state_->body.size() - state_->body_offset;
      // Buffered bytes come before any error or end. With 1000 bytes held and a `buf` of 400,
      // three calls return 400, 400 and 200, and the third clears the buffer. `buf` must not be
      // empty, or the 0 returned would look like the end of the body.
      if (left > 0) {
        const std::size_t n = std::min(left, buf.size());
        std::memcpy(buf.data(), state_->body.data() + state_->body_offset, n);
        state_->body_offset += n;
        if (state_->body_offset == state_->body.size()) {
          state_->body.clear();
          state_->body_offset = 0;
        }
        return Result<std::size_t>(n);
      }
      if (state_->error) return Result<std::size_t>(fail(*state_->error));
      if (state_->ended) return Result<std::size_t>(std::size_t{0});
      return std::nullopt;
    });
    if (got) {
      // Called after the locked section, because consume takes the mutex itself. This is what lets
      // the origin send more.
      if (*got && **got > 0) session_->consume(state_, **got);
      co_return std::move(*got);
    }
    boost::system::error_code ec;
    co_await state_->signal.async_receive(redirect_error(use_awaitable, ec));
    if (ec) co_return fail(io_error_from(ec));
  }
}

Result<std::shared_ptr<H2Client>> H2Client::start(StreamPtr transport, H2Timing timing) {
  // Taken before the transport is moved into the session.
  auto executor = transport->get_executor();
  auto session = std::make_shared<H2Session>(std::move(transport), timing);
  if (auto ok = session->init(); !ok) return fail(std::move(ok.error()));
  runtime::spawn_detached(executor, session->drive());
  return std::shared_ptr<H2Client>(new H2Client(std::move(session)));
}

H2Client::~H2Client() { session_->release(); }

bool H2Client::closed() const { return session_->closed(); }

asio::awaitable<Result<std::unique_ptr<H2Exchange>>> H2Client::submit(H2RequestHead head) {
  // The stream's signal is made on the caller's executor, which may differ from the one that
  // drives the connection.
  auto executor = co_await asio::this_coro::executor;
  auto state = session_->submit(head, executor);
  if (!state) co_return fail(std::move(state.error()));
  // From here on the exchange owns the request: destroying it cancels the stream. The request head
  // is only queued so far, and write_loop sends it.
  co_return std::make_unique<H2Exchange>(session_, std::move(*state));
}

}  // namespace kelvra::http
