// Default payloads by kind index, made in one place since each instantiates all 45 kinds.

#include "kovra-eval/tests/eval_fixture.hpp"

#include <utility>
#include <variant>

namespace kovra::eval::test {

doc::StepKind kind_at(std::size_t index) {
  static const auto makers = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<doc::StepKind (*)(), sizeof...(I)>{
        +[]() -> doc::StepKind { return std::variant_alternative_t<I, doc::StepKind::variant>{}; }...};
  }
  (std::make_index_sequence<doc::kStepKindCount>{});
  return makers.at(index)();
}

} // namespace kovra::eval::test
