// Sizes across the Qt boundary: Qt counts in signed qsizetype, the standard library in
// std::size_t. A Qt size is never negative and a buffer the interface hands to Qt is far
// below qsizetype's range, so both directions are plain conversions, checked in debug
// builds.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <string_view>

#include "core/common/narrow.hpp"

namespace kelvra::ui {

inline std::size_t toSize(qsizetype size) { return kelvra::to_size(size); }
inline qsizetype toQSize(std::size_t size) { return kelvra::narrow<qsizetype>(size); }

// The bytes of `bytes` as a view (valid while `bytes` lives and is not changed).
inline std::string_view toStringView(const QByteArray& bytes) { return {bytes.constData(), toSize(bytes.size())}; }

}  // namespace kelvra::ui
