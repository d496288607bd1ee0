// Declares an area's text table from one list of (name, English, Chinese) rows:
//
//   #define KELVRA_SHELL_TEXTS(X) X(home, "Home", "首页") X(market, "VIP Package", "VIP套餐")
//   KELVRA_DECLARE_TEXTS(shell_texts, KELVRA_SHELL_TEXTS)      // in the area's header
//   KELVRA_REGISTER_TEXTS(shell_texts)                           // in one .cpp of the area
//
// gives `kelvra::ui::shell_texts::home` (a LocalText) for the code and registers the
// whole table so tests can check every text (both forms present, the Chinese font
// has every glyph). Later areas add their own table the same way.
#pragma once

#include "ui/foundation/common/localized_text.hpp"

#define KELVRA_TEXT_ROW_(name, en, zh) inline constexpr LocalText name{#name, en, zh};
#define KELVRA_TEXT_ADDRESS_(name, en, zh) &name,

#define KELVRA_DECLARE_TEXTS(area, ROWS)                                   \
  namespace kelvra::ui::area {                                             \
  ROWS(KELVRA_TEXT_ROW_)                                                   \
  inline constexpr const LocalText* kAll[] = {ROWS(KELVRA_TEXT_ADDRESS_)}; \
  }

#define KELVRA_REGISTER_TEXTS(area)                                                                          \
  namespace {                                                                                                \
  const bool area##_registered = (::kelvra::ui::registerTextTable({#area, ::kelvra::ui::area::kAll}), true); \
  }
