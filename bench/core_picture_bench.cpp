// FORMAT with the pictures of the browse list and the forms: an amount
// through "@n-22.2" and a date through "@d5.", with the picture compiled
// once (as controls do) and compiled on every call (as FORMAT() in an
// expression with a picture text does).
#include <benchmark/benchmark.h>

#include "core/dates.h"
#include "core/decimal.h"
#include "core/picture.h"

namespace pw {
namespace {

void BM_FormatAmount(benchmark::State& state) {
  const Picture picture = CompilePicture("@n-22.2");
  const Decimal amount = Decimal::FromText("-1234567.891");
  for (auto _ : state) benchmark::DoNotOptimize(FormatNumber(amount, picture));
}
BENCHMARK(BM_FormatAmount);

void BM_CompileAndFormatAmount(benchmark::State& state) {
  const Decimal amount = Decimal::FromText("-1234567.891");
  for (auto _ : state) benchmark::DoNotOptimize(FormatNumber(amount, CompilePicture("@n-22.2")));
}
BENCHMARK(BM_CompileAndFormatAmount);

void BM_FormatDate(benchmark::State& state) {
  const Picture picture = CompilePicture("@d5.");
  const int32_t day = Date(3, 5, 2001);
  for (auto _ : state) benchmark::DoNotOptimize(FormatDate(day, picture));
}
BENCHMARK(BM_FormatDate);

void BM_CompileAndFormatDate(benchmark::State& state) {
  const int32_t day = Date(3, 5, 2001);
  for (auto _ : state) benchmark::DoNotOptimize(FormatDate(day, CompilePicture("@d5.")));
}
BENCHMARK(BM_CompileAndFormatDate);

void BM_DeformatAmount(benchmark::State& state) {
  const Picture picture = CompilePicture("@n-22.2");
  const std::string shown = FormatNumber(Decimal::FromText("-1234567.891"), picture);
  for (auto _ : state) benchmark::DoNotOptimize(Deformat(shown, picture));
}
BENCHMARK(BM_DeformatAmount);

void BM_DeformatDate(benchmark::State& state) {
  const Picture picture = CompilePicture("@d5.");
  for (auto _ : state) benchmark::DoNotOptimize(Deformat(" 5.03.01", picture));
}
BENCHMARK(BM_DeformatDate);

}  // namespace
}  // namespace pw
