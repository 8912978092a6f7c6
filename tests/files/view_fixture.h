// A small book file for the view tests, a view over it, and the plain scan
// the view's records are compared with.
//
// Record (39 bytes): 1 BK:Date LONG @0, 2 BK:Kind STRING(7) @4,
// 3 BK:Firm STRING(10) @11, 4 BK:Amount REAL @21, 5 BK:Id LONG @29,
// 6 BK:Note STRING(6) @33.
// Keys: 0 BK:PRIMARY (Date, Kind, Firm) DUP NOCASE; 1 BK:BYFIRM (Firm) DUP
// NOCASE; 2 BK:DATEDESC (-Date, Id) DUP; 3 BK:BYID (Id).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/expr.h"
#include "core/value.h"
#include "files/dat_fixture.h"
#include "files/dispatch.h"
#include "files/views/view.h"

namespace pw::files::testing {

struct BookRow {
  int32_t date = 0;
  std::string kind;
  std::string firm;
  double amount = 0;
  int32_t id = 0;
  std::string note;
};

class BookFile {
 public:
  static constexpr uint32_t kSize = 39;
  enum Key { kPrimary = 0, kByFirm, kDateDesc, kById };

  explicit BookFile(const std::string& path) {
    name_.fill(' ');
    std::memcpy(name_.data(), path.data(), std::min(path.size(), name_.size()));
    fields_ = {
        FieldDecl{kLong, 0, 4, 0, 0, "BK:Date"},    FieldDecl{kString, 4, 7, 0, 0, "BK:Kind"},
        FieldDecl{kString, 11, 10, 0, 0, "BK:Firm"}, FieldDecl{kReal, 21, 8, 0, 0, "BK:Amount"},
        FieldDecl{kLong, 29, 4, 0, 0, "BK:Id"},      FieldDecl{kString, 33, 6, 0, 0, "BK:Note"},
    };
    layout_.record_size = kSize;
    layout_.fields = fields_;
    keys_[kPrimary] = {{}, "BK:PRIMARY", kKeyDup | kKeyNoCase, kPrimaryComponents, &decl};
    keys_[kByFirm] = {{}, "BK:BYFIRM", kKeyDup | kKeyNoCase, kFirmComponents, &decl};
    keys_[kDateDesc] = {{}, "BK:DATEDESC", kKeyDup, kDateDescComponents, &decl};
    keys_[kById] = {{}, "BK:BYID", 0, kIdComponents, &decl};
    decl.entry = &Dat21Entry;
    decl.name = TextRef{name_.data(), static_cast<uint32_t>(name_.size())};
    decl.label = "BOOK";
    decl.attributes = kFileReclaim;
    decl.record = record;
    decl.layout = &layout_;
    decl.keys = keys_;
  }
  BookFile(const BookFile&) = delete;
  BookFile& operator=(const BookFile&) = delete;

  KeyDecl& KeyAt(Key k) { return keys_[k]; }

  void Set(const BookRow& r) {
    std::memset(record, ' ', kSize);
    StoreU32(record, static_cast<uint32_t>(r.date));
    std::memcpy(record + 4, r.kind.data(), std::min<size_t>(r.kind.size(), 7));
    std::memcpy(record + 11, r.firm.data(), std::min<size_t>(r.firm.size(), 10));
    StoreF64(record + 21, r.amount);
    StoreU32(record + 29, static_cast<uint32_t>(r.id));
    std::memcpy(record + 33, r.note.data(), std::min<size_t>(r.note.size(), 6));
  }
  int32_t Date() const { return static_cast<int32_t>(LoadU32(record)); }
  int32_t Id() const { return static_cast<int32_t>(LoadU32(record + 29)); }
  std::string Note() const { return std::string(reinterpret_cast<const char*>(record + 33), 6); }

  FileDecl decl;
  uint8_t record[kSize] = {};

 private:
  static constexpr int32_t kPrimaryComponents[3] = {1, 2, 3};
  static constexpr int32_t kFirmComponents[1] = {3};
  static constexpr int32_t kDateDescComponents[2] = {-1, 5};
  static constexpr int32_t kIdComponents[1] = {5};
  std::array<char, 256> name_{};
  std::array<FieldDecl, 6> fields_{};
  RecordLayout layout_{};
  std::array<KeyDecl, 4> keys_{};
};

// Deterministic rows: dates 1000..1099 with gaps, several per date, mixed
// case firms, a blank firm, negative amounts.
inline std::vector<BookRow> SampleRows(int count) {
  static const char* const kFirms[] = {"Acme", "acme", "Beta", "Gamma", "", "Zeta"};
  std::vector<BookRow> rows;
  uint32_t seed = 12345;
  auto draw = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int i = 1; i <= count; ++i) {
    BookRow r;
    r.date = 1000 + static_cast<int32_t>(draw(100));
    if (r.date % 17 == 3) r.date += 1;  // a few dates never occur
    r.kind = draw(3) == 0 ? "income" : "cost";
    r.firm = kFirms[draw(6)];
    r.amount = static_cast<double>(static_cast<int>(draw(2000)) - 200) / 2;
    r.id = i;
    r.note = "n" + std::to_string(i % 1000);
    rows.push_back(r);
  }
  return rows;
}

// A view over a BookFile with a projection of every field but BK:Note.
struct BookView {
  explicit BookView(BookFile& book, const char* filter = nullptr) : files{&book.decl} {
    view.entry = &ViewEntry;
    view.projection = kProjection;
    view.files = files;
    view.filter = filter;
  }
  static constexpr uint16_t kProjection[5] = {1, 2, 3, 4, 5};
  std::array<FileDecl*, 1> files;
  ViewDeclaration view;
};

// The record fields bound by their labels and one filter compiled over
// them, evaluated record by record: what the view must agree with.
class PlainFilter {
 public:
  PlainFilter(BookFile& book, const std::string& text) {
    for (const FieldDecl& f : book.decl.layout->fields) {
      refs_.push_back(MakeValueRef(book.record + f.offset, f.type, static_cast<int>(f.size)));
    }
    if (text.empty()) {
      ok_ = true;
      return;
    }
    PushScope(true);
    for (size_t i = 0; i < refs_.size(); ++i) Bind(book.decl.layout->fields[i].label, refs_[i].get());
    expr_ = CompileExpression(text);
    ok_ = expr_ != nullptr;
    PopScope();
  }
  bool Ok() const { return ok_; }
  bool Passes() const { return !expr_ || EvaluateTruth(*expr_); }

 private:
  std::vector<std::unique_ptr<ValueRef>> refs_;
  std::unique_ptr<Expression> expr_;
  bool ok_ = false;
};

// A book of `kRows` sample rows, open for reading and writing, and the
// globals the filters name (Glo:DateBegin 1020, Glo:DateEnd 1029,
// Glo:Firm "Acme") bound in a scope of the test's own.
class BookViewTest : public ::testing::Test {
 public:
  enum class Order { kPrimary, kDateDesc, kByFirm, kRecord };

 protected:
  static constexpr int kRows = 600;

  void SetUp() override {
    ASSERT_EQ(Create(book_.decl), 0);
    ASSERT_EQ(Open(book_.decl, kReadWrite | kDenyNone), 0);
    for (const BookRow& r : SampleRows(kRows)) {
      book_.Set(r);
      ASSERT_EQ(Add(book_.decl), 0);
    }
    PushScope(true);
    date_begin_.Ref().AssignLong(1020);
    date_end_.Ref().AssignLong(1029);
    firm_.Ref().AssignText("Acme");
    Bind("Glo:DateBegin", &date_begin_.Ref());
    Bind("Glo:DateEnd", &date_end_.Ref());
    Bind("Glo:Firm", &firm_.Ref());
  }
  void TearDown() override {
    PopScope();
    CloseView(view_.view);
    Close(book_.decl);
  }

  // Sets the book's sequence to the start of `order`.
  void SetOrder(Order order) {
    switch (order) {
      case Order::kPrimary: ASSERT_EQ(Set(book_.KeyAt(BookFile::kPrimary)), 0); break;
      case Order::kDateDesc: ASSERT_EQ(Set(book_.KeyAt(BookFile::kDateDesc)), 0); break;
      case Order::kByFirm: ASSERT_EQ(Set(book_.KeyAt(BookFile::kByFirm)), 0); break;
      case Order::kRecord: ASSERT_EQ(Set(book_.decl), 0); break;
    }
  }

  // The ids a plain read of the book in `order` keeps, record by record.
  std::vector<int32_t> PlainScan(Order order, const std::string& filter) {
    PlainFilter plain(book_, filter);
    EXPECT_TRUE(plain.Ok()) << filter;
    std::vector<int32_t> ids;
    SetOrder(order);
    while (Next(book_.decl) == 0) {
      if (plain.Passes()) ids.push_back(book_.Id());
    }
    return ids;
  }

  // Opens the view (closing it first) with `filter` over `order`.
  void OpenWith(Order order, const std::string& filter) {
    CloseView(view_.view);
    ASSERT_EQ(SetViewFilter(view_.view, filter), 0);
    SetOrder(order);
    ASSERT_EQ(OpenView(view_.view), 0);
  }

  // Reads the open view to its end; the last code is kept in `end_code_`.
  std::vector<int32_t> ReadAll(bool forward) {
    std::vector<int32_t> ids;
    while ((end_code_ = forward ? NextView(view_.view) : PreviousView(view_.view)) == 0) {
      ids.push_back(book_.Id());
    }
    return ids;
  }

  int64_t Property(int32_t property) {
    return std::stoll("0" + GetViewProperty(view_.view, property));
  }

  TempDir dir_;
  BookFile book_{dir_.Path("BOOK")};
  BookView view_{book_};
  Variable date_begin_{kLong, 4};
  Variable date_end_{kLong, 4};
  Variable firm_{kString, 10};
  int end_code_ = 0;
};

}  // namespace pw::files::testing
