// Shared by the evaluator's tests: a fresh thread state per test (its own
// scopes, string stack and current error), default locale, and typed
// variables bound by name.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/expr.h"
#include "core/locale.h"
#include "core/thread_state.h"
#include "core/value.h"

namespace pw {

class ExprFixture : public testing::Test {
 protected:
  void SetUp() override {
    ResetLocale();
    SetCurrentThreadState(&state_);
  }
  void TearDown() override {
    SetCurrentThreadState(nullptr);
    ResetLocale();
  }

  // A variable of `type` bound to `name` in the current scope.
  ValueRef& Var(std::string_view name, TypeCode type, int size = 0, int places = 0) {
    if (size == 0) size = FixedSize(type);
    vars_.push_back(std::make_unique<Variable>(type, size, places));
    ValueRef& ref = vars_.back()->Ref();
    Bind(name, &ref);
    return ref;
  }
  ValueRef& LongVar(std::string_view name, int32_t value) {
    ValueRef& ref = Var(name, kLong);
    ref.AssignLong(value);
    return ref;
  }
  ValueRef& RealVar(std::string_view name, double value) {
    ValueRef& ref = Var(name, kReal);
    ref.AssignReal(value);
    return ref;
  }
  ValueRef& TextVar(std::string_view name, int length, std::string_view text) {
    ValueRef& ref = Var(name, kString, length);
    ref.AssignText(text);
    return ref;
  }

  // Compiles `text`; the error code (0 on success) goes to *error.
  std::unique_ptr<Expression> Compile(std::string_view text, int* error = nullptr) {
    return CompileExpression(text, error);
  }

  // The value as STRING, or "error N" when the text does not compile.
  std::string Eval(std::string_view text) {
    int error = 0;
    auto expr = CompileExpression(text, &error);
    if (!expr) return "error " + std::to_string(error);
    return EvaluateString(*expr);
  }

  ThreadState state_;
  std::vector<std::unique_ptr<Variable>> vars_;
};

}  // namespace pw
