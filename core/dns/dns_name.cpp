/*
 * Converts names between presentation text and a list of raw labels, and compares them. parse
 * undoes escapes while it splits at dots, and append_escaped puts them back, so a dot inside a
 * label survives the round trip. Both text forms are built by append_label_text and
 * finish_name_text, which work on the string they are given, so it has to be empty before the
 * first label of a name.
 */
#include "core/dns/dns_name.hpp"

#include <cctype>

#include "core/dns/dns_error.hpp"

namespace kelvra::dns {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

void append_escaped(std::string& out, std::string_view label) {
  for (const char byte : label) {
    const auto c = static_cast<unsigned char>(byte);
    if (c == '.' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c <= 0x20 || c >= 0x7f) {
      out.push_back('\\');
      // Three decimal digits with leading zeros, the form parse reads back: byte 7 becomes \007
      // and byte 200 becomes \200.
      out.push_back(static_cast<char>('0' + c / 100));
      out.push_back(static_cast<char>('0' + c / 10 % 10));
      out.push_back(static_cast<char>('0' + c % 10));
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

}  // namespace

Result<Name> Name::parse(std::string_view text) {
  std::vector<std::string> labels;
  if (text.empty() || text == ".") return Name();
  std::string label;
  std::size_t wire = 1;
  auto finish_label = [&]() -> Status {
    if (label.empty()) return fail(dns_error(DnsErrorKind::Encode, "empty label in name"));
    if (label.size() > kMaxLabelLength) return fail(dns_error(DnsErrorKind::Encode, "label longer than 63 bytes"));
    wire += label.size() + 1;
    labels.push_back(std::move(label));
    // A moved-from string has no promised content, so it is cleared before the next label is
    // gathered.
    label.clear();
    return {};
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      if (i + 1 >= text.size()) return fail(dns_error(DnsErrorKind::Encode, "dangling escape"));
      // Three digits are one byte value; with fewer, the character after the backslash stands for
      // itself, so "\." adds a dot without ending the label.
      if (i + 3 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])) &&
          std::isdigit(static_cast<unsigned char>(text[i + 2])) &&
          std::isdigit(static_cast<unsigned char>(text[i + 3]))) {
        int value = (text[i + 1] - '0') * 100 + (text[i + 2] - '0') * 10 + (text[i + 3] - '0');
        if (value > 255) return fail(dns_error(DnsErrorKind::Encode, "bad escape"));
        label.push_back(static_cast<char>(value));
        i += 3;
      } else {
        label.push_back(text[++i]);
      }
    } else if (c == '.') {
      if (auto s = finish_label(); !s) return fail(s.error());
    } else {
      label.push_back(c);
    }
  }
  // Text that ends in a dot leaves no label here, so "a." and "a" give the same name, while "a..b"
  // has already failed on its empty label.
  if (!label.empty())
    if (auto s = finish_label(); !s) return fail(s.error());
  if (wire > kMaxWireLength) return fail(dns_error(DnsErrorKind::Encode, "name longer than 255 bytes"));
  return Name(std::move(labels));
}

std::size_t Name::wire_length() const noexcept {
  std::size_t n = 1;
  for (const auto& l : labels_) n += l.size() + 1;
  return n;
}

std::string Name::to_text() const {
  std::string out;
  text_into(out);
  return out;
}

std::string Name::to_key() const {
  std::string out;
  key_into(out);
  return out;
}

void Name::text_into(std::string& out) const {
  out.clear();
  for (const auto& l : labels_) append_label_text(out, l);
  finish_name_text(out, false);
}

void Name::key_into(std::string& out) const {
  out.clear();
  for (const auto& l : labels_) append_label_text(out, l);
  finish_name_text(out, true);
}

void append_label_text(std::string& out, std::string_view label) {
  append_escaped(out, label);
  out.push_back('.');
}

void finish_name_text(std::string& out, bool as_key) {
  if (out.empty()) out.push_back('.');
  if (!as_key) return;
  while (!out.empty() && out.back() == '.' && !(out.size() >= 2 && out[out.size() - 2] == '\\')) out.pop_back();
}

bool Name::equals_ignore_case(const Name& other) const noexcept {
  if (labels_.size() != other.labels_.size()) return false;
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    const auto& a = labels_[i];
    const auto& b = other.labels_[i];
    if (a.size() != b.size()) return false;
    for (std::size_t j = 0; j < a.size(); ++j)
      if (lower(a[j]) != lower(b[j])) return false;
  }
  return true;
}

}  // namespace kelvra::dns
