// Helpers of the Qt platform's tests.
#pragma once

#include <gtest/gtest.h>

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/queue.h"
#include "ui/list_source.h"
#include "ui/platform.h"

namespace pw::ui::qt::testing {

// Ends the process when a test hangs (a wait nobody answers, an event that
// never comes), so the suite fails instead of stalling.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit, std::string what = "test") {
    thread_ = std::thread([this, limit, what] {
      std::unique_lock lk(mu_);
      if (!cv_.wait_for(lk, limit, [this] { return done_; })) {
        std::fprintf(stderr, "%s: timed out after %lld s\n", what.c_str(),
                     static_cast<long long>(limit.count()));
        std::_Exit(3);
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard lk(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// Saves a picture of `widget` as $PENWICK_SCREENS/NAME.png when the
// variable is set (the screenshots for people, not for the assertions).
inline void SaveScreen(QWidget* widget, const char* name) {
  const QByteArray dir = qgetenv("PENWICK_SCREENS");
  if (dir.isEmpty() || !widget) return;
  widget->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name) +
                      QStringLiteral(".png"));
}

// Types `text` into `widget` as key presses (QTest's helpers know only
// Latin letters; these carry Cyrillic ones as a Russian keyboard does).
inline void TypeText(QWidget* widget, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, c.toUpper().unicode(), Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &release);
  }
}

// Rows for a list: each is a name (STRING(10)), its four colours
// (0x00BBGGRR, -1 default), a hidden LONG and an amount (LONG).
class TestRows : public ListSource {
 public:
  struct Entry {
    std::string name;  // code page 1251
    int32_t fg = -1, bg = -1, selected_fg = -1, selected_bg = -1;
    int32_t hidden = 0;
    int32_t amount = 0;
  };
  static constexpr size_t kSize = 10 + 4 * 6;

  void Set(const std::vector<Entry>& rows) {
    bytes_.clear();
    for (const Entry& r : rows) {
      std::vector<uint8_t> b(kSize, ' ');
      std::memcpy(b.data(), r.name.data(), std::min<size_t>(10, r.name.size()));
      const int32_t longs[] = {r.fg, r.bg, r.selected_fg, r.selected_bg, r.hidden, r.amount};
      for (size_t i = 0; i < 6; ++i) std::memcpy(b.data() + 10 + 4 * i, &longs[i], 4);
      bytes_.push_back(std::move(b));
    }
    ++version_;
  }
  int64_t Rows() const override { return static_cast<int64_t>(bytes_.size()); }
  const uint8_t* Row(int64_t row) const override {
    return row >= 1 && row <= Rows() ? bytes_[static_cast<size_t>(row - 1)].data() : nullptr;
  }
  std::span<const QueueField> Fields() const override { return fields_; }
  uint64_t Version() const override { return version_; }

 private:
  std::vector<std::vector<uint8_t>> bytes_;
  uint64_t version_ = 0;
  std::vector<QueueField> fields_{
      {kString, 0, 10}, {kLong, 10, 4}, {kLong, 14, 4}, {kLong, 18, 4},
      {kLong, 22, 4},   {kLong, 26, 4}, {kLong, 30, 4},
  };
};

// Collects the user input a platform reports (tests without the engine).
class InputLog {
 public:
  std::function<void(const UserInput&)> Sink() {
    return [this](const UserInput& in) {
      std::lock_guard lk(mu_);
      inputs_.push_back(in);
    };
  }
  std::vector<UserInput> Take() {
    std::lock_guard lk(mu_);
    std::vector<UserInput> out;
    out.swap(inputs_);
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<UserInput> inputs_;
};

}  // namespace pw::ui::qt::testing
