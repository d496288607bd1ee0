// The typed bridge operations send exactly the argument the host expects and map its
// answers as their callers need.
#include "ui/foundation/bridge/bridge_calls.hpp"
#include "tests/ui/support/recording_bridge.hpp"

#include <QTest>

using namespace kelvra::ui;
using kelvra::ui::test::RecordingBridge;

// Calls the typed operations on a RecordingBridge and checks both directions: the method and
// argument it recorded, and what a callback makes of a scripted answer. Calls are recorded at
// once, so the first test compares directly, while answers arrive later and the second test has to
// wait for them.
class BridgeCallsTest : public QObject {
  Q_OBJECT
 private slots:
  void argumentsAreSentAsListed() {
    RecordingBridge bridge;
    bridgeSetup(bridge, "ENV", "{}", [](auto) {});
    bridgeStartTun(bridge, "{\"tag\":\"s_1\"}", [](auto) {});
    bridgePing(bridge, {"a", "b"}, [](auto) {});
    bridgeSetProxyPolicy(bridge, 3, [](auto) {});
    bridgeStop(bridge, [](auto) {});
    const auto& calls = bridge.calls();
    QCOMPARE(calls.size(), 5);
    QCOMPARE(calls[0].method, QString("setup"));
    QCOMPARE(calls[0].argument.toMap(), (QVariantMap{{"env", "ENV"}, {"config", "{}"}}));
    QCOMPARE(calls[1].argument.toMap(), (QVariantMap{{"outbound", "{\"tag\":\"s_1\"}"}}));
    QCOMPARE(calls[2].argument.toStringList(), (QStringList{"a", "b"}));
    // toInt() would also accept the text "3", so the type is checked separately.
    QCOMPARE(calls[3].argument.typeId(), QMetaType::Int);
    QCOMPARE(calls[3].argument.toInt(), 3);
    QVERIFY(!calls[4].argument.isValid());
  }

  void answersAreMappedForTheirCallers() {
    RecordingBridge bridge;
    bridge.answer("setup", QVariant());  // null counts as false
    bridge.answer("did", std::unexpected(BridgeFailure{"no such method"}));
    bridge.answer("echeck", QVariant());  // null gives "0"
    std::optional<bool> setup;
    // The outer optional tells that the callback ran; the inner one is empty when the call failed.
    std::optional<std::optional<QString>> did;
    std::optional<QString> echeck;
    // The fallbacks here differ from the expected results, so an error passed on would not look
    // like a mapped null.
    bridgeSetup(bridge, "e", "c", [&](auto answer) { setup = answer.value_or(true); });
    bridgeDeviceId(bridge, [&](auto id) { did = id; });
    bridgeEcheck(bridge, [&](auto text) { echeck = text.value_or("failed"); });
    QTRY_VERIFY(setup && did && echeck);
    QCOMPARE(*setup, false);
    QVERIFY(!did->has_value());
    QCOMPARE(*echeck, QString("0"));
  }
};

QTEST_GUILESS_MAIN(BridgeCallsTest)
#include "bridge_calls_test.moc"
