// The monotonic clock behind durations ("Time Taken") and retry windows.
// It never goes back when the wall clock is set. Tests pin it.
#pragma once

#include <cstdint>

namespace pw::files {

class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual int64_t NowNanos() const = 0;
};

// Nanoseconds from an arbitrary fixed start.
int64_t MonotonicNanos();
// Replaces the clock (nullptr: the system's CLOCK_MONOTONIC). The clock must
// outlive its use; install before runtime threads run.
void SetMonotonicClock(const MonotonicClock* clock);

// A clock that moves only when told to; for tests.
class ManualClock : public MonotonicClock {
 public:
  int64_t NowNanos() const override { return now_; }
  void Set(int64_t nanos) { now_ = nanos; }
  void Advance(int64_t nanos) { now_ += nanos; }

 private:
  int64_t now_ = 0;
};

// Sleeps for `millis` (real time); the retry loops use it between tries.
void SleepMillis(int64_t millis);

}  // namespace pw::files
