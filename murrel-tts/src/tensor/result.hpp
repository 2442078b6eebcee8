#pragma once
// Errors are values: every fallible operation of the voice model returns
// Result<T>, whose error is the text shown to the user.
#include <string>
#include <tl/expected.hpp>

namespace murrel {

template <class T>
using Result = tl::expected<T, std::string>;
using Status = Result<void>;

inline tl::unexpected<std::string> fail(std::string msg) {
  return tl::unexpected<std::string>(std::move(msg));
}

}  // namespace murrel

#define MTRY(expr)                                                   \
  do {                                                               \
    auto _mtry_r = (expr);                                           \
    if (!_mtry_r) return tl::unexpected(std::move(_mtry_r).error()); \
  } while (0)

#define MCONCAT_(a, b) a##b
#define MCONCAT(a, b) MCONCAT_(a, b)
#define MTRY_ASSIGN(lhs, expr) MTRY_ASSIGN_IMPL(MCONCAT(_mtry_v, __LINE__), lhs, expr)
#define MTRY_ASSIGN_IMPL(tmp, lhs, expr)                   \
  auto tmp = (expr);                                       \
  if (!tmp) return tl::unexpected(std::move(tmp).error()); \
  lhs = std::move(*tmp)
