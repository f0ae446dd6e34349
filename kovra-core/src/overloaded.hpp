#pragma once

// One visitor made of several lambdas, for std::visit over the variants of records and replies.

namespace kovra::core {

template <class... F> struct Overloaded : F... { using F::operator()...; };
// Spelled out: clang 16 does not deduce an aggregate's template arguments by itself.
template <class... F> Overloaded(F...) -> Overloaded<F...>;

} // namespace kovra::core
