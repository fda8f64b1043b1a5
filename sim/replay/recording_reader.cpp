#include "replay/recording_reader.h"

#include <cstdio>
#include <map>
#include <memory>
#include <optional>

namespace sim::replay {
namespace {

// The JSON this reader takes: objects, arrays, strings, integers, booleans.
// Fractions, exponents and null never appear in a recording.
struct Value {
  enum class Type { Bool, Int, String, Array, Object } type = Type::Bool;
  bool boolean = false;
  long long integer = 0;
  std::string string;  // bytes: code points up to U+00FF as one byte each
  std::vector<Value> array;
  // An object's members: keys[i] names values[i].
  std::vector<std::string> keys;
  std::vector<Value> values;

  const Value* Find(std::string_view key) const {
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == key) return &values[i];
    return nullptr;
  }
};

constexpr int kMaxDepth = 4;

// Text from the recording as it may appear in a one-line message: control
// and non-ASCII bytes as \xNN, at most 40 bytes shown.
std::string Shown(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < 40; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x7F) {
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (text.size() > 40) out += "...";
  return out;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  bool ParseLine(Value& out, std::string& error) {
    if (!ParseValue(out, 0, error)) return false;
    SkipSpace();
    if (pos_ != text_.size()) return Fail(error, "text after the object");
    if (out.type != Value::Type::Object) return Fail(error, "not an object");
    return true;
  }

 private:
  bool Fail(std::string& error, const std::string& what) {
    if (error.empty()) error = what + " at column " + std::to_string(pos_ + 1);
    return false;
  }
  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r')) ++pos_;
  }
  bool Literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool ParseValue(Value& out, int depth, std::string& error) {
    if (depth > kMaxDepth) return Fail(error, "nested too deep");
    SkipSpace();
    if (pos_ >= text_.size()) return Fail(error, "line ends inside a value");
    const char c = text_[pos_];
    if (c == '{') return ParseObject(out, depth, error);
    if (c == '[') return ParseArray(out, depth, error);
    if (c == '"') {
      out.type = Value::Type::String;
      return ParseString(out.string, error);
    }
    if (Literal("true")) {
      out.type = Value::Type::Bool;
      out.boolean = true;
      return true;
    }
    if (Literal("false")) {
      out.type = Value::Type::Bool;
      out.boolean = false;
      return true;
    }
    if (c == '-' || (c >= '0' && c <= '9')) return ParseInteger(out, error);
    return Fail(error, "unexpected character");
  }

  bool ParseInteger(Value& out, std::string& error) {
    bool negative = false;
    if (text_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    const std::size_t start = pos_;
    unsigned long long value = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      const unsigned digit = static_cast<unsigned>(text_[pos_] - '0');
      if (value > (9223372036854775807ULL - digit) / 10) return Fail(error, "number out of range");
      value = value * 10 + digit;
      ++pos_;
    }
    if (pos_ == start) return Fail(error, "malformed number");
    if (pos_ < text_.size() && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E'))
      return Fail(error, "not a whole number");
    out.type = Value::Type::Int;
    out.integer = negative ? -static_cast<long long>(value) : static_cast<long long>(value);
    return true;
  }

  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  static void AppendCodePoint(std::string& out, unsigned cp) {
    if (cp < 0x100) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // One UTF-8 sequence starting at pos_, strictly (no overlong forms, no
  // surrogates, nothing above U+10FFFF).
  bool DecodeUtf8(unsigned& cp, std::string& error) {
    const auto b0 = static_cast<unsigned char>(text_[pos_]);
    int extra;
    unsigned min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      extra = 1, min = 0x80, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      extra = 2, min = 0x800, cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      extra = 3, min = 0x10000, cp = b0 & 0x07;
    } else {
      return Fail(error, "broken UTF-8");
    }
    ++pos_;
    for (int i = 0; i < extra; ++i, ++pos_) {
      if (pos_ >= text_.size()) return Fail(error, "broken UTF-8");
      const auto b = static_cast<unsigned char>(text_[pos_]);
      if ((b & 0xC0) != 0x80) return Fail(error, "broken UTF-8");
      cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return Fail(error, "broken UTF-8");
    return true;
  }

  bool ParseString(std::string& out, std::string& error) {
    ++pos_;  // the opening quote
    for (;;) {
      if (pos_ >= text_.size()) return Fail(error, "line ends inside a string");
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return Fail(error, "control character inside a string");
      if (c == '\\') {
        if (++pos_ >= text_.size()) return Fail(error, "line ends inside a string");
        const char e = text_[pos_++];
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            if (pos_ + 4 > text_.size()) return Fail(error, "short \\u escape");
            unsigned cp = 0;
            for (int i = 0; i < 4; ++i) {
              const int d = HexDigit(text_[pos_++]);
              if (d < 0) return Fail(error, "bad \\u escape");
              cp = (cp << 4) | static_cast<unsigned>(d);
            }
            if (cp >= 0xD800 && cp <= 0xDFFF) return Fail(error, "surrogate in \\u escape");
            AppendCodePoint(out, cp);
            break;
          }
          default:
            return Fail(error, "unknown escape");
        }
        continue;
      }
      if (c < 0x80) {
        out += static_cast<char>(c);
        ++pos_;
        continue;
      }
      unsigned cp = 0;
      if (!DecodeUtf8(cp, error)) return false;
      AppendCodePoint(out, cp);
    }
  }

  bool ParseArray(Value& out, int depth, std::string& error) {
    out.type = Value::Type::Array;
    ++pos_;
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      Value item;
      if (!ParseValue(item, depth + 1, error)) return false;
      out.array.push_back(std::move(item));
      SkipSpace();
      if (pos_ >= text_.size()) return Fail(error, "line ends inside an array");
      if (text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (text_[pos_] == ']') {
        ++pos_;
        return true;
      }
      return Fail(error, "expected , or ]");
    }
  }

  bool ParseObject(Value& out, int depth, std::string& error) {
    out.type = Value::Type::Object;
    ++pos_;
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipSpace();
      if (pos_ >= text_.size() || text_[pos_] != '"') return Fail(error, "expected a key");
      std::string key;
      if (!ParseString(key, error)) return false;
      if (out.Find(key) != nullptr) return Fail(error, "key \"" + Shown(key) + "\" given twice");
      SkipSpace();
      if (pos_ >= text_.size() || text_[pos_] != ':') return Fail(error, "expected :");
      ++pos_;
      Value item;
      if (!ParseValue(item, depth + 1, error)) return false;
      out.keys.push_back(std::move(key));
      out.values.push_back(std::move(item));
      SkipSpace();
      if (pos_ >= text_.size()) return Fail(error, "line ends inside an object");
      if (text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (text_[pos_] == '}') {
        ++pos_;
        return true;
      }
      return Fail(error, "expected , or }");
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Field access that names what is missing or of the wrong kind.
class Fields {
 public:
  Fields(const Value& object, std::string& error) : object_(object), error_(error) {}

  const Value* Get(const char* key, Value::Type type, const char* what) {
    const Value* v = object_.Find(key);
    if (v == nullptr) {
      Set(std::string("missing \"") + key + "\"");
      return nullptr;
    }
    if (v->type != type) {
      Set(std::string("\"") + key + "\" is not " + what);
      return nullptr;
    }
    return v;
  }
  bool Str(const char* key, std::string& out) {
    const Value* v = Get(key, Value::Type::String, "a string");
    if (v) out = v->string;
    return v != nullptr;
  }
  bool Bool(const char* key, bool& out) {
    const Value* v = Get(key, Value::Type::Bool, "true or false");
    if (v) out = v->boolean;
    return v != nullptr;
  }
  bool Int(const char* key, long long min, long long max, long long& out) {
    const Value* v = Get(key, Value::Type::Int, "a whole number");
    if (!v) return false;
    if (v->integer < min || v->integer > max) {
      Set(std::string("\"") + key + "\" out of range");
      return false;
    }
    out = v->integer;
    return true;
  }
  template <typename T>
  bool Num(const char* key, long long min, long long max, T& out) {
    long long v = 0;
    if (!Int(key, min, max, v)) return false;
    out = static_cast<T>(v);
    return true;
  }
  bool Hex(const char* key, std::vector<std::uint8_t>& out, std::size_t max = kMaxDataBytes) {
    std::string text;
    if (!Str(key, text)) return false;
    if (text.size() % 2 != 0) return Set(std::string("\"") + key + "\" has an odd number of hex digits");
    if (text.size() / 2 > max) return Set(std::string("\"") + key + "\" holds too many bytes");
    out.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
      const int hi = Digit(text[i]), lo = Digit(text[i + 1]);
      if (hi < 0 || lo < 0) return Set(std::string("\"") + key + "\" is not hex");
      out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return true;
  }
  bool Set(const std::string& message) {
    if (error_.empty()) error_ = message;
    return false;
  }

 private:
  static int Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  const Value& object_;
  std::string& error_;
};

constexpr long long kMaxTime = 1LL << 50;
constexpr long long kMaxHandle = 1 << 20;

bool ReadId(const std::string& text, std::uint16_t& out) {
  if (text.size() != 4) return false;
  unsigned v = 0;
  for (char c : text) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return false;
    v = v * 16 + static_cast<unsigned>(d);
  }
  out = static_cast<std::uint16_t>(v);
  return true;
}

bool ReadHeader(const Value& line, Header& h, std::string& error) {
  Fields f(line, error);
  std::string format;
  if (!f.Str("format", format)) return false;
  if (format != "tlvisp-recording") return f.Set("not a TlvISP recording");
  if (!f.Num("version", 0, 1 << 30, h.version)) return false;
  if (h.version != 1) return f.Set("format version " + std::to_string(h.version) + " is not one this replay reads (1)");
  if (!f.Str("program", h.program) || !f.Str("program_version", h.programVersion) || !f.Str("system", h.system) ||
      !f.Num("bits", 0, 128, h.bits) || !f.Str("os", h.os) || !f.Str("start", h.start))
    return false;
  const Value* args = f.Get("args", Value::Type::Array, "a list");
  if (!args) return false;
  for (const Value& a : args->array) {
    if (a.type != Value::Type::String) return f.Set("\"args\" holds something that is not a string");
    h.args.push_back(a.string);
  }
  return true;
}

// Events read and checked but not given back: each key with its type
// (s string, i whole number, b true or false, x hex bytes).
struct CheckedShape {
  const char* name;
  const char* fields;
};
constexpr CheckedShape kCheckedShapes[] = {
    {"serial.open", "port:s baud:i result:b handle:i"},
    {"serial.purge", "handle:i"},
    {"serial.write", "handle:i data:x result:b written:i timeout_ms:i took_us:i"},
    {"serial.read", "handle:i size:i data:x how:s got:i timeout_ms:i took_us:i"},
    {"svc.system_folder", "folder:s"},
    {"svc.windows_folder", "folder:s"},
    {"svc.probe", "path:s found:s"},
    {"svc.write_file", "path:s size:i result:b"},
    {"svc.open_device", "path:s how:s result:b device:i"},
    {"svc.close_device", "device:i"},
    {"svc.ioctl", "device:i code:i in_size:i out_size:i data:x result:b returned:i error:i"},
    {"svc.open_manager", "result:b"},
    {"svc.create_service", "name:s image:s result:b exists:b"},
    {"svc.open_service", "name:s result:b"},
    {"svc.start_service", "result:b"},
    {"svc.stop_service", "result:b"},
    {"svc.delete_service", "result:b"},
    {"svc.close_service", ""},
    {"pci.read", "bus:i device:i function:i offset:i value:i via:s"},
    {"audio.play", "path:s"},
    {"audio.meter", "result:b"},
    {"audio.mute", "result:b muted:b"},
    {"audio.peak", "result:b peak_bits:i peak_ppm:i"},
};

bool ReadChecked(const char* fields, Fields& f) {
  std::string_view rest = fields;
  while (!rest.empty()) {
    const std::size_t end = rest.find(' ');
    const std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const std::string key(field.substr(0, field.size() - 2));
    std::string text;
    bool flag = false;
    long long number = 0;
    std::vector<std::uint8_t> bytes;
    bool ok = false;
    switch (field.back()) {
      case 's': ok = f.Str(key.c_str(), text); break;
      case 'b': ok = f.Bool(key.c_str(), flag); break;
      case 'x': ok = f.Hex(key.c_str(), bytes); break;
      default: ok = f.Int(key.c_str(), -kMaxTime, kMaxTime, number); break;
    }
    if (!ok) return false;
  }
  return true;
}

bool ReadEvent(const Value& line, Event& e, std::string& error) {
  Fields f(line, error);
  if (!f.Str("ev", e.name)) return false;
  if (e.name == "hid.available") {
    e.kind = EventKind::HidAvailable;
    return f.Bool("result", e.result);
  }
  if (e.name == "hid.enumerate") {
    e.kind = EventKind::HidEnumerate;
    if (!f.Bool("result", e.result)) return false;
    const Value* list = f.Get("devices", Value::Type::Array, "a list");
    if (!list) return false;
    for (const Value& d : list->array) {
      if (d.type != Value::Type::Object) return f.Set("a device is not an object");
      Fields df(d, error);
      HidDevice dev;
      std::string vid, pid;
      if (!df.Str("path", dev.path) || !df.Str("vid", vid) || !df.Str("pid", pid)) return false;
      if (!ReadId(vid, dev.vendorId) || !ReadId(pid, dev.productId)) return f.Set("a device ID is not four hex digits");
      e.devices.push_back(std::move(dev));
    }
    return true;
  }
  if (e.name == "hid.open") {
    e.kind = EventKind::HidOpen;
    return f.Str("path", e.path) && f.Bool("read", e.read) && f.Bool("write", e.write) && f.Bool("result", e.result) &&
           f.Num("handle", 0, kMaxHandle, e.handle);
  }
  if (e.name == "hid.write" || e.name == "hid.read") {
    const bool isRead = e.name == "hid.read";
    e.kind = isRead ? EventKind::HidRead : EventKind::HidWrite;
    if (!f.Num("handle", 1, kMaxHandle, e.handle) || !f.Hex("data", e.data) || !f.Bool("result", e.result) ||
        !f.Num("transferred", 0, static_cast<long long>(kMaxDataBytes), e.transferred) ||
        !f.Num("timeout_ms", 0, 0xFFFFFFFFLL, e.timeoutMs) || !f.Num("took_us", 0, kMaxTime, e.tookUs))
      return false;
    if (isRead && !f.Num("size", 0, static_cast<long long>(kMaxDataBytes), e.size)) return false;
    if (isRead && e.data.size() != e.transferred) return f.Set("\"data\" and \"transferred\" disagree");
    if (isRead && e.data.size() > e.size) return f.Set("more bytes read than asked for");
    return true;
  }
  if (e.name == "hid.cancel") {
    e.kind = EventKind::HidCancel;
    return f.Num("handle", 1, kMaxHandle, e.handle);
  }
  if (e.name == "console.text") {
    e.kind = EventKind::ConsoleText;
    return f.Str("text", e.text);
  }
  if (e.name == "console.colour") {
    e.kind = EventKind::ConsoleColour;
    return f.Num("attribute", 0, 0xFFFF, e.value);
  }
  if (e.name == "adl.load") {
    e.kind = EventKind::AdlLoad;
    return f.Str("file", e.path) && f.Bool("result", e.result);
  }
  if (e.name == "adl.call") {
    e.kind = EventKind::AdlCall;
    if (!f.Str("entry", e.path)) return false;
    // Every other member is a number or a byte string in hex.
    for (std::size_t i = 0; i < line.keys.size(); ++i) {
      const std::string& key = line.keys[i];
      if (key == "n" || key == "t_us" || key == "ev" || key == "entry") continue;
      // Names go into one-line messages as they are: only the recorder's kind.
      if (key.empty() || key.size() > 40 ||
          key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
        return f.Set("unexpected member \"" + Shown(key) + "\"");
      const Value& v = line.values[i];
      if (v.type == Value::Type::Int) {
        e.numbers[key] = v.integer;
      } else if (v.type != Value::Type::String) {
        return f.Set("\"" + key + "\" is not a number or bytes");
      } else if (!f.Hex(key.c_str(), e.bytes[key], kMaxRecordBytes)) {
        return false;
      }
    }
    return true;
  }
  if (e.name == "console.key") {
    e.kind = EventKind::ConsoleKey;
    return f.Num("key", -1, 0x10FFFF, e.value);
  }
  if (e.name == "clock.epoch") {
    e.kind = EventKind::ClockEpoch;
    return f.Num("s", -kMaxTime, kMaxTime, e.integer);
  }
  if (e.name == "process.id") {
    e.kind = EventKind::ProcessId;
    return f.Num("pid", 0, 0xFFFFFFFFLL, e.integer);
  }
  for (const CheckedShape& shape : kCheckedShapes) {
    if (e.name != shape.name) continue;
    e.kind = EventKind::Checked;
    return ReadChecked(shape.fields, f);
  }
  if (e.name == "exit") {
    e.kind = EventKind::Exit;
    return f.Num("code", -2147483648LL, 2147483647LL, e.value);
  }
  return f.Set("unknown event \"" + Shown(e.name) + "\"");
}

}  // namespace

bool ParseRecording(std::string_view text, Recording& out, std::string& error) {
  out = Recording{};
  error.clear();
  std::size_t lineNumber = 0;
  std::size_t pos = 0;
  std::uint64_t lastTime = 0;
  bool exited = false;
  auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(lineNumber) + ": " + what;
    return false;
  };
  if (text.empty()) {
    lineNumber = 1;
    return fail("empty recording");
  }
  while (pos < text.size()) {
    ++lineNumber;
    const std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) return fail("truncated (the last line does not end)");
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.size() > kMaxLineBytes) return fail("line too long");
    Value value;
    std::string why;
    if (!Parser(line).ParseLine(value, why)) return fail(why);
    Fields f(value, why);
    long long n = 0, t = 0;
    if (!f.Int("n", 0, kMaxTime, n) || !f.Int("t_us", 0, kMaxTime, t)) return fail(why);
    if (static_cast<std::uint64_t>(n) != lineNumber - 1)
      return fail("event number " + std::to_string(n) + " out of order (expected " + std::to_string(lineNumber - 1) + ")");
    if (static_cast<std::uint64_t>(t) < lastTime) return fail("time runs backwards");
    lastTime = static_cast<std::uint64_t>(t);
    std::string ev;
    if (!f.Str("ev", ev)) return fail(why);
    if (lineNumber == 1) {
      if (ev != "header") return fail("the first line is not a header");
      if (!ReadHeader(value, out.header, why)) return fail(why);
      continue;
    }
    if (ev == "header") return fail("a second header");
    if (exited) return fail("an event after the exit");
    Event event;
    event.number = static_cast<std::uint64_t>(n);
    event.timeUs = static_cast<std::uint64_t>(t);
    if (!ReadEvent(value, event, why)) return fail(why);
    if (event.kind == EventKind::Exit) exited = true;
    out.events.push_back(std::move(event));
  }
  return true;
}

bool ReadRecordingFile(const std::string& path, Recording& out, std::string& error) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    error = "cannot open " + path;
    return false;
  }
  std::string text;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    if (text.size() + n > kMaxRecordingBytes) {
      error = path + ": larger than " + std::to_string(kMaxRecordingBytes >> 20) + " MiB, not a recording";
      return false;
    }
    text.append(buffer, n);
  }
  if (std::ferror(file.get())) {
    error = "cannot read " + path;
    return false;
  }
  if (!ParseRecording(text, out, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace sim::replay
