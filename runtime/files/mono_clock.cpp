/*
 * Supplies monotonic nanoseconds, taken from an installed MonotonicClock when one is set and from
 * CLOCK_MONOTONIC otherwise, plus a sleep that lasts its full time even when signals interrupt it.
 */
#include "files/mono_clock.h"

#include <time.h>

#include <atomic>
#include <cerrno>

namespace pw::files {
namespace {

std::atomic<const MonotonicClock*>& Installed() {
  static std::atomic<const MonotonicClock*> clock{nullptr};
  return clock;
}

}  // namespace

int64_t MonotonicNanos() {
  if (const MonotonicClock* clock = Installed().load()) return clock->NowNanos();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

void SetMonotonicClock(const MonotonicClock* clock) { Installed().store(clock); }

void SleepMillis(int64_t millis) {
  if (millis <= 0) return;
  timespec ts{static_cast<time_t>(millis / 1000), static_cast<long>((millis % 1000) * 1000000)};
  // nanosleep writes the time still left back into ts, so a retry after EINTR sleeps only for the
  // remainder.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace pw::files
