// The settings table the client sends in its settings frame.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kelvra::anytls {

class StringMap {
 public:
  // Inserts a copy of key and value; a key already present gets the new value.
  void insert(std::string key, std::string value);
  // "key=value" lines joined by line feeds, no line feed at the end, in an order
  // chosen afresh at each call (as a hash table with a per-connection seed would).
  std::string to_text() const;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

}  // namespace kelvra::anytls
