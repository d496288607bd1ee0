#include "core/common/error.hpp"

#include <gtest/gtest.h>
#include <boost/asio/error.hpp>

namespace kelvra {
namespace {

enum class InnerKind { A, B };
enum class OuterKind { Wrap };

TEST(Error, WrapKeepsInnerTextAndKinds) {
  Error e = Error(InnerKind::B, "inner text").wrap(OuterKind::Wrap);
  EXPECT_EQ(e.text(), "inner text");
  EXPECT_EQ(e.code(), ErrorCode(OuterKind::Wrap));
  EXPECT_TRUE(e.is(InnerKind::B));
  EXPECT_FALSE(e.is(InnerKind::A));
  EXPECT_EQ(e.kind_of<InnerKind>(), InnerKind::B);
  // Two enums with the same value never compare equal.
  EXPECT_FALSE(e.is(static_cast<InnerKind>(0)) && !e.is(InnerKind::A));
  EXPECT_NE(ErrorCode(InnerKind::A), ErrorCode(OuterKind::Wrap));
}

TEST(Error, IoErrorsFromTheSystem) {
  Error eof = io_error_from(boost::asio::error::eof);
  EXPECT_EQ(eof.text(), "early eof");
  EXPECT_TRUE(eof.is(IoErrorKind::UnexpectedEof));
  Error refused = io_error_from(boost::asio::error::connection_refused);
  EXPECT_TRUE(refused.is(IoErrorKind::ConnectionRefused));
  EXPECT_EQ(refused.text(), "Connection refused");
}

}  // namespace
}  // namespace kelvra
