/*
 * Holds either a value or an error in one union, with a flag naming the member that is alive.
 * Constructors start that member in place, and assignments either assign to the live member or
 * destroy it and build the other, so the flag and the union must change together. `unexpected`
 * carries an error into an `expected` without being taken for a value, and `value()` throws
 * `bad_expected_access` when the flag says error. A second form for void stores only the error, so
 * its success state has nothing alive in the union.
 */
#pragma once
// std::expected for compilers whose concepts support is too old for libstdc++'s own <expected>
// (it is hidden from clang 14 and 15, which the fuzzing tools use). The build force-includes this
// header into every unit compiled by clang; under GCC, or where the library's own type is there,
// it only includes <expected>.
//
// The subset is the one libstdc++ 12 offers (no monadic operations): construction from values,
// `std::unexpected` and the in-place tags, assignment, `emplace`, the observers, `value_or`,
// `swap` and the comparisons. A unit built to an older standard (the WebAssembly backend's
// bridge is C++17, as its library's headers are) gets nothing from it: there `std::unexpected`
// is still the old handler function.

#include <version>

#if __cplusplus <= 202002L
// nothing to provide before C++23
#elif defined(__cpp_lib_expected) || !defined(__clang__)
#include <expected>
#else
// Defined only in this branch, so a unit can tell whether the types below or the library's own are
// in use.
#define KOVRA_EXPECTED_COMPAT 1

#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>

namespace std {

// Wraps an error so that the constructors and assignments of `expected` can tell it from a value,
// even when T and E are the same type.
template <class E> class unexpected {
public:
  constexpr unexpected(const unexpected&) = default;
  constexpr unexpected(unexpected&&) = default;
  // The exclusions send a copy of the wrapper to the copy or move constructor and the in-place tag
  // to the constructor below; without them this template would compete for both.
  template <class G = E>
  requires(!is_same_v<remove_cvref_t<G>, unexpected> && !is_same_v<remove_cvref_t<G>, in_place_t> &&
           is_constructible_v<E, G>) constexpr explicit unexpected(G&& e)
      : e_(std::forward<G>(e)) {}
  template <class... Args>
  constexpr explicit unexpected(in_place_t, Args&&... args) : e_(std::forward<Args>(args)...) {}

  constexpr unexpected& operator=(const unexpected&) = default;
  constexpr unexpected& operator=(unexpected&&) = default;

  constexpr const E& error() const& noexcept { return e_; }
  constexpr E& error() & noexcept { return e_; }
  // Moving a const error gives a const rvalue, so a constness mismatch shows in the type and
  // nothing is taken from a const wrapper.
  constexpr const E&& error() const&& noexcept { return std::move(e_); }
  constexpr E&& error() && noexcept { return std::move(e_); }

  // The using declaration lets a swap found through E's namespace win, with `std::swap` as the
  // fallback.
  constexpr void swap(unexpected& other) noexcept(is_nothrow_swappable_v<E>) {
    using std::swap;
    swap(e_, other.e_);
  }
  template <class G> friend constexpr bool operator==(const unexpected& a, const unexpected<G>& b) {
    return a.error() == b.error();
  }

private:
  E e_;
};

// Deduces E by value, so `unexpected("x")` holds a `const char*` rather than an array, and a moved
// `std::string` gives `unexpected<std::string>`.
template <class E> unexpected(E) -> unexpected<E>;

template <class E> class bad_expected_access;

// Common base of the exceptions for every error type: a handler can catch this one without knowing
// E. It has to be complete before the general template derives from it.
template <> class bad_expected_access<void> : public exception {
public:
  const char* what() const noexcept override { return "bad access to std::expected without expected value"; }
};

template <class E> class bad_expected_access : public bad_expected_access<void> {
public:
  // Takes the error by value and moves it in, so the caller decides between a copy (`value()` on
  // an lvalue) and a move (`value()` on an rvalue).
  explicit bad_expected_access(E e) : e_(std::move(e)) {}
  const E& error() const& noexcept { return e_; }
  E& error() & noexcept { return e_; }
  E&& error() && noexcept { return std::move(e_); }

private:
  E e_;
};

// The explicit default constructor keeps a bare `{}` argument from turning into this tag.
struct unexpect_t {
  explicit unexpect_t() = default;
};
inline constexpr unexpect_t unexpect{};

namespace kovra_expected_detail {
// Starts as false for every type, because `expected` is not yet defined here; the specialization
// that answers true follows after both forms of the class.
template <class T> struct is_expected : false_type {};
template <class T> struct is_unexpected : false_type {};
template <class E> struct is_unexpected<unexpected<E>> : true_type {};
} // namespace kovra_expected_detail

// Invariant between calls: `has_` true means `val_` is alive, false means `err_` is. Both share
// storage, so reading the other member is undefined.
template <class T, class E> class expected {
  // Different instantiations are unrelated classes; the converting constructors need this to read
  // the other one's flag and union directly.
  template <class, class> friend class expected;

public:
  using value_type = T;
  using error_type = E;
  using unexpected_type = unexpected<E>;
  template <class U> using rebind = expected<U, error_type>;

  // The default state is a value-initialized T, not an error; a T without a default constructor
  // leaves the class without one too.
  constexpr expected() requires is_default_constructible_v<T> : has_(true) {
    std::construct_at(std::addressof(val_));
  }
  // The flag is copied first and then selects which union member to start; until one of the two
  // calls returns, neither is alive.
  constexpr expected(const expected& o) : has_(o.has_) {
    if (has_)
      std::construct_at(std::addressof(val_), o.val_);
    else
      std::construct_at(std::addressof(err_), o.err_);
  }
  // The source keeps its flag and a moved-from member, which its own destructor still destroys.
  constexpr expected(expected&& o) noexcept(
      is_nothrow_move_constructible_v<T>&& is_nothrow_move_constructible_v<E>)
      : has_(o.has_) {
    if (has_)
      std::construct_at(std::addressof(val_), std::move(o.val_));
    else
      std::construct_at(std::addressof(err_), std::move(o.err_));
  }
  // Implicit only when both the value and the error convert implicitly: `expected<int, const
  // char*>` becomes `expected<long, std::string>` without a cast. The same-type case is left to
  // the copy constructor.
  template <class U, class G>
  requires(is_constructible_v<T, const U&>&& is_constructible_v<E, const G&> &&
           !is_same_v<expected<U, G>, expected>) constexpr explicit(!is_convertible_v<const U&, T> ||
                                                                    !is_convertible_v<const G&, E>)
      expected(const expected<U, G>& o)
      : has_(o.has_) {
    if (has_)
      std::construct_at(std::addressof(val_), o.val_);
    else
      std::construct_at(std::addressof(err_), o.err_);
  }
  template <class U, class G>
  requires(is_constructible_v<T, U>&& is_constructible_v<E, G> &&
           !is_same_v<expected<U, G>, expected>) constexpr explicit(!is_convertible_v<U, T> ||
                                                                    !is_convertible_v<G, E>)
      expected(expected<U, G>&& o)
      : has_(o.has_) {
    if (has_)
      std::construct_at(std::addressof(val_), std::move(o.val_));
    else
      std::construct_at(std::addressof(err_), std::move(o.err_));
  }
  // Builds the value straight from anything T accepts, so `return 5;` works in a function
  // returning an `expected<int, E>`. The tags, `unexpected` and this class itself are excluded
  // because each has its own constructor.
  template <class U = T>
  requires(!is_same_v<remove_cvref_t<U>, in_place_t> && !is_same_v<remove_cvref_t<U>, expected> &&
           !kovra_expected_detail::is_unexpected<remove_cvref_t<U>>::value &&
           !is_same_v<remove_cvref_t<U>, unexpect_t> &&
           is_constructible_v<T, U>) constexpr explicit(!is_convertible_v<U, T>) expected(U&& v)
      : has_(true) {
    std::construct_at(std::addressof(val_), std::forward<U>(v));
  }
  // This makes `return unexpected(...)` work: the wrapped error may be of another type G, and the
  // conversion is implicit when G converts to E implicitly.
  template <class G>
  requires is_constructible_v<E, const G&>
  constexpr explicit(!is_convertible_v<const G&, E>) expected(const unexpected<G>& u) : has_(false) {
    std::construct_at(std::addressof(err_), u.error());
  }
  template <class G>
  requires is_constructible_v<E, G>
  constexpr explicit(!is_convertible_v<G, E>) expected(unexpected<G>&& u) : has_(false) {
    std::construct_at(std::addressof(err_), std::move(u).error());
  }
  // Forwards the arguments to T's constructor, so a T that can be neither copied nor moved can
  // still be built here.
  template <class... Args> constexpr explicit expected(in_place_t, Args&&... args) : has_(true) {
    std::construct_at(std::addressof(val_), std::forward<Args>(args)...);
  }
  template <class... Args> constexpr explicit expected(unexpect_t, Args&&... args) : has_(false) {
    std::construct_at(std::addressof(err_), std::forward<Args>(args)...);
  }

  constexpr ~expected() { destroy(); }

  constexpr expected& operator=(const expected& o) {
    // Assigning an object to itself must stop here, before a branch can assign a member to itself.
    if (this != &o) {
      if (has_ && o.has_)
        val_ = o.val_;
      else if (!has_ && !o.has_)
        err_ = o.err_;
      else {
        // The states differ, so one member must end and the other begin. The copy is made first:
        // if it throws, the old member has not been touched yet.
        expected copy(o);
        destroy();
        construct_from(std::move(copy));
      }
    }
    return *this;
  }
  constexpr expected&
  operator=(expected&& o) noexcept(is_nothrow_move_constructible_v<T>&& is_nothrow_move_constructible_v<E>) {
    if (this != &o) {
      if (has_ && o.has_)
        val_ = std::move(o.val_);
      else if (!has_ && !o.has_)
        err_ = std::move(o.err_);
      else {
        // No temporary is needed for an rvalue: the source is a separate object, so ending our
        // member leaves its contents intact.
        destroy();
        construct_from(std::move(o));
      }
    }
    return *this;
  }
  template <class U = T>
  requires(!is_same_v<remove_cvref_t<U>, expected> &&
           !kovra_expected_detail::is_unexpected<remove_cvref_t<U>>::value && is_constructible_v<T, U> &&
           is_assignable_v<T&, U>) constexpr expected&
  operator=(U&& v) {
    if (has_)
      val_ = std::forward<U>(v);
    else {
      // Converted before the error is destroyed, because the conversion may throw and `v` may even
      // refer to the stored error. The flag turns true only once the value is in place.
      T value(std::forward<U>(v));
      destroy();
      std::construct_at(std::addressof(val_), std::move(value));
      has_ = true;
    }
    return *this;
  }
  template <class G> constexpr expected& operator=(const unexpected<G>& u) {
    if (!has_)
      err_ = u.error();
    else {
      // Mirror of the value assignment: the new error is complete before the old value goes, so a
      // throwing conversion changes nothing and `u` may refer into that value.
      E e(u.error());
      destroy();
      std::construct_at(std::addressof(err_), std::move(e));
      has_ = false;
    }
    return *this;
  }
  template <class G> constexpr expected& operator=(unexpected<G>&& u) {
    if (!has_)
      err_ = std::move(u).error();
    else {
      E e(std::move(u).error());
      destroy();
      std::construct_at(std::addressof(err_), std::move(e));
      has_ = false;
    }
    return *this;
  }

  // Ends whichever member is alive before the new value is built, so the arguments must not refer
  // to the current value or error.
  template <class... Args> constexpr T& emplace(Args&&... args) {
    destroy();
    std::construct_at(std::addressof(val_), std::forward<Args>(args)...);
    has_ = true;
    return val_;
  }

  // Three moves through a temporary, which also cover operands in different states, since move
  // assignment switches the member.
  constexpr void swap(expected& o) {
    expected tmp(std::move(o));
    o = std::move(*this);
    *this = std::move(tmp);
  }
  friend constexpr void swap(expected& a, expected& b) { a.swap(b); }

  // The pointer and star operators do not look at the flag; the caller must have checked it.
  // `value()` below is the checked way in.
  constexpr const T* operator->() const noexcept { return std::addressof(val_); }
  constexpr T* operator->() noexcept { return std::addressof(val_); }
  constexpr const T& operator*() const& noexcept { return val_; }
  constexpr T& operator*() & noexcept { return val_; }
  constexpr const T&& operator*() const&& noexcept { return std::move(val_); }
  constexpr T&& operator*() && noexcept { return std::move(val_); }
  constexpr explicit operator bool() const noexcept { return has_; }
  constexpr bool has_value() const noexcept { return has_; }

  // The exception carries a copy of the error, so this object keeps its own. The rvalue forms move
  // the error out instead.
  constexpr const T& value() const& {
    if (!has_)
      throw bad_expected_access<E>(err_);
    return val_;
  }
  constexpr T& value() & {
    if (!has_)
      throw bad_expected_access<E>(err_);
    return val_;
  }
  constexpr const T&& value() const&& {
    if (!has_)
      throw bad_expected_access<E>(std::move(err_));
    return std::move(val_);
  }
  constexpr T&& value() && {
    if (!has_)
      throw bad_expected_access<E>(std::move(err_));
    return std::move(val_);
  }
  // Unchecked like the star operator: valid only while the flag is false.
  constexpr const E& error() const& noexcept { return err_; }
  constexpr E& error() & noexcept { return err_; }
  constexpr const E&& error() const&& noexcept { return std::move(err_); }
  constexpr E&& error() && noexcept { return std::move(err_); }

  // The fallback is converted to T only in the error state, but its expression is evaluated by the
  // caller either way. This form copies the stored value; the rvalue form moves it.
  template <class U> constexpr T value_or(U&& v) const& {
    return has_ ? val_ : static_cast<T>(std::forward<U>(v));
  }
  template <class U> constexpr T value_or(U&& v) && {
    return has_ ? std::move(val_) : static_cast<T>(std::forward<U>(v));
  }

  // Equal only when both hold values or both hold errors and those compare equal; a value never
  // equals an error, even if T and E are the same type.
  template <class T2, class E2>
  requires(!is_void_v<T2>) friend constexpr bool operator==(const expected& a, const expected<T2, E2>& b) {
    if (a.has_value() != b.has_value())
      return false;
    return a.has_value() ? *a == *b : a.error() == b.error();
  }
  // Compares with a bare value; an error equals none. The constraint keeps another `expected` from
  // being treated as such a value.
  template <class T2>
  requires(!kovra_expected_detail::is_expected<T2>::value) friend constexpr bool operator==(const expected& a,
                                                                                            const T2& v) {
    return a.has_value() && *a == v;
  }
  template <class E2> friend constexpr bool operator==(const expected& a, const unexpected<E2>& u) {
    return !a.has_value() && a.error() == u.error();
  }

private:
  // Ends the live member but leaves the flag as it was, so a caller must start a member and set
  // the flag before anything else uses the object.
  constexpr void destroy() {
    if (has_)
      std::destroy_at(std::addressof(val_));
    else
      std::destroy_at(std::addressof(err_));
  }
  // Precondition: no member is alive here, as after `destroy()`. The flag follows the construction
  // it describes.
  constexpr void construct_from(expected&& o) {
    if (o.has_)
      std::construct_at(std::addressof(val_), std::move(o.val_));
    else
      std::construct_at(std::addressof(err_), std::move(o.err_));
    has_ = o.has_;
  }

  // An anonymous union starts and ends no member by itself, which is why the constructors, the
  // destructor and `destroy()` do so by hand.
  union {
    T val_;
    E err_;
  };
  bool has_;
};

// The form for operations that return nothing but may fail. There is no value to store, so only
// the false state has something to construct or destroy.
template <class T, class E>
requires is_void_v<T>
class expected<T, E> {
  template <class, class> friend class expected;

public:
  using value_type = T;
  using error_type = E;
  using unexpected_type = unexpected<E>;
  template <class U> using rebind = expected<U, error_type>;

  // Success is the default and leaves the union without a live member.
  constexpr expected() noexcept : has_(true) {}
  constexpr expected(const expected& o) : has_(o.has_) {
    if (!has_)
      std::construct_at(std::addressof(err_), o.err_);
  }
  constexpr expected(expected&& o) noexcept(is_nothrow_move_constructible_v<E>) : has_(o.has_) {
    if (!has_)
      std::construct_at(std::addressof(err_), std::move(o.err_));
  }
  // Converts only between void results with different error types; the same type goes to the copy
  // constructor.
  template <class U, class G>
  requires(is_void_v<U>&& is_constructible_v<E, const G&> &&
           !is_same_v<G, E>) constexpr explicit(!is_convertible_v<const G&, E>)
      expected(const expected<U, G>& o)
      : has_(o.has_) {
    if (!has_)
      std::construct_at(std::addressof(err_), o.err_);
  }
  template <class G>
  requires is_constructible_v<E, const G&>
  constexpr explicit(!is_convertible_v<const G&, E>) expected(const unexpected<G>& u) : has_(false) {
    std::construct_at(std::addressof(err_), u.error());
  }
  template <class G>
  requires is_constructible_v<E, G>
  constexpr explicit(!is_convertible_v<G, E>) expected(unexpected<G>&& u) : has_(false) {
    std::construct_at(std::addressof(err_), std::move(u).error());
  }
  constexpr explicit expected(in_place_t) noexcept : has_(true) {}
  template <class... Args> constexpr explicit expected(unexpect_t, Args&&... args) : has_(false) {
    std::construct_at(std::addressof(err_), std::forward<Args>(args)...);
  }

  constexpr ~expected() {
    if (!has_)
      std::destroy_at(std::addressof(err_));
  }

  constexpr expected& operator=(const expected& o) {
    if (this != &o) {
      // Both directions reuse other members: `emplace()` drops a held error, and the wrapped copy
      // goes to the assignment from `unexpected`, which handles either starting state.
      if (o.has_)
        emplace();
      else
        *this = unexpected<E>(o.err_);
    }
    return *this;
  }
  constexpr expected& operator=(expected&& o) noexcept(is_nothrow_move_constructible_v<E>) {
    if (this != &o) {
      if (o.has_)
        emplace();
      else
        *this = unexpected<E>(std::move(o.err_));
    }
    return *this;
  }
  template <class G> constexpr expected& operator=(const unexpected<G>& u) {
    if (!has_)
      err_ = u.error();
    else {
      // Nothing is alive in the success state, so the error can be built directly. The flag falls
      // afterwards: a throwing copy leaves a valid success.
      std::construct_at(std::addressof(err_), u.error());
      has_ = false;
    }
    return *this;
  }
  template <class G> constexpr expected& operator=(unexpected<G>&& u) {
    if (!has_)
      err_ = std::move(u).error();
    else {
      std::construct_at(std::addressof(err_), std::move(u).error());
      has_ = false;
    }
    return *this;
  }

  // Returns to success by ending a held error; on a success it does nothing.
  constexpr void emplace() noexcept {
    if (!has_) {
      std::destroy_at(std::addressof(err_));
      has_ = true;
    }
  }

  constexpr explicit operator bool() const noexcept { return has_; }
  constexpr bool has_value() const noexcept { return has_; }
  // Does nothing, but lets generic code dereference any `expected`, void or not.
  constexpr void operator*() const noexcept {}
  // Returns nothing; the call matters only for the throw it makes on an error.
  constexpr void value() const& {
    if (!has_)
      throw bad_expected_access<E>(err_);
  }
  constexpr void value() && {
    if (!has_)
      throw bad_expected_access<E>(std::move(err_));
  }
  constexpr const E& error() const& noexcept { return err_; }
  constexpr E& error() & noexcept { return err_; }
  constexpr const E&& error() const&& noexcept { return std::move(err_); }
  constexpr E&& error() && noexcept { return std::move(err_); }

  // Two successes are equal without further comparison; the errors are read only after the flags
  // have matched as false.
  template <class T2, class E2>
  requires is_void_v<T2>
  friend constexpr bool operator==(const expected& a, const expected<T2, E2>& b) {
    if (a.has_value() != b.has_value())
      return false;
    return a.has_value() || a.error() == b.error();
  }
  template <class E2> friend constexpr bool operator==(const expected& a, const unexpected<E2>& u) {
    return !a.has_value() && a.error() == u.error();
  }

private:
  // Unlike the general form, this may have no live member, namely whenever `has_` is true.
  union {
    E err_;
  };
  bool has_;
};

namespace kovra_expected_detail {
// Also matches the void form, since that is a specialization of the same template.
template <class T, class E> struct is_expected<expected<T, E>> : true_type {};
} // namespace kovra_expected_detail

} // namespace std

#endif
