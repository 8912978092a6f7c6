// A data folder of its own for each test, the book files' helpers, and the
// scripted user for procedures that show messages.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>

#include "app/data_dictionary.h"
#include "app/data_folder.h"
#include "app/file_open.h"
#include "app/globals.h"
#include "app/locale_env.h"
#include "core/codepage.h"
#include "core/errors.h"
#include "core/locale.h"
#include "core/value.h"
#include "files/dispatch.h"
#include "ui/headless/script.h"

namespace pw::app::test {

inline std::string Cp(std::string_view utf8) {
  std::string out;
  Utf8ToCp1251(utf8, out);
  return out;
}

inline constexpr BookFile kAllBookFiles[] = {BookFile::kPenwick, BookFile::kCategory, BookFile::kCurrency,
                                             BookFile::kFirm,    BookFile::kPassw,    BookFile::kPerson,
                                             BookFile::kPlace};

class BookFolder : public ::testing::Test {
 protected:
  BookFolder() {
    char pattern[] = "/tmp/pw_book_XXXXXX";
    dir_ = mkdtemp(pattern);
    ResetGlobals();
    SetLocaleEnv();  // the Russian case pairs the NOCASE keys use
    AssignText(glo.encrypt, "test code");
    SetDataFolder(dir_);
  }
  ~BookFolder() override {
    for (BookFile f : kAllBookFiles) files::Close(DeclOf(f));
    std::system(("rm -rf '" + dir_ + "'").c_str());
    ResetGlobals();
    ResetLocale();
  }

  std::string Path(std::string_view name) const { return dir_ + "/" + std::string(name); }
  bool Exists(std::string_view name) const { return access(Path(name).c_str(), F_OK) == 0; }

  // Runs `program` under `script`; the log is kept in log_.
  int Run(const std::string& script, std::function<void()> program) {
    std::istringstream in(script);
    std::ostringstream out;
    const int status = ui::RunScript(in, out, std::move(program));
    log_ = out.str();
    return status;
  }

  static void SetText(files::FileDecl& file, int field, std::string_view utf8) {
    AssignText(reinterpret_cast<char*>(FieldData(file, field)), FieldOf(file, field).size, Cp(utf8));
  }
  static std::string Text(files::FileDecl& file, int field) {
    return Cp1251ToUtf8(
        ClippedText(reinterpret_cast<const char*>(FieldData(file, field)), FieldOf(file, field).size));
  }
  // Adds a lookup record (one text field).
  static void AddLookup(files::FileDecl& file, std::string_view utf8) {
    std::memset(file.record, ' ', file.RecordSize());
    SetText(file, 1, utf8);
    ASSERT_EQ(files::Add(file), 0) << file.label << " " << utf8;
  }
  struct Tx {
    int32_t date;
    const char* category;
    const char* firm;
    const char* currency;
    uint8_t flag_cur;
  };
  static void AddTx(const Tx& tx) {
    files::FileDecl& book = PenwickFile();
    std::memset(book.record, ' ', book.RecordSize());
    StoreU32(FieldData(book, tly::kDate), static_cast<uint32_t>(tx.date));
    SetText(book, tly::kFlagArCost, "Расход");
    SetText(book, tly::kCategory, tx.category);
    SetText(book, tly::kFirm, tx.firm);
    SetText(book, tly::kCurrency, tx.currency);
    *FieldData(book, tly::kFlagCur) = tx.flag_cur;
    StoreF64(FieldData(book, tly::kCost), 1.0);
    StoreF64(FieldData(book, tly::kArrival), 0.0);
    StoreF64(FieldData(book, tly::kRateCur), 1.0);
    ASSERT_EQ(files::Add(book), 0);
  }
  // The transactions in record order: date -> one field's text.
  static std::string Column(int field) {
    files::FileDecl& book = PenwickFile();
    std::string out;
    files::Set(book);
    while (files::Next(book) == 0) {
      out += std::to_string(LoadU32(FieldData(book, tly::kDate))) + "=";
      if (field == tly::kFlagCur) {
        out += std::to_string(*FieldData(book, tly::kFlagCur));
      } else {
        out += Text(book, field);
      }
      out += ";";
    }
    return out;
  }

  // Inside a program: keeps what a halt says instead of halting, so the
  // test sees the message (the procedure returns right after its halt).
  void RecordHalts() {
    SetHaltHook([this](int code, const std::string& message) {
      halt_code_ = code;
      halt_message_ = Cp1251ToUtf8(message);
    });
  }

  std::string dir_;
  std::string log_;
  int halt_code_ = -1;
  std::string halt_message_;
};

}  // namespace pw::app::test
