/*
 * Gives every bridge call and account request the same failure, whatever its arguments. The
 * handler runs from a zero-delay timer, on a later turn of the event loop and not inside the call
 * that passed it.
 */
#include "host/offline_services.hpp"

#include <QCoreApplication>
#include <QTimer>

namespace kelvra::host {
namespace {

const QString kUnavailable = QStringLiteral("not available");

template <class Record>
void failLater(std::function<void(ui::ServiceResult<Record>)> done) {
  QTimer::singleShot(0, qApp, [done = std::move(done)] { done(std::unexpected(ui::ServiceFailure{kUnavailable})); });
}

}  // namespace

void OfflineBridge::call(const QString&, const QVariant&, ui::BridgeAnswerHandler done) {
  // Bound to this bridge, so destroying it first drops the answer; failLater hangs on qApp and
  // outlives the account service.
  QTimer::singleShot(0, this, [done = std::move(done)] { done(std::unexpected(ui::BridgeFailure{kUnavailable})); });
}

void OfflineAccountService::userInfo(qint64, std::function<void(ui::ServiceResult<ui::ProfileRecord>)> done) {
  failLater(std::move(done));
}
void OfflineAccountService::nodeList(qint64, std::function<void(ui::ServiceResult<ui::NodeListRecord>)> done) {
  failLater(std::move(done));
}
void OfflineAccountService::cancelAccount(qint64, std::function<void(ui::ServiceResult<ui::NoRecord>)> done) {
  failLater(std::move(done));
}

}  // namespace kelvra::host
