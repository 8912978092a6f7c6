// Compiles the input as an expression over a few bound names, evaluates it
// in every class, walks it for key ranges, and checks that the printed
// tree compiles back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "core/expr.h"
#include "core/string_stack.h"
#include "core/thread_state.h"
#include "core/value.h"

namespace {

struct Names {
  pw::Variable date{pw::kDate, 4};
  pw::Variable count{pw::kLong, 4};
  pw::Variable rate{pw::kReal, 8};
  pw::Variable amount{pw::kDecimal, pw::DecimalBytes(11), 2};
  pw::Variable firm{pw::kString, 20};
  pw::Variable note{pw::kCString, 10};

  Names() {
    // GETINI must not find a real settings file.
    setenv("XDG_CONFIG_HOME", "/nonexistent-penwick-fuzz", 1);
    date.Ref().AssignLong(73116);
    count.Ref().AssignLong(-7);
    rate.Ref().AssignReal(2.5);
    amount.Ref().AssignText("-1234.56");
    firm.Ref().AssignText("ACME");
    note.Ref().AssignText("it's");
    pw::Bind("TLY:Date", &date.Ref());
    pw::Bind("n", &count.Ref());
    pw::Bind("r", &rate.Ref());
    pw::Bind("Amount", &amount.Ref());
    pw::Bind("TLY:Firm", &firm.Ref());
    pw::Bind("Glo:Note$", &note.Ref());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Names names;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto expr = pw::CompileExpression(text);
  if (!expr) return 0;

  (void)pw::EvaluateTruth(*expr);
  (void)pw::EvaluateLong(*expr);
  (void)pw::EvaluateReal(*expr);
  (void)pw::EvaluateString(*expr);
  pw::StringStack& stack = pw::TheStringStack();
  const int depth = stack.Count();
  pw::EvaluateToStringStack(*expr);
  if (stack.Count() != depth + 1) __builtin_trap();
  stack.Drop();

  pw::KeyRangeQuery query;
  query.components = {{&names.date.Ref(), false}, {&names.firm.Ref(), true}};
  query.record_fields = {&names.amount.Ref()};
  const pw::KeyRangeResult range = pw::AnalyseKeyRange(*expr, query);
  if (range.verdict < 0 || range.verdict > 2 || range.ranges.size() != 2) __builtin_trap();

  const std::string printed = pw::PrintExpression(*expr);
  auto again = pw::CompileExpression(printed);
  if (!again || pw::PrintExpression(*again) != printed) __builtin_trap();
  return 0;
}
