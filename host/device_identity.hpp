// The device facts the host gives the interface ("did", "extra", "echeck").
//
//   "did"    HMAC-SHA256 of the machine id (/etc/machine-id) under the application
//            key (setting KELVRA_DEVICE_ID_KEY), as 64 lower-case hex digits; the raw
//            id never leaves the host. Null when the machine has no id.
//   "extra"  the application's signature: SHA-256 of this program's file, hex; the
//            interface stores it as the device's app_sign. Null when unreadable.
//   "echeck" "0": the host makes no environment check of its own on Linux.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kelvra::host {

inline constexpr const char* kDefaultDeviceIdKey = "kelvra desktop device id";

// The application key: KELVRA_DEVICE_ID_KEY, or the default above.
QByteArray deviceIdKey();

// The identifier for the machine id in `machine_id_file`.
std::optional<QString> deviceId(const QString& machine_id_file = QStringLiteral("/etc/machine-id"),
                                const QByteArray& key = deviceIdKey());

std::optional<QString> applicationSignature();

QString environmentCheck();

}  // namespace kelvra::host
