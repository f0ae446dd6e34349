// The copy and the structural equality of whole recipes: every record's copy and comparison
// instantiated once here rather than in each includer of the recipe header.
#include "kovra-doc/src/recipe.hpp"

namespace kovra::doc {

bool operator==(const Recipe&, const Recipe&) = default;

Recipe recipe_clone(const Recipe& r) {
  return r;
}

bool recipe_equals(const Recipe& a, const Recipe& b) {
  return a == b;
}

} // namespace kovra::doc
