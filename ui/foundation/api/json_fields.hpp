// Strict reading of the account service's JSON records. A reader takes the fields of one
// object in order; the first missing or mistyped field is remembered (unknownErr, or
// formatErr for an integer outside the signed 64-bit range) and later reads give empty
// values, so a record reader reads top to bottom and asks for the outcome once at the end.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "ui/foundation/api/k_exception.hpp"

namespace kelvra::ui {

template <class T>
using ReadResult = std::expected<T, KException>;
// Reads the "data" of an answer (null when the answer has none) into a record.
template <class T>
using DataReader = std::function<ReadResult<T>(const nlohmann::json&)>;

QString toQString(const nlohmann::json& text);  // a JSON string's UTF-8 as QString
std::string toUtf8(const QString& text);

// A JSON integer as a signed 64-bit value: unknownErr when it is not an integer
// (fractions and booleans included), formatErr when it does not fit.
ReadResult<qint64> readInteger(const nlohmann::json& value);

class JsonFields {
 public:
  // Fails (unknownErr) unless `value` is an object.
  explicit JsonFields(const nlohmann::json& value);

  qint64 integer(const char* key);
  QString text(const char* key);
  bool boolean(const char* key);
  // A text that may be absent or null (then empty).
  QString textOrEmpty(const char* key);
  // The member, or a null value when absent.
  const nlohmann::json& member(const char* key) const;
  // Present and not null.
  bool has(const char* key) const;

  // A required member read by `reader`.
  template <class T>
  T record(const char* key, const DataReader<T>& reader) {
    if (failure_) return T{};
    if (!has(key)) {
      failure_ = KException::unknownErr;
      return T{};
    }
    return take(reader(member(key)));
  }
  // A list member: absent or null gives an empty list; anything else but a list fails.
  template <class T>
  QList<T> list(const char* key, const DataReader<T>& reader);

  // Keeps the first failure of a nested read and gives its value (or an empty one).
  template <class T>
  T take(ReadResult<T> result) {
    if (!result) {
      if (!failure_) failure_ = result.error();
      return T{};
    }
    return std::move(*result);
  }
  void fail(KException kind) {
    if (!failure_) failure_ = kind;
  }

  template <class T>
  ReadResult<T> finish(T value) const {
    if (failure_) return std::unexpected(*failure_);
    return value;
  }
  std::optional<KException> failure() const { return failure_; }

 private:
  const nlohmann::json* found(const char* key);

  const nlohmann::json& object_;
  std::optional<KException> failure_;
};

// Every element of a JSON list read by `reader`; one bad element fails the whole list.
template <class T>
ReadResult<QList<T>> readList(const nlohmann::json& value, const DataReader<T>& reader) {
  if (!value.is_array()) return std::unexpected(KException::unknownErr);
  QList<T> out;
  out.reserve(static_cast<qsizetype>(value.size()));
  for (const auto& element : value) {
    auto item = reader(element);
    if (!item) return std::unexpected(item.error());
    out.push_back(std::move(*item));
  }
  return out;
}

// The answer lists of the account service: "data" that is not a JSON list reads as an
// empty list.
template <class T>
DataReader<QList<T>> answerList(DataReader<T> reader) {
  return [reader](const nlohmann::json& value) -> ReadResult<QList<T>> {
    if (!value.is_array()) return QList<T>{};
    return readList(value, reader);
  };
}

ReadResult<QString> readText(const nlohmann::json& value);

template <class T>
QList<T> JsonFields::list(const char* key, const DataReader<T>& reader) {
  if (failure_ || !has(key)) return {};
  return take(readList(member(key), reader));
}

}  // namespace kelvra::ui
