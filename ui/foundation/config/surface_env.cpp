/*
 * Writes the environment document and encrypts it. encryptedSurfaceEnv first has surfaceEnvJson
 * build the plain text, which parses the device text and embeds it as a nested object; a failure
 * there is passed on before any encryption takes place.
 */
#include "ui/foundation/config/surface_env.hpp"

#include "core/account/body_cipher.hpp"
#include "ui/foundation/api/json_text.hpp"

#include <nlohmann/json.hpp>

namespace kelvra::ui {

namespace {

using Json = nlohmann::ordered_json;

Json userJson(const UserTraffic& user) {
  Json json;
  json["uid"] = user.uid;
  json["flow"] = user.flow;
  json["pflow"] = user.pflow;
  return json;
}

}  // namespace

QString userTrafficJson(const UserTraffic& user) { return QString::fromStdString(userJson(user).dump()); }

std::expected<QString, SurfaceEnvError> surfaceEnvJson(const SurfaceEnv& env) {
  auto parsed = parseOrderedJsonText(env.device_info.toStdString());
  // Valid JSON is not enough: "[1]" or "3" parses but is refused, because "device" must be an
  // object.
  if (!parsed || !parsed->is_object()) return std::unexpected(SurfaceEnvError::BadDeviceInfo);
  // Moved as a parsed value, so it is nested as an object with its key order rather than as a
  // quoted string.
  Json device = std::move(*parsed);
  Json json;
  json["host"] = env.host.toStdString();
  json["rpath"] = env.rpath.toStdString();
  json["token"] = env.token.toStdString();
  json["user"] = userJson(env.user);
  json["device"] = std::move(device);
  return QString::fromStdString(json.dump());
}

std::expected<QString, SurfaceEnvError> encryptedSurfaceEnv(const SurfaceEnv& env, const BodyCipherKey& key) {
  auto text = surfaceEnvJson(env);
  // BadDeviceInfo is the one error this can carry.
  if (!text) return std::unexpected(text.error());
  return QString::fromStdString(account::encrypt_text(text->toStdString(), key));
}

}  // namespace kelvra::ui
