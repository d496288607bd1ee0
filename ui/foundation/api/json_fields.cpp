/*
 * Reads typed values out of parsed JSON and turns a missing or mistyped one into a failure kind
 * instead of an exception. The required-field readers go through found(), which stops at an
 * earlier failure, and then through take() or fail(), which keep the first failure for finish() to
 * report.
 */
#include "ui/foundation/api/json_fields.hpp"

#include <limits>

namespace kelvra::ui {

namespace {
const nlohmann::json& nullJson() {
  // Static, so the reference that member() returns for an absent key stays valid after the call.
  static const nlohmann::json value;
  return value;
}
}  // namespace

QString toQString(const nlohmann::json& text) {
  const auto& bytes = text.get_ref<const std::string&>();
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string toUtf8(const QString& text) { return text.toStdString(); }

ReadResult<qint64> readInteger(const nlohmann::json& value) {
  // Tested first because is_number_integer() is also true for unsigned values, and the parser
  // stores non-negative integers as unsigned. 9223372036854775808 is one above the signed maximum
  // and gives formatErr here instead of wrapping to a negative number.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
      return std::unexpected(KException::formatErr);
    return static_cast<qint64>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::unexpected(KException::unknownErr);
}

ReadResult<QString> readText(const nlohmann::json& value) {
  if (!value.is_string()) return std::unexpected(KException::unknownErr);
  return toQString(value);
}

// Only a reference is kept, so the JSON value must outlive the reader.
JsonFields::JsonFields(const nlohmann::json& value) : object_(value) {
  if (!value.is_object()) failure_ = KException::unknownErr;
}

const nlohmann::json& JsonFields::member(const char* key) const {
  if (!object_.is_object()) return nullJson();
  auto it = object_.find(key);
  return it == object_.end() ? nullJson() : *it;
}

bool JsonFields::has(const char* key) const { return !member(key).is_null(); }

const nlohmann::json* JsonFields::found(const char* key) {
  if (failure_) return nullptr;
  auto it = object_.find(key);
  if (it == object_.end()) {
    failure_ = KException::unknownErr;
    return nullptr;
  }
  // A member that is present but null is returned as found; the typed read then rejects it as
  // mistyped.
  return &*it;
}

qint64 JsonFields::integer(const char* key) {
  const auto* value = found(key);
  return value ? take(readInteger(*value)) : 0;
}

QString JsonFields::text(const char* key) {
  const auto* value = found(key);
  return value ? take(readText(*value)) : QString();
}

bool JsonFields::boolean(const char* key) {
  const auto* value = found(key);
  if (value == nullptr) return false;
  if (!value->is_boolean()) {
    fail(KException::unknownErr);
    return false;
  }
  return value->get<bool>();
}

QString JsonFields::textOrEmpty(const char* key) {
  if (failure_ || !has(key)) return QString();
  // Only absence and null are forgiven: a number under this key still fails the record.
  return take(readText(member(key)));
}

}  // namespace kelvra::ui
