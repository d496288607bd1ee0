// A domain name as a list of labels, kept byte for byte as received.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/common/error.hpp"

namespace kelvra::dns {

class Name {
 public:
  static constexpr std::size_t kMaxWireLength = 255;
  static constexpr std::size_t kMaxLabelLength = 63;

  Name() = default;  // the root name
  explicit Name(std::vector<std::string> labels) : labels_(std::move(labels)) {}

  // Reads presentation text ("www.example.", "www.example", "." for the root);
  // "\." and "\DDD" escapes are understood.
  static Result<Name> parse(std::string_view text);

  [[nodiscard]] const std::vector<std::string>& labels() const noexcept { return labels_; }
  [[nodiscard]] bool is_root() const noexcept { return labels_.empty(); }
  // Bytes the name takes in uncompressed wire form.
  [[nodiscard]] std::size_t wire_length() const noexcept;

  // Presentation text of a fully qualified name: labels joined by ".", ending in "."
  // (the root is "."). Dots and unprintable bytes inside a label are escaped.
  [[nodiscard]] std::string to_text() const;
  // The same without the final dot (the root gives the empty text).
  [[nodiscard]] std::string to_key() const;
  // to_text and to_key written into `out` (replacing what it held), reusing its storage.
  void text_into(std::string& out) const;
  void key_into(std::string& out) const;

  // DNS names compare without regard to ASCII letter case.
  [[nodiscard]] bool equals_ignore_case(const Name& other) const noexcept;
  friend bool operator==(const Name&, const Name&) = default;

 private:
  std::vector<std::string> labels_;
};

// A name's presentation text built label by label, as Name writes it: each label
// appended escaped with its dot, then finished (the root becomes "."; as a key, without
// the final dot, as to_key gives it).
void append_label_text(std::string& out, std::string_view label);
void finish_name_text(std::string& out, bool as_key);

}  // namespace kelvra::dns
