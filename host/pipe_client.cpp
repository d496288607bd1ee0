/*
 * Moves framed messages over a local socket. Outgoing messages are encoded whole and written at
 * once; incoming bytes collect in pending_ until a complete frame can be cut off its front. A
 * frame that is too long or does not decode ends the connection.
 */
#include "host/pipe_client.hpp"

#include <QDebug>

#include <algorithm>
#include <array>
#include <span>

namespace kelvra::host {

PipeClient::PipeClient(QObject* parent) : QObject(parent) {
  connect(&socket_, &QLocalSocket::connected, this, &PipeClient::connected);
  connect(&socket_, &QLocalSocket::readyRead, this, &PipeClient::readFrames);
  connect(&socket_, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) {
    if (socket_.state() != QLocalSocket::ConnectedState) emit failed();
  });
  connect(&socket_, &QLocalSocket::disconnected, this, [this] {
    pending_.clear();
    emit disconnected();
  });
}

PipeClient::~PipeClient() {
  // The socket reports its closing; nothing of this object may run by then.
  socket_.disconnect(this);
  socket_.abort();
}

void PipeClient::connectTo(const QString& path) {
  // Bytes left from an earlier connection must not be read as the start of the new one's first
  // frame.
  pending_.clear();
  socket_.abort();
  socket_.connectToServer(path);
}

void PipeClient::close() {
  pending_.clear();
  socket_.abort();
}

bool PipeClient::send(const service::AppMsg& message) {
  if (!isConnected()) return false;
  // Encoding comes before any write, so a message that cannot be encoded puts no bytes on the
  // socket.
  auto frame = service::encode_frame(message);
  if (!frame) return false;
  const auto size = static_cast<qint64>(frame->size());
  if (socket_.write(reinterpret_cast<const char*>(frame->data()), size) != size) return false;
  socket_.flush();
  return true;
}

void PipeClient::readFrames() {
  pending_.append(socket_.readAll());
  for (;;) {
    if (pending_.size() < static_cast<qsizetype>(service::kFrameHeaderSize)) return;
    std::array<std::uint8_t, service::kFrameHeaderSize> header{};
    std::copy_n(reinterpret_cast<const std::uint8_t*>(pending_.constData()), header.size(), header.begin());
    const std::uint32_t length = service::frame_payload_length(header);
    // Checked before waiting for the rest; otherwise a huge length would let pending_ grow without
    // this bound.
    if (length > service::kMaxFramePayload) return dropConnection("a frame longer than allowed");
    const auto whole = static_cast<qsizetype>(service::kFrameHeaderSize + length);
    if (pending_.size() < whole) return;
    std::span<const std::uint8_t> payload(
        reinterpret_cast<const std::uint8_t*>(pending_.constData()) + service::kFrameHeaderSize, length);
    auto message = service::decode_app_msg(payload);
    if (!message) return dropConnection("a frame that does not decode");
    QString text;
    const bool is_event = std::holds_alternative<service::Event>(*message);
    if (is_event) text = QString::fromStdString(std::get<service::Event>(*message).text);
    // The payload points into pending_, so the text is copied out before this. The frame is gone
    // before the signal goes out: a listener that calls close() leaves an empty buffer, and the
    // loop ends at its header check.
    pending_.remove(0, whole);
    // Only events come from the service; anything else is not ours to act on.
    if (is_event) emit eventText(text);
  }
}

void PipeClient::dropConnection(const char* reason) {
  qWarning("kelvra: closing the service connection after %s", reason);
  close();  // the socket reports disconnected()
}

}  // namespace kelvra::host
