// Sets a variable for a scope and puts its value back when the scope is left, by a return or by an
// error on its way up (Quit), so that no such setting outlives the step that made it.
#pragma once

#include <utility>

namespace av {

template <class T>
class Restore {
 public:
  Restore(T& variable, T value) : variable_(variable), saved_(std::move(variable)) { variable_ = std::move(value); }
  ~Restore() { variable_ = std::move(saved_); }
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;

 private:
  T& variable_;
  T saved_;
};

}  // namespace av
