// The host's end of the service socket against a local server that writes raw frames:
// events split across writes or packed together arrive whole and in order; frames that
// are too long or do not decode close the connection instead of being trusted.
#include "host/pipe_client.hpp"
#include "service/app_msg.hpp"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvra;

namespace {

// Plays the service's side of the local socket by hand, so a test decides exactly which bytes
// reach the client and when. Peer listens in a temporary folder, connects the client and keeps the
// accepted socket; the tests write frames into that socket and watch the client's signals, or send
// through the client and read the raw bytes back. frameOf supplies the bytes from the service's
// own encoder, and gives an empty array when encoding fails. Peer::open() has to succeed before
// accepted may be used.
QByteArray frameOf(const service::AppMsg& message) {
  auto frame = service::encode_frame(message);
  return frame ? QByteArray(reinterpret_cast<const char*>(frame->data()), qsizetype(frame->size())) : QByteArray();
}

struct Peer {
  QTemporaryDir dir;
  QLocalServer server;
  host::PipeClient client;
  QLocalSocket* accepted = nullptr;

  // The server listens before the client connects, so the path already exists. Both ends are then
  // awaited, since a pending connection on the server does not yet mean that the client reports
  // itself connected.
  bool open() {
    if (!server.listen(dir.filePath("pipe"))) return false;
    client.connectTo(dir.filePath("pipe"));
    if (!QTest::qWaitFor([&] { return server.hasPendingConnections() || accepted; }, 5000)) return false;
    accepted = server.nextPendingConnection();
    return accepted && QTest::qWaitFor([&] { return client.isConnected(); }, 5000);
  }
};

}  // namespace

class PipeClientTest : public QObject {
  Q_OBJECT
 private slots:
  void eventsArriveWholeAndInOrder() {
    Peer peer;
    QVERIFY(peer.open());
    QSignalSpy events(&peer.client, &host::PipeClient::eventText);
    const QByteArray first = frameOf(service::Event{"Started|"});
    const QByteArray second = frameOf(service::Event{"Flow id:1,rx:2,tx:3|"});
    const QByteArray other = frameOf(service::StopEngine{});  // not an event: skipped
    const QByteArray third = frameOf(service::Event{"Terminal|"});
    // Three bytes do not even complete the four-byte length, so no event may appear yet.
    peer.accepted->write(first.left(3));
    peer.accepted->flush();
    QTest::qWait(20);
    QCOMPARE(events.size(), 0);
    // This write completes the first frame, carries two whole ones and ends after the length and
    // tag of the third: two events are due, not three.
    peer.accepted->write(first.mid(3) + second + other + third.left(5));
    peer.accepted->flush();
    QTRY_COMPARE(events.size(), 2);
    peer.accepted->write(third.mid(5));
    QTRY_COMPARE(events.size(), 3);
    QCOMPARE(events[0][0].toString(), QString("Started|"));
    QCOMPARE(events[1][0].toString(), QString("Flow id:1,rx:2,tx:3|"));
    QCOMPARE(events[2][0].toString(), QString("Terminal|"));
  }

  void messagesGoOutAsTheServiceReadsThem() {
    Peer peer;
    QVERIFY(peer.open());
    QVERIFY(peer.client.send(service::SetProxyMode{3}));
    QVERIFY(peer.client.send(service::PingOutbounds{"a|b"}));
    const QByteArray expected = frameOf(service::SetProxyMode{3}) + frameOf(service::PingOutbounds{"a|b"});
    QByteArray received;
    // Each retry appends what has arrived since the last one, because the two messages may come in
    // pieces.
    QTRY_VERIFY((received += peer.accepted->readAll()).size() >= expected.size());
    QCOMPARE(received, expected);
  }

  void badFramesCloseTheConnection_data() {
    QTest::addColumn<QByteArray>("bytes");
    // Read as a big-endian length this is 2147483647.
    QTest::newRow("too long") << QByteArray("\x7f\xff\xff\xff", 4);
    QTest::newRow("unknown tag") << QByteArray("\x00\x00\x00\x01\x09", 5);
    // The frame length is 2: tag 6 and a text length of 5, with no room left for the five bytes.
    QTest::newRow("text longer than its frame") << QByteArray("\x00\x00\x00\x02\x06\x05", 6);
  }
  void badFramesCloseTheConnection() {
    QFETCH(QByteArray, bytes);
    Peer peer;
    QVERIFY(peer.open());
    QSignalSpy events(&peer.client, &host::PipeClient::eventText);
    QSignalSpy closed(&peer.client, &host::PipeClient::disconnected);
    // A valid event follows the bad bytes, so an empty spy shows that nothing behind a bad frame
    // is delivered.
    peer.accepted->write(bytes + frameOf(service::Event{"Started|"}));
    peer.accepted->flush();
    QTRY_VERIFY(!peer.client.isConnected());
    QVERIFY(closed.size() >= 1);
    QCOMPARE(events.size(), 0);
    QVERIFY(!peer.client.send(service::StopEngine{}));
  }
};

QTEST_GUILESS_MAIN(PipeClientTest)
#include "pipe_client_test.moc"
