// Reading a view: NEXT, PREVIOUS, SKIP and RECORDS over the primary file's
// sequence, with the key-range skips the filter allows.
//
// Skipping (only when the order is a key whose first component is an
// integer field, BYTE to LONG): the three-valued walk gives the range of
// that component that can hold passing records, and for a component value
// fixed to the record just read, whether any record with that value can
// pass. A record outside the range, or in a value that cannot pass, is
// stepped over without evaluating the filter; when the range lies ahead,
// the engine seeks to it, and when it lies behind, the read ends. A seek
// is SET(key, key, pointer) with the first component set to the value to
// pass and the others to their extremes in the key's order; it may land a
// few records short (strings whose weights exceed the chosen extreme),
// never beyond a record that can pass.
#include <cmath>
#include <cstring>
#include <limits>

#include "files/views/view_state.h"

namespace pw::files::views {
namespace {

constexpr int kRecordNotAvailable = 33;
constexpr int kRecordNotFound = 35;

// The limits of one read operation.
struct Limits {
  bool usable = false;
  bool never = false;  // the filter is false for every record
  int field = 0;       // 0-based field of the first key component
  bool ascending = true;
  bool has_lo = false, has_hi = false;
  int64_t lo = 0, hi = 0;  // inclusive
  int64_t type_min = 0, type_max = 0;
  KeyRangeQuery query;
  // The verdict for one fixed value, kept while the read goes on in it.
  bool cached = false;
  int64_t cached_value = 0;
  int cached_verdict = kKeyUndecided;
  // A seek past this value landed short of it: do not seek for it again.
  bool stuck = false;
  int64_t stuck_value = 0;
};

bool IntegerRange(TypeCode type, int64_t& lo, int64_t& hi) {
  switch (type) {
    case kByte: lo = 0; hi = 255; return true;
    case kShort: lo = INT16_MIN; hi = INT16_MAX; return true;
    case kUShort: lo = 0; hi = UINT16_MAX; return true;
    case kLong: lo = INT32_MIN; hi = INT32_MAX; return true;
    default: return false;
  }
}

// A limit as an inclusive integer; REAL limits are widened by one so that
// the evaluator's tolerance never matters.
bool LimitValue(const KeyLimit& limit, bool lower, int64_t& out) {
  if (!limit.set) return false;
  if (limit.value.cls == ResultClass::kLong) {
    out = limit.value.long_value;
    if (!limit.inclusive) out += lower ? 1 : -1;
    return true;
  }
  if (limit.value.cls == ResultClass::kReal) {
    double v = limit.value.real_value;
    if (!std::isfinite(v) || std::fabs(v) > 1e15) return false;
    out = static_cast<int64_t>(lower ? std::floor(v) - 1 : std::ceil(v) + 1);
    return true;
  }
  return false;
}

Limits MakeLimits(ViewState& s) {
  Limits lim;
  if (!s.filter || s.key == nullptr || s.key->components.empty()) return lim;
  for (int32_t c : s.key->components) {
    size_t index = static_cast<size_t>(c < 0 ? -c : c) - 1;
    if (c == 0 || index >= s.fields.size() || !s.fields[index]) return lim;
    lim.query.components.push_back({s.fields[index].get(), false});
  }
  for (const auto& f : s.fields) {
    bool is_component = false;
    for (const auto& c : lim.query.components) is_component = is_component || c.field == f.get();
    if (f && !is_component) lim.query.record_fields.push_back(f.get());
  }
  KeyRangeResult range = AnalyseKeyRange(*s.filter, lim.query);
  if (range.verdict == kKeyFails) {
    lim.never = true;
    return lim;
  }
  const int32_t first = s.key->components[0];
  lim.field = (first < 0 ? -first : first) - 1;
  lim.ascending = first > 0;
  const FieldDecl* field = s.decl->Primary()->layout->Field(lim.field + 1);
  if (field == nullptr || !IntegerRange(field->type, lim.type_min, lim.type_max)) return lim;
  lim.has_lo = LimitValue(range.ranges[0].lower, true, lim.lo);
  lim.has_hi = LimitValue(range.ranges[0].upper, false, lim.hi);
  lim.usable = true;
  return lim;
}

int VerdictFor(ViewState& s, Limits& lim, int64_t value) {
  if (lim.cached && lim.cached_value == value) return lim.cached_verdict;
  lim.query.components[0].fixed = true;
  lim.cached_verdict = AnalyseKeyRange(*s.filter, lim.query).verdict;
  lim.query.components[0].fixed = false;
  lim.cached = true;
  lim.cached_value = value;
  return lim.cached_verdict;
}

// Writes the extreme value of `field` in the key's order into the record.
void FillExtreme(uint8_t* at, const FieldDecl& field, bool high) {
  switch (field.type) {
    case kLong: StoreU32(at, high ? 0x7FFFFFFFu : 0x80000000u); break;
    case kShort: StoreU16(at, high ? 0x7FFF : 0x8000); break;
    case kReal: StoreF64(at, high ? std::numeric_limits<double>::infinity()
                                  : -std::numeric_limits<double>::infinity()); break;
    case kSReal: StoreF32(at, high ? std::numeric_limits<float>::infinity()
                                   : -std::numeric_limits<float>::infinity()); break;
    default: std::memset(at, high ? 0xFF : 0x00, field.TotalBytes()); break;
  }
}

// Positions the driver just past every record whose first key component
// is `value`, in the reading direction.
int SeekPast(ViewState& s, const Limits& lim, int64_t value, bool forward) {
  FileDecl& file = *s.decl->Primary();
  KeyDecl& key = *s.key;
  s.fields[static_cast<size_t>(lim.field)]->AssignLong(static_cast<int32_t>(value));
  for (size_t i = 1; i < key.components.size(); ++i) {
    int32_t c = key.components[i];
    const FieldDecl* field = file.layout->Field(c < 0 ? -c : c);
    if (field == nullptr) continue;
    FillExtreme(file.record + field->offset, *field, forward == (c > 0));
  }
  ArgList args;
  args.AddKey(&key).AddNumber(forward ? int64_t{UINT32_MAX} : 0);
  return FileCall(s, kOpSetKeyKeyPtr, args, &key);
}

enum class Verdict { kCandidate, kStep, kSeek, kEnd };

// What to do with the record just read; `seek_to` is the value to pass.
Verdict Classify(ViewState& s, Limits& lim, bool forward, int64_t& seek_to) {
  if (!lim.usable) return Verdict::kCandidate;
  const int64_t v = s.fields[static_cast<size_t>(lim.field)]->GetLong();
  const bool up = forward == lim.ascending;
  auto seek = [&](int64_t past) {
    if (past < lim.type_min || past > lim.type_max) return Verdict::kStep;
    if (lim.stuck && lim.stuck_value == past) return Verdict::kStep;
    seek_to = past;
    return Verdict::kSeek;
  };
  if (up) {
    if (lim.has_hi && v > lim.hi) return Verdict::kEnd;
    if (lim.has_lo && v < lim.lo) return seek(lim.lo - 1);
  } else {
    if (lim.has_lo && v < lim.lo) return Verdict::kEnd;
    if (lim.has_hi && v > lim.hi) return seek(lim.hi + 1);
  }
  if (VerdictFor(s, lim, v) == kKeyFails) return seek(v);
  return Verdict::kCandidate;
}

int DriverStep(ViewState& s, bool forward) {
  if (s.hold) {
    ArgList hold;
    if (s.hold_seconds >= 0) hold.AddNumber(s.hold_seconds);
    FileCall(s, s.hold_seconds >= 0 ? kOpHoldFileSec : kOpHoldFile, hold);
  }
  if (s.watch) {
    ArgList watch;
    FileCall(s, kOpWatch, watch);
  }
  ArgList args;
  int rc = FileCall(s, forward ? kOpNext : kOpPrevious, args);
  if (rc == 0) ++s.read;
  return rc;
}

std::string FilePosition(ViewState& s) {
  ArgList args;
  return FileCall(s, kOpPositionFile, args) == 0 ? std::move(args.result_text) : std::string();
}

// Learns the key the primary file's sequence follows: the one whose
// position of the current record is the file's own position.
void DetectKey(ViewState& s) {
  s.key_known = true;
  s.key = nullptr;
  std::string pos = FilePosition(s);
  if (pos.empty()) return;
  for (KeyDecl& key : s.decl->Primary()->keys) {
    ArgList args;
    if (FileCall(s, kOpPositionKey, args, &key) == 0 && args.result_text == pos) {
      s.key = &key;
      return;
    }
  }
}

// Puts the driver's sequence back on the view's position; `skip_self`
// tells the caller that the first record read may be the delivered one.
int Resync(ViewState& s, bool& skip_self) {
  ArgList args;
  int rc = 0;
  switch (s.anchor) {
    case Anchor::kStart:
      if (s.key != nullptr) {
        rc = FileCall(s, kOpSetKey, args, s.key);
      } else {
        rc = FileCall(s, kOpSetFile, args);
      }
      break;
    case Anchor::kPending:
    case Anchor::kOn:
      args.AddText(s.anchor_pos);
      rc = FileCall(s, kOpResetFile, args);
      skip_self = s.anchor == Anchor::kOn;
      break;
  }
  if (rc == 0) s.synced = true;
  return rc;
}

void SetCurrent(ViewState& s, const std::vector<uint8_t>& saved) {
  FileDecl& file = *s.decl->Primary();
  s.current_image.assign(file.record, file.record + file.RecordSize());
  s.current_pos = FilePosition(s);
  s.driver_on_current = true;
  MergeUnprojected(s, saved.data());
}

}  // namespace

void MergeUnprojected(const ViewState& s, const uint8_t* image) {
  FileDecl& file = *s.decl->Primary();
  if (s.decl->projection.empty() || file.layout == nullptr) return;
  const uint32_t size = file.RecordSize();
  std::vector<uint8_t> projected(size, 0);
  for (uint16_t number : s.decl->projection) {
    const FieldDecl* f = file.layout->Field(number);
    if (f == nullptr) continue;
    uint32_t end = std::min<uint64_t>(size, uint64_t{f->offset} + f->TotalBytes());
    for (uint32_t i = f->offset; i < end; ++i) projected[i] = 1;
  }
  for (uint32_t i = 0; i < size; ++i) {
    if (!projected[i]) file.record[i] = image[i];
  }
}

int ReadStep(ViewState& s, bool forward, bool deliver) {
  FileDecl& file = *s.decl->Primary();
  int rc = PrepareFilter(s);
  if (rc != 0) return rc;
  if (s.flush_pending) {
    s.flush_pending = false;
    s.synced = false;
  }
  const std::vector<uint8_t> saved(file.record, file.record + file.RecordSize());
  auto fail = [&](int code) {
    std::memcpy(file.record, saved.data(), saved.size());
    s.synced = false;
    s.driver_on_current = false;
    s.current_pos.clear();
    return code;
  };
  bool skip_self = false;
  if (!s.synced) {
    rc = Resync(s, skip_self);
    if (rc != 0) return fail(rc);
  }
  Limits lim = s.key_known ? MakeLimits(s) : Limits{};
  if (lim.never) return fail(kRecordNotAvailable);
  bool seeking = false;
  int64_t seek_value = 0;
  for (;;) {
    rc = DriverStep(s, forward);
    if (rc != 0) return fail(rc);
    s.driver_on_current = false;
    if (!s.key_known) {
      DetectKey(s);
      lim = MakeLimits(s);
      if (lim.never) return fail(kRecordNotAvailable);
    }
    if (skip_self) {
      skip_self = false;
      if (FilePosition(s) == s.anchor_pos) continue;
    }
    int64_t seek_to = 0;
    Verdict verdict = Classify(s, lim, forward, seek_to);
    if (seeking) {
      // The landing record still stands in the value just sought past.
      const int64_t v = s.fields[static_cast<size_t>(lim.field)]->GetLong();
      const bool up = forward == lim.ascending;
      if (up ? v <= seek_value : v >= seek_value) {
        lim.stuck = true;
        lim.stuck_value = seek_value;
        if (verdict == Verdict::kSeek && seek_to == seek_value) verdict = Verdict::kStep;
      }
      seeking = false;
    }
    if (verdict == Verdict::kEnd) return fail(kRecordNotAvailable);
    if (verdict == Verdict::kStep) continue;
    if (verdict == Verdict::kSeek) {
      rc = SeekPast(s, lim, seek_to, forward);
      if (rc != 0) return fail(rc);
      seeking = true;
      seek_value = seek_to;
      continue;
    }
    if (!Passes(s)) continue;
    if (deliver) {
      SetCurrent(s, saved);
      ++s.delivered;
    } else {
      std::memcpy(file.record, saved.data(), saved.size());
      s.current_pos = FilePosition(s);
      s.driver_on_current = true;
    }
    s.anchor = Anchor::kOn;
    s.anchor_pos = s.current_pos;
    s.synced = true;
    return 0;
  }
}

int CountRecords(ViewState& s, int64_t& count) {
  count = 0;
  Anchor anchor = s.anchor;
  std::string anchor_pos = s.anchor_pos;
  const std::string current_pos = s.current_pos;
  const std::vector<uint8_t> current_image = s.current_image;
  const int64_t delivered = s.delivered;
  if (!s.key_known) {
    // The order is learnt from the first record read; the sequence the
    // caller set is then kept as a pending start at the first passing one.
    int rc = ReadStep(s, true, false);
    if (rc != 0 && rc != kRecordNotAvailable) return rc;
    if (rc == 0 && anchor == Anchor::kStart) {
      anchor = Anchor::kPending;
      anchor_pos = s.current_pos;
    }
  }
  s.anchor = Anchor::kStart;
  s.synced = false;
  int rc = 0;
  while ((rc = ReadStep(s, true, false)) == 0) ++count;
  s.anchor = anchor;
  s.anchor_pos = anchor_pos;
  s.current_pos = current_pos;
  s.current_image = current_image;
  s.delivered = delivered;
  s.synced = false;
  s.driver_on_current = false;
  return rc == kRecordNotAvailable ? 0 : rc;
}

int RestoreDriverCurrent(ViewState& s) {
  if (s.current_pos.empty()) return kRecordNotAvailable;
  // The caller may have read the file itself since.
  if (s.driver_on_current && FilePosition(s) == s.current_pos) return 0;
  FileDecl& file = *s.decl->Primary();
  const std::vector<uint8_t> caller(file.record, file.record + file.RecordSize());
  ArgList args;
  args.AddText(s.current_pos);
  int rc = FileCall(s, kOpRegetFile, args);
  if (rc != 0) {
    std::memcpy(file.record, caller.data(), caller.size());
    return rc == kRecordNotFound ? kRecordNotAvailable : rc;
  }
  s.current_image.assign(file.record, file.record + file.RecordSize());
  std::memcpy(file.record, caller.data(), caller.size());
  s.driver_on_current = true;
  s.synced = false;
  return 0;
}

}  // namespace pw::files::views
