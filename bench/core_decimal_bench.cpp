// Decimal arithmetic on bookkeeping-sized amounts and collated comparison
// of Cyrillic texts, the two inner loops of totals and sorted browses.
#include <benchmark/benchmark.h>

#include <string>

#include "core/decimal.h"
#include "core/locale.h"
#include "core/string_stack.h"

namespace pw {
namespace {

void BM_DecimalAdd(benchmark::State& state) {
  const Decimal a = Decimal::FromText("12345.67"), b = Decimal::FromText("89.1234");
  for (auto _ : state) benchmark::DoNotOptimize(a + b);
}
BENCHMARK(BM_DecimalAdd);

void BM_DecimalMultiply(benchmark::State& state) {
  const Decimal a = Decimal::FromText("12345.67"), b = Decimal::FromText("89.1234");
  for (auto _ : state) benchmark::DoNotOptimize(a * b);
}
BENCHMARK(BM_DecimalMultiply);

void BM_DecimalDivide(benchmark::State& state) {
  const Decimal a = Decimal::FromText("12345.67"), b = Decimal::FromText("89.1234");
  for (auto _ : state) benchmark::DoNotOptimize(a / b);
}
BENCHMARK(BM_DecimalDivide);

// Load two packed fields, add, store: one step of a running total.
void BM_DecimalStackTotalStep(benchmark::State& state) {
  uint8_t total[8] = {}, amount[6] = {};
  Decimal::FromText("89.12").StorePacked(amount, 6, 2);
  DecimalStack stack;
  for (auto _ : state) {
    stack.PushPacked(total, 8, 2);
    stack.PushPacked(amount, 6, 2);
    stack.Add();
    stack.StorePacked(total, 8, 2);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_DecimalStackTotalStep);

// 30 Cyrillic letters (code page 1251) that differ near the end, compared
// through a collation table that is not the identity.
void BM_CompareTextCollated(benchmark::State& state) {
  std::string a, b;
  for (int i = 0; i < 30; ++i) a += static_cast<char>(0xE0 + (i * 7) % 32);
  b = a;
  b[27] = static_cast<char>(0xB8);  // ё
  auto& w = Locale().collation;
  for (int c = 0; c < 256; ++c) w[c] = static_cast<uint8_t>(c);
  for (int c = 0xE6; c < 0xFF; ++c) w[c] = static_cast<uint8_t>(c + 1);
  w[0xB8] = 0xE6;  // ё right after е
  for (auto _ : state) benchmark::DoNotOptimize(CompareText(a, b));
  ResetLocale();
}
BENCHMARK(BM_CompareTextCollated);

}  // namespace
}  // namespace pw
