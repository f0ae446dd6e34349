// An expression: parsed, evaluated with every parameter at 5 mm, checked against each unit kind,
// and its first parameter renamed.

#include "fuzz/fuzz_support.hpp"
#include "kovra-doc/src/expr.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kovra::doc;
  const std::string_view text = kovra::fuzz::as_text(data, size);
  const ParamResolver resolver = [](std::string_view) -> Result<Quantity> { return Quantity{5.0, 1, 0}; };
  if (auto e = parse_expression(text)) {
    (void)eval_expression(*e, resolver, Unit::mm, Unit::deg);
    (void)eval_expression_checked(*e, Unit::mm, resolver);
    (void)eval_expression_checked(*e, Unit::deg, resolver);
  }
  if (auto names = expr_identifiers(text); names && !names->empty()) {
    const std::string renamed = expr_rename_identifier(text, names->front(), "novy_nazev");
    (void)parse_expression(renamed);
  }
  (void)expr_is_plain_number(text);
  return 0;
}
