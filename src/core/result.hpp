#pragma once
// Errors are values: every fallible operation returns Result<T>, whose error
// is the exact text the interface shows.
#include <string>
#include <tl/expected.hpp>

namespace vernaco {

template <class T, class E = std::string>
using Result = tl::expected<T, E>;

using Status = Result<void>;

inline tl::unexpected<std::string> fail(std::string msg) {
  return tl::unexpected<std::string>(std::move(msg));
}

}  // namespace vernaco

// Propagates an error from an expression returning tl::expected.
#define VTRY(expr)                                        \
  do {                                                    \
    auto _vtry_r = (expr);                                \
    if (!_vtry_r) return tl::unexpected(std::move(_vtry_r).error()); \
  } while (0)

#define VCONCAT_(a, b) a##b
#define VCONCAT(a, b) VCONCAT_(a, b)
// Binds the value of a tl::expected expression or returns its error.
#define VTRY_ASSIGN(lhs, expr) VTRY_ASSIGN_IMPL(VCONCAT(_vtry_v, __LINE__), lhs, expr)
#define VTRY_ASSIGN_IMPL(tmp, lhs, expr)                         \
  auto tmp = (expr);                                             \
  if (!tmp) return tl::unexpected(std::move(tmp).error());       \
  lhs = std::move(*tmp)
