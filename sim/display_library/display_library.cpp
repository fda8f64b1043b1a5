// The stand-in display library: the entry points the program binds, over
// simulated cards described by a scenario (see README.md), with the lighting
// controller model on I2C lines 1 and 4 at address 0x6C.
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "display_library/replay_mode.h"
#include "display_library/scenario.h"
#include "display_library/self_exports.h"

#ifdef _WIN32
#define STANDIN_EXPORT extern "C" __declspec(dllexport)
#else
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using namespace sim::adl;
using Clock = std::chrono::steady_clock;

constexpr int kControllerAddress = 0x6C;
constexpr int kMaxWrite = 12;  // the library's write and read limits
constexpr int kMaxRead = 24;

struct PendingReply {
  std::vector<std::uint8_t> bytes;
  Clock::time_point readyAt;
};

struct CardState {
  Card card;
  std::unique_ptr<sim::ControllerModel> controller;
  std::deque<PendingReply> replies;
};

struct State {
  std::mutex mutex;
  Scenario scenario;
  std::vector<std::unique_ptr<CardState>> cards;
  std::FILE* log = nullptr;
  bool contextOpen = false;
  ADL_MAIN_MALLOC_CALLBACK callback = nullptr;  // the open context's allocator
  int context = 0;  // its address is the one context handle

  ~State() {
    if (log != nullptr) std::fclose(log);
  }
};

State& S() {
  static State state;
  return state;
}

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  State& s = S();
  if (s.log == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(s.log, format, args);
  va_end(args);
  std::fputc('\n', s.log);
  std::fflush(s.log);
}

std::string Hex(const std::uint8_t* data, int size) {
  std::string text;
  char two[3];
  for (int i = 0; i < size; ++i) {
    std::snprintf(two, sizeof(two), "%02x", data[i]);
    text += two;
  }
  return text;
}

std::string ReadWholeFile(const std::string& path, bool& ok) {
  ok = false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::string();
  std::string text;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, n);
  std::fclose(file);
  ok = true;
  return text;
}

std::string Resolve(const std::string& path) {
  if (path.empty()) return path;
  const bool absolute = path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':');
  return absolute ? path : StandInFolder() + path;
}

// Reads the scenario: the file named by TLV_ADL_SCENARIO, else adl_scenario.txt
// beside the library, else one overdrive 8 card with a controller.
void LoadScenario(State& s) {
  std::string path;
  if (const char* env = std::getenv("TLV_ADL_SCENARIO"); env != nullptr && *env != '\0')
    path = env;
  else
    path = StandInFolder() + "adl_scenario.txt";
  bool found = false;
  const std::string text = ReadWholeFile(path, found);
  Scenario scenario;
  std::string error;
  if (!found) {
    scenario.cards.push_back(DefaultCard(8));
    scenario.cards.back().bus = 3;
    scenario.adapters.push_back({0});
  } else if (!ParseScenario(text, scenario, error)) {
    std::fprintf(stderr, "stand-in display library: %s: %s\n", path.c_str(), error.c_str());
    scenario = Scenario{};
  }
  if (s.log != nullptr) std::fclose(s.log);
  s.log = scenario.logPath.empty() ? nullptr : std::fopen(Resolve(scenario.logPath).c_str(), "ab");
  s.cards.clear();
  for (const Card& card : scenario.cards) {
    auto state = std::make_unique<CardState>();
    state->card = card;
    sim::ControllerSettings settings = card.controller;
    settings.fieldWidth = 2;
    state->controller = std::make_unique<sim::ControllerModel>(settings);
    state->controller->SetFaults(card.faults);
    s.cards.push_back(std::move(state));
  }
  s.scenario = std::move(scenario);
}

int LogicalCount(const State& s) { return static_cast<int>(s.scenario.adapters.size()); }

// The card behind a call, or null for a bad context or index.
CardState* CardOf(State& s, void* context, int index) {
  if (!s.contextOpen || context != &s.context || index < 0 || index >= LogicalCount(s)) return nullptr;
  return s.cards[static_cast<std::size_t>(s.scenario.adapters[static_cast<std::size_t>(index)].card)].get();
}

bool Failing(const State& s, const char* name) { return s.scenario.failing.count(name) != 0; }

// Common start of a per-adapter call: the card, or an error result.
#define ADAPTER_CALL(name)                                  \
  if (ReplayRequested()) return ReplayUnrecorded(name);     \
  State& s = S();                                           \
  std::lock_guard<std::mutex> lock(s.mutex);                \
  CardState* cs = CardOf(s, context, index);                \
  if (cs == nullptr) {                                      \
    Log("%s adapter=%d result=-5", name, index);            \
    return -5;                                              \
  }                                                         \
  if (Failing(s, name)) {                                   \
    Log("%s adapter=%d result=-1", name, index);            \
    return ADL_ERR;                                         \
  }                                                         \
  Card& card = cs->card;                                    \
  (void)card

// A call whose output is one record of fixed size, replayed.
template <typename T>
int ReplayRecord(const char* entry, const std::vector<ReplayInput>& inputs, T* out) {
  const sim::replay::Event& e = ReplayNext(entry, inputs);
  if (out != nullptr) CopyRecordedBytes(e, "record", out, sizeof *out);
  return RecordedInt(e, "result");
}

// A call that sends one record of fixed size, replayed: its bytes are an input.
template <typename T>
int ReplaySent(const char* entry, const std::vector<ReplayInput>& inputs, T* in) {
  if (in == nullptr) return RecordedInt(ReplayNext(entry, inputs), "result");
  std::vector<ReplayInput> all = inputs;
  all.emplace_back("request", in, sizeof *in);
  return RecordedInt(ReplayNext(entry, all), "result");
}

// A list the library allocates through the caller's callback, as the
// recording holds it (never shorter than the whole overdrive 8 table).
template <typename T>
void ReplayList(const sim::replay::Event& e, const char* key, T** list) {
  auto it = e.bytes.find(key);
  if (it == e.bytes.end()) return;
  State& s = S();
  const std::size_t size = std::max(it->second.size(), sizeof(T) * OD8_COUNT);
  if (s.callback == nullptr) return;
  auto* bytes = static_cast<std::uint8_t*>(s.callback(static_cast<int>(size)));
  if (bytes == nullptr) return;
  std::memset(bytes, 0, size);
  std::memcpy(bytes, it->second.data(), it->second.size());
  *list = reinterpret_cast<T*>(bytes);
}

std::string LevelsText(const ADLODNPerformanceLevelsX2* levels, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const ADLODNPerformanceLevelX2& l = levels->aLevels[i];
    text += (i ? "," : "") + std::to_string(l.iClock) + "/" + std::to_string(l.iVddc) + "/" +
            std::to_string(l.iEnabled);
  }
  return text;
}

int LevelCountFor(const Card& card, const ADLODNPerformanceLevelsX2* levels) {
  const int n = card.od7.caps.iMaximumNumberOfPerformanceLevels;
  if (n < 0 || static_cast<std::size_t>(n) > card.od7.engine.size()) return -1;
  const long long wanted = static_cast<long long>(kPerformanceLevelsHeaderSize) +
                           static_cast<long long>(n) * static_cast<long long>(sizeof(ADLODNPerformanceLevelX2));
  return levels != nullptr && levels->iSize >= wanted && levels->iNumberOfPerformanceLevels == n ? n : -1;
}

int GetLevels(void* context, int index, ADLODNPerformanceLevelsX2* levels, bool engine, const char* name) {
  if (ReplayRequested()) {
    // The buffer's own size field says how long it is, for the recorder too.
    const sim::replay::Event& e = ReplayNext(name, {{"adapter", index}});
    if (levels != nullptr && levels->iSize > 0 && levels->iSize <= 1 << 16)
      CopyRecordedBytes(e, "record", levels, static_cast<std::size_t>(levels->iSize));
    return RecordedInt(e, "result");
  }
  ADAPTER_CALL(name);
  const int n = LevelCountFor(card, levels);
  if (card.od != 7 || n < 0) {
    Log("%s adapter=%d result=-3", name, index);
    return -3;
  }
  const auto& source = engine ? card.od7.engine : card.od7.memory;
  for (int i = 0; i < n; ++i) levels->aLevels[i] = source[static_cast<std::size_t>(i)];
  Log("%s adapter=%d result=0", name, index);
  return ADL_OK;
}

int SetLevels(void* context, int index, ADLODNPerformanceLevelsX2* levels, bool engine, const char* name) {
  if (ReplayRequested()) {
    if (levels == nullptr || levels->iSize <= 0 || levels->iSize > 1 << 16)
      return RecordedInt(ReplayNext(name, {{"adapter", index}}), "result");
    return RecordedInt(ReplayNext(name, {{"adapter", index}, {"request", levels, static_cast<std::size_t>(levels->iSize)}}),
                       "result");
  }
  ADAPTER_CALL(name);
  const int n = LevelCountFor(card, levels);
  if (card.od != 7 || n < 0) {
    Log("%s adapter=%d result=-3", name, index);
    return -3;
  }
  auto& target = engine ? card.od7.engine : card.od7.memory;
  if (levels->iMode == ODNControlType_Manual)
    for (int i = 0; i < n; ++i) target[static_cast<std::size_t>(i)] = levels->aLevels[i];
  Log("%s adapter=%d mode=%d levels=%s result=0", name, index, levels->iMode, LevelsText(levels, n).c_str());
  return ADL_OK;
}

}  // namespace

void StandInLoaded() {
  // A replay answers from the recording alone: no scenario, every name exported.
  if (ReplayRequested()) return;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  LoadScenario(s);
  for (const char* name : ExportedNames())
    if (IsHidden(s.scenario, name)) HideExport(name);
}

// ---- main control and adapters

STANDIN_EXPORT int ADL2_Main_Control_Create(ADL_MAIN_MALLOC_CALLBACK callback, int threads, ADL_CONTEXT_HANDLE* context) {
  State& s = S();
  if (ReplayRequested()) {
    const int result = RecordedInt(ReplayNext("ADL2_Main_Control_Create", {{"threads", threads}}), "result");
    std::lock_guard<std::mutex> lock(s.mutex);
    s.contextOpen = result == ADL_OK;
    s.callback = callback;
    if (context != nullptr && result == ADL_OK) *context = &s.context;
    return result;
  }
  std::lock_guard<std::mutex> lock(s.mutex);
  LoadScenario(s);  // each context sees the scenario as it is now
  if (callback == nullptr || context == nullptr || Failing(s, "ADL2_Main_Control_Create")) {
    Log("ADL2_Main_Control_Create result=-1");
    return ADL_ERR;
  }
  s.contextOpen = true;
  s.callback = callback;
  *context = &s.context;
  Log("ADL2_Main_Control_Create result=0");
  return ADL_OK;
}

STANDIN_EXPORT int ADL2_Main_Control_Destroy(ADL_CONTEXT_HANDLE context) {
  if (ReplayRequested()) return RecordedInt(ReplayNext("ADL2_Main_Control_Destroy", {}), "result");
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  const bool ok = s.contextOpen && context == &s.context;
  s.contextOpen = false;
  Log("ADL2_Main_Control_Destroy result=%d", ok ? 0 : -1);
  return ok ? ADL_OK : ADL_ERR;
}

STANDIN_EXPORT int ADL2_Adapter_NumberOfAdapters_Get(ADL_CONTEXT_HANDLE context, int* count) {
  if (ReplayRequested()) {
    const sim::replay::Event& e = ReplayNext("ADL2_Adapter_NumberOfAdapters_Get", {});
    if (count != nullptr) *count = RecordedInt(e, "count");
    return RecordedInt(e, "result");
  }
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.contextOpen || context != &s.context || count == nullptr) return ADL_ERR;
  *count = s.scenario.countGiven ? s.scenario.reportedCount : LogicalCount(s);
  return Failing(s, "ADL2_Adapter_NumberOfAdapters_Get") ? ADL_ERR : ADL_OK;
}

STANDIN_EXPORT int ADL2_Adapter_AdapterInfo_Get(ADL_CONTEXT_HANDLE context, AdapterInfo* table, int bytes) {
  if (ReplayRequested()) {
    const sim::replay::Event& e = ReplayNext(
        "ADL2_Adapter_AdapterInfo_Get", {{"bytes", bytes}, {"record_size", static_cast<long long>(sizeof(AdapterInfo))}});
    if (table != nullptr && bytes > 0) CopyRecordedBytes(e, "records", table, static_cast<std::size_t>(bytes));
    return RecordedInt(e, "result");
  }
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.contextOpen || context != &s.context || table == nullptr || bytes <= 0) return ADL_ERR;
  if (Failing(s, "ADL2_Adapter_AdapterInfo_Get")) return ADL_ERR;
  // Never more records than the caller's bytes hold.
  int records = bytes / static_cast<int>(sizeof(AdapterInfo));
  records = std::min(records, s.scenario.tableCount >= 0 ? s.scenario.tableCount : LogicalCount(s));
  for (int i = 0; i < records && i < LogicalCount(s); ++i) {
    const Card& card = s.cards[static_cast<std::size_t>(s.scenario.adapters[static_cast<std::size_t>(i)].card)]->card;
    AdapterInfo& info = table[i];
    info = AdapterInfo{};
    info.iSize = static_cast<int>(sizeof(AdapterInfo));
    info.iAdapterIndex = i;
    std::snprintf(info.strUDID, sizeof(info.strUDID), "%s", card.udid.c_str());
    info.iBusNumber = card.bus;
    info.iDeviceNumber = card.device;
    info.iFunctionNumber = card.function;
    info.iVendorID = 1002;
    std::snprintf(info.strAdapterName, sizeof(info.strAdapterName), "%s", card.name.c_str());
    std::snprintf(info.strDisplayName, sizeof(info.strDisplayName), "\\\\.\\DISPLAY%d", i + 1);
    info.iPresent = 1;
    info.iExist = 1;
  }
  return ADL_OK;
}

STANDIN_EXPORT int ADL2_Adapter_Active_Get(ADL_CONTEXT_HANDLE context, int index, int* active) {
  if (ReplayRequested()) {
    const sim::replay::Event& e = ReplayNext("ADL2_Adapter_Active_Get", {{"adapter", index}});
    if (active != nullptr) *active = RecordedInt(e, "active");
    return RecordedInt(e, "result");
  }
  ADAPTER_CALL("ADL2_Adapter_Active_Get");
  if (active) *active = card.active;
  return ADL_OK;
}

STANDIN_EXPORT int ADL2_Overdrive_Caps(ADL_CONTEXT_HANDLE context, int index, int* supported, int* enabled,
                                       int* version) {
  if (ReplayRequested()) {
    const sim::replay::Event& e = ReplayNext("ADL2_Overdrive_Caps", {{"adapter", index}});
    if (supported != nullptr) *supported = RecordedInt(e, "supported");
    if (enabled != nullptr) *enabled = RecordedInt(e, "enabled");
    if (version != nullptr) *version = RecordedInt(e, "version");
    return RecordedInt(e, "result");
  }
  ADAPTER_CALL("ADL2_Overdrive_Caps");
  if (card.od == 0) return ADL_ERR_NOT_SUPPORTED;
  if (supported) *supported = 1;
  if (enabled) *enabled = 1;
  if (version) *version = card.od;
  return ADL_OK;
}

// Bound but never answered outside a replay.
STANDIN_EXPORT int ADL2_Adapter_VideoBiosInfo_Get(ADL_CONTEXT_HANDLE, int index, ADLBiosInfo* out) {
  if (ReplayRequested()) return ReplayRecord("ADL2_Adapter_VideoBiosInfo_Get", {{"adapter", index}}, out);
  return ADL_ERR_NOT_SUPPORTED;
}
STANDIN_EXPORT int ADL2_Adapter_MemoryInfo_Get(ADL_CONTEXT_HANDLE, int index, ADLMemoryInfo* out) {
  if (ReplayRequested()) return ReplayRecord("ADL2_Adapter_MemoryInfo_Get", {{"adapter", index}}, out);
  return ADL_ERR_NOT_SUPPORTED;
}

STANDIN_EXPORT int ADL2_Adapter_VRAMUsage_Get(ADL_CONTEXT_HANDLE context, int index, int* used) {
  if (ReplayRequested()) return ReplayRecord("ADL2_Adapter_VRAMUsage_Get", {{"adapter", index}}, used);
  ADAPTER_CALL("ADL2_Adapter_VRAMUsage_Get");
  if (used) *used = card.vramUsedMb;
  Log("ADL2_Adapter_VRAMUsage_Get adapter=%d result=0", index);
  return ADL_OK;
}

// ---- I2C: the controller answers on lines 1 and 4 at 0x6C

// The recorder's view of a transfer: its fields, and what a write sends
// (a read's buffer goes in with whatever the caller left there).
static int ReplayI2C(int index, ADLI2C* request) {
  if (request == nullptr) return RecordedInt(ReplayNext("ADL2_Display_WriteAndReadI2C", {{"adapter", index}}), "result");
  const bool sized = request->pcData != nullptr && request->iDataSize > 0 && request->iDataSize <= 1 << 16;
  const auto size = sized ? static_cast<std::size_t>(request->iDataSize) : 0u;
  const bool write = request->iAction == ADL_DL_I2C_ACTIONWRITE;
  const ReplayInput fields[] = {{"adapter", index},
                                             {"line", request->iLine},
                                             {"address", request->iAddress},
                                             {"offset", request->iOffset},
                                             {"action", request->iAction},
                                             {"speed", request->iSpeed},
                                             {"size", request->iDataSize}};
  const sim::replay::Event& e =
      write && sized ? ReplayNext("ADL2_Display_WriteAndReadI2C", {fields[0], fields[1], fields[2], fields[3], fields[4],
                                                                   fields[5], fields[6], {"sent", request->pcData, size}})
                     : ReplayNext("ADL2_Display_WriteAndReadI2C",
                                  {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]});
  if (sized) CopyRecordedBytes(e, "received", request->pcData, size);
  return RecordedInt(e, "result");
}

STANDIN_EXPORT int ADL2_Display_WriteAndReadI2C(ADL_CONTEXT_HANDLE context, int index, ADLI2C* request) {
  if (ReplayRequested()) return ReplayI2C(index, request);
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  CardState* cs = CardOf(s, context, index);
  int result = ADL_OK;
  std::string data;
  if (cs == nullptr) {
    result = -5;
  } else if (request == nullptr || request->iSize != static_cast<int>(sizeof(ADLI2C))) {
    result = -4;  // a record of the wrong size
  } else if (Failing(s, "ADL2_Display_WriteAndReadI2C")) {
    result = ADL_ERR;
  } else if (request->iDataSize < 0 || (request->iDataSize > 0 && request->pcData == nullptr) ||
             (request->iAction == ADL_DL_I2C_ACTIONWRITE && request->iDataSize > kMaxWrite) ||
             (request->iAction == ADL_DL_I2C_ACTIONREAD && request->iDataSize > kMaxRead) ||
             (request->iAction != ADL_DL_I2C_ACTIONWRITE && request->iAction != ADL_DL_I2C_ACTIONREAD)) {
    result = -3;
  } else {
    auto* bytes = reinterpret_cast<std::uint8_t*>(request->pcData);
    const bool reachable = cs->card.hasController && cs->controller->Present() && request->iAddress == kControllerAddress &&
                           (request->iLine == ADL_DL_I2C_LINE_OEM || request->iLine == ADL_DL_I2C_LINE_OEM3);
    if (request->iAction == ADL_DL_I2C_ACTIONWRITE) {
      data = Hex(bytes, request->iDataSize);
      if (!reachable) {
        result = ADL_ERR;  // nobody acknowledges the address
      } else {
        std::vector<std::uint8_t> packet{static_cast<std::uint8_t>(request->iOffset)};
        packet.insert(packet.end(), bytes, bytes + request->iDataSize);
        const Clock::time_point now = Clock::now();
        for (sim::Reply& reply : cs->controller->HandlePacket(packet.data(), packet.size()))
          cs->replies.push_back({std::move(reply.bytes), now + std::chrono::milliseconds(reply.delayMs)});
      }
    } else {
      // A controller with no answer ready does not acknowledge the read.
      if (!reachable || cs->replies.empty() || cs->replies.front().readyAt > Clock::now()) {
        result = ADL_ERR;
      } else {
        const std::vector<std::uint8_t> reply = std::move(cs->replies.front().bytes);
        cs->replies.pop_front();
        for (int i = 0; i < request->iDataSize; ++i) {
          const std::size_t at = static_cast<std::size_t>(request->iOffset) + static_cast<std::size_t>(i);
          bytes[i] = at < reply.size() ? reply[at] : 0;
        }
        data = Hex(bytes, request->iDataSize);
      }
    }
  }
  if (request != nullptr)
    Log("i2c adapter=%d line=%d address=0x%02x offset=0x%02x action=%s speed=%d size=%d data=%s result=%d", index,
        request->iLine, request->iAddress & 0xFF, request->iOffset & 0xFF,
        request->iAction == ADL_DL_I2C_ACTIONWRITE ? "write" : "read", request->iSpeed, request->iDataSize,
        data.c_str(), result);
  return result;
}

// ---- overdrive 8

STANDIN_EXPORT int ADL2_Overdrive8_Init_SettingX2_Get(ADL_CONTEXT_HANDLE context, int index, int* caps, int* count,
                                                      ADLOD8SingleInitSetting** list) {
  if (ReplayRequested()) {
    const sim::replay::Event& e = ReplayNext("ADL2_Overdrive8_Init_SettingX2_Get", {{"adapter", index}});
    if (caps != nullptr) *caps = RecordedInt(e, "caps");
    if (count != nullptr) *count = RecordedInt(e, "count");
    if (list != nullptr) ReplayList(e, "records", list);
    return RecordedInt(e, "result");
  }
  ADAPTER_CALL("ADL2_Overdrive8_Init_SettingX2_Get");
  if (card.od != 8 || caps == nullptr || count == nullptr || list == nullptr) return -3;
  // The list comes from the caller's allocation callback, as the real library does.
  *list = static_cast<ADLOD8SingleInitSetting*>(s.callback(static_cast<int>(sizeof(card.od8.init))));
  if (*list == nullptr) return ADL_ERR;
  std::memcpy(*list, card.od8.init, sizeof(card.od8.init));
  *caps = card.od8.caps;
  *count = OD8_COUNT;
  Log("ADL2_Overdrive8_Init_SettingX2_Get adapter=%d result=0", index);
  return ADL_OK;
}

STANDIN_EXPORT int ADL2_Overdrive8_Init_Setting_Get(ADL_CONTEXT_HANDLE context, int index, ADLOD8InitSetting* out) {
  if (ReplayRequested()) return ReplayRecord("ADL2_Overdrive8_Init_Setting_Get", {{"adapter", index}}, out);
  ADAPTER_CALL("ADL2_Overdrive8_Init_Setting_Get");
  if (card.od != 8 || out == nullptr) return -3;
  out->count = OD8_COUNT;
  out->overdrive8Capabilities = card.od8.caps;
  std::memcpy(out->od8SettingTable, card.od8.init, sizeof(card.od8.init));
  Log("ADL2_Overdrive8_Init_Setting_Get adapter=%d result=0", index);
  return ADL_OK;
}

STANDIN_EXPORT int ADL2_Overdrive8_Current_SettingX2_Get(ADL_CONTEXT_HANDLE context, int index, int* count,
                                                         int** list) {
  if (ReplayRequested()) {
    const sim::replay::Event& e = ReplayNext("ADL2_Overdrive8_Current_SettingX2_Get", {{"adapter", index}});
    if (count != nullptr) *count = RecordedInt(e, "count");
    if (list != nullptr) ReplayList(e, "values", list);
    return RecordedInt(e, "result");
  }
  ADAPTER_CALL("ADL2_Overdrive8_Current_SettingX2_Get");
  if (card.od != 8 || count == nullptr || list == nullptr) return -3;
  *list = static_cast<int*>(s.callback(static_cast<int>(sizeof(card.od8.current))));
  if (*list == nullptr) return ADL_ERR;
  std::memcpy(*list, card.od8.current, sizeof(card.od8.current));
  *count = OD8_COUNT;
  return ADL_OK;
}

STANDIN_EXPORT int ADL2_Overdrive8_Current_Setting_Get(ADL_CONTEXT_HANDLE context, int index, ADLOD8CurrentSetting* out) {
  if (ReplayRequested()) return ReplayRecord("ADL2_Overdrive8_Current_Setting_Get", {{"adapter", index}}, out);
  ADAPTER_CALL("ADL2_Overdrive8_Current_Setting_Get");
  if (card.od != 8 || out == nullptr) return -3;
  out->count = OD8_COUNT;
  std::memcpy(out->Od8SettingTable, card.od8.current, sizeof(card.od8.current));
  return ADL_OK;
}

STANDIN_EXPORT int ADL2_Overdrive8_Setting_Set(ADL_CONTEXT_HANDLE context, int index, ADLOD8SetSetting* request,
                                               ADLOD8CurrentSetting* current) {
  if (ReplayRequested()) {
    if (request == nullptr) return ReplayRecord("ADL2_Overdrive8_Setting_Set", {{"adapter", index}}, current);
    return ReplayRecord("ADL2_Overdrive8_Setting_Set", {{"adapter", index}, {"request", request, sizeof *request}},
                        current);
  }
  ADAPTER_CALL("ADL2_Overdrive8_Setting_Set");
  if (card.od != 8 || request == nullptr || current == nullptr || request->count != OD8_COUNT) return -3;
  std::string text;
  for (int i = 0; i < OD8_COUNT; ++i) {
    const ADLOD8SingleSetSetting& e = request->od8SettingTable[i];
    if (!e.requested) continue;
    card.od8.current[i] = e.reset ? card.od8.init[i].defaultValue : e.value;
    text += " " + std::to_string(i) + "=" + std::to_string(e.value) + (e.reset ? "r" : "");
  }
  current->count = OD8_COUNT;
  std::memcpy(current->Od8SettingTable, card.od8.current, sizeof(card.od8.current));
  Log("ADL2_Overdrive8_Setting_Set adapter=%d%s result=0", index, text.c_str());
  return ADL_OK;
}

STANDIN_EXPORT int ADL2_New_QueryPMLogData_Get(ADL_CONTEXT_HANDLE context, int index, ADLPMLogDataOutput* out) {
  if (ReplayRequested()) return ReplayRecord("ADL2_New_QueryPMLogData_Get", {{"adapter", index}}, out);
  ADAPTER_CALL("ADL2_New_QueryPMLogData_Get");
  if (out == nullptr) return -3;
  const std::pair<int, int> values[] = {{ADL_PMLOG_CLK_GFXCLK, card.od8.current[OD8_GFXCLK_FMAX]},
                                        {ADL_PMLOG_CLK_MEMCLK, card.od8.current[OD8_UCLK_FMAX]},
                                        {ADL_PMLOG_TEMPERATURE_EDGE, 54},
                                        {ADL_PMLOG_FAN_RPM, 1250},
                                        {ADL_PMLOG_INFO_ACTIVITY_GFX, 12}};
  for (const auto& [slot, value] : values) out->sensors[slot] = {1, value};
  Log("ADL2_New_QueryPMLogData_Get adapter=%d result=0", index);
  return ADL_OK;
}

// ---- overdrive N (7), 5 and 6

STANDIN_EXPORT int ADL2_OverdriveN_CapabilitiesX2_Get(ADL_CONTEXT_HANDLE context, int index, ADLODNCapabilitiesX2* out) {
  if (ReplayRequested()) return ReplayRecord("ADL2_OverdriveN_CapabilitiesX2_Get", {{"adapter", index}}, out);
  ADAPTER_CALL("ADL2_OverdriveN_CapabilitiesX2_Get");
  if (card.od != 7 || out == nullptr) return -3;
  *out = card.od7.caps;
  Log("ADL2_OverdriveN_CapabilitiesX2_Get adapter=%d result=0", index);
  return ADL_OK;
}

STANDIN_EXPORT int ADL2_OverdriveN_SystemClocksX2_Get(ADL_CONTEXT_HANDLE c, int i, ADLODNPerformanceLevelsX2* l) {
  return GetLevels(c, i, l, true, "ADL2_OverdriveN_SystemClocksX2_Get");
}
STANDIN_EXPORT int ADL2_OverdriveN_MemoryClocksX2_Get(ADL_CONTEXT_HANDLE c, int i, ADLODNPerformanceLevelsX2* l) {
  return GetLevels(c, i, l, false, "ADL2_OverdriveN_MemoryClocksX2_Get");
}
STANDIN_EXPORT int ADL2_OverdriveN_SystemClocksX2_Set(ADL_CONTEXT_HANDLE c, int i, ADLODNPerformanceLevelsX2* l) {
  return SetLevels(c, i, l, true, "ADL2_OverdriveN_SystemClocksX2_Set");
}
STANDIN_EXPORT int ADL2_OverdriveN_MemoryClocksX2_Set(ADL_CONTEXT_HANDLE c, int i, ADLODNPerformanceLevelsX2* l) {
  return SetLevels(c, i, l, false, "ADL2_OverdriveN_MemoryClocksX2_Set");
}

STANDIN_EXPORT int ADL2_OverdriveN_PowerLimit_Get(ADL_CONTEXT_HANDLE context, int index, ADLODNPowerLimitSetting* out) {
  if (ReplayRequested()) return ReplayRecord("ADL2_OverdriveN_PowerLimit_Get", {{"adapter", index}}, out);
  ADAPTER_CALL("ADL2_OverdriveN_PowerLimit_Get");
  if (card.od != 7 || out == nullptr) return -3;
  *out = card.od7.power;
  return ADL_OK;
}

STANDIN_EXPORT int ADL2_OverdriveN_PowerLimit_Set(ADL_CONTEXT_HANDLE context, int index, ADLODNPowerLimitSetting* in) {
  if (ReplayRequested()) return ReplaySent("ADL2_OverdriveN_PowerLimit_Set", {{"adapter", index}}, in);
  ADAPTER_CALL("ADL2_OverdriveN_PowerLimit_Set");
  if (card.od != 7 || in == nullptr) return -3;
  if (in->iMode == ODNControlType_Default) {
    card.od7.power.iTDPLimit = card.od7.caps.power.iDefault;
    card.od7.power.iMaxOperatingTemperature = card.od7.caps.powerTuneTemperature.iDefault;
  } else {
    card.od7.power = *in;
  }
  Log("ADL2_OverdriveN_PowerLimit_Set adapter=%d mode=%d tdp=%d temperature=%d result=0", index, in->iMode,
      in->iTDPLimit, in->iMaxOperatingTemperature);
  return ADL_OK;
}

STANDIN_EXPORT int ADL2_OverdriveN_FanControl_Get(ADL_CONTEXT_HANDLE context, int index, ADLODNFanControl* out) {
  if (ReplayRequested()) return ReplayRecord("ADL2_OverdriveN_FanControl_Get", {{"adapter", index}}, out);
  ADAPTER_CALL("ADL2_OverdriveN_FanControl_Get");
  if (card.od != 7 || out == nullptr) return -3;
  *out = card.od7.fan;
  return ADL_OK;
}

STANDIN_EXPORT int ADL2_OverdriveN_FanControl_Set(ADL_CONTEXT_HANDLE context, int index, ADLODNFanControl* in) {
  if (ReplayRequested()) return ReplaySent("ADL2_OverdriveN_FanControl_Set", {{"adapter", index}}, in);
  ADAPTER_CALL("ADL2_OverdriveN_FanControl_Set");
  if (card.od != 7 || in == nullptr) return -3;
  card.od7.fan = *in;
  Log("ADL2_OverdriveN_FanControl_Set adapter=%d mode=%d target=%d result=0", index, in->iMode, in->iTargetFanSpeed);
  return ADL_OK;
}

STANDIN_EXPORT int ADL2_OverdriveN_Temperature_Get(ADL_CONTEXT_HANDLE context, int index, int type, int* out) {
  if (ReplayRequested()) return ReplayRecord("ADL2_OverdriveN_Temperature_Get", {{"adapter", index}, {"type", type}}, out);
  ADAPTER_CALL("ADL2_OverdriveN_Temperature_Get");
  if (card.od != 7 || out == nullptr || type != 1) return -3;
  *out = 61000;
  return ADL_OK;
}

STANDIN_EXPORT int ADL2_OverdriveN_PerformanceStatus_Get(ADL_CONTEXT_HANDLE context, int index,
                                                         ADLODNPerformanceStatus* out) {
  if (ReplayRequested()) return ReplayRecord("ADL2_OverdriveN_PerformanceStatus_Get", {{"adapter", index}}, out);
  ADAPTER_CALL("ADL2_OverdriveN_PerformanceStatus_Get");
  if (card.od != 7 || out == nullptr) return -3;
  *out = ADLODNPerformanceStatus{};
  out->iCoreClock = card.od7.engine.empty() ? 0 : card.od7.engine.front().iClock;
  out->iMemoryClock = card.od7.memory.empty() ? 0 : card.od7.memory.front().iClock;
  out->iGPUActivityPercent = 7;
  return ADL_OK;
}

STANDIN_EXPORT int ADL2_Overdrive5_ThermalDevices_Enum(ADL_CONTEXT_HANDLE context, int index, int controller,
                                                       ADLThermalControllerInfo* io) {
  if (ReplayRequested())
    return ReplayRecord("ADL2_Overdrive5_ThermalDevices_Enum", {{"adapter", index}, {"index", controller}}, io);
  ADAPTER_CALL("ADL2_Overdrive5_ThermalDevices_Enum");
  if (io == nullptr || io->iSize != static_cast<int>(sizeof(ADLThermalControllerInfo))) return -4;
  if (controller < 0 || controller >= card.od7.thermalControllers) return -100;  // no more controllers
  io->iThermalDomain = ADL_DL_THERMAL_DOMAIN_GPU;
  io->iDomainIndex = controller;
  io->iFlags = 2;
  return ADL_OK;
}

STANDIN_EXPORT int ADL2_Overdrive5_FanSpeed_Get(ADL_CONTEXT_HANDLE context, int index, int controller,
                                                ADLFanSpeedValue* io) {
  if (ReplayRequested()) {
    if (io == nullptr)
      return ReplayRecord("ADL2_Overdrive5_FanSpeed_Get", {{"adapter", index}, {"controller", controller}}, io);
    return ReplayRecord("ADL2_Overdrive5_FanSpeed_Get",
                        {{"adapter", index}, {"controller", controller}, {"speed_type", io->iSpeedType}}, io);
  }
  ADAPTER_CALL("ADL2_Overdrive5_FanSpeed_Get");
  if (io == nullptr || controller < 0 || controller >= card.od7.thermalControllers) return -3;
  io->iFanSpeed = io->iSpeedType == ADL_DL_FANCTRL_SPEED_TYPE_PERCENT ? card.od7.fanPercent : 1200;
  io->iFlags = card.od7.fanUserDefined ? ADL_DL_FANCTRL_FLAG_USER_DEFINED_SPEED : 0;
  return ADL_OK;
}

STANDIN_EXPORT int ADL2_Overdrive5_FanSpeed_Set(ADL_CONTEXT_HANDLE context, int index, int controller,
                                                ADLFanSpeedValue* in) {
  if (ReplayRequested())
    return ReplaySent("ADL2_Overdrive5_FanSpeed_Set", {{"adapter", index}, {"controller", controller}}, in);
  ADAPTER_CALL("ADL2_Overdrive5_FanSpeed_Set");
  if (in == nullptr || controller < 0 || controller >= card.od7.thermalControllers) return -3;
  card.od7.fanPercent = in->iFanSpeed;
  card.od7.fanUserDefined = (in->iFlags & ADL_DL_FANCTRL_FLAG_USER_DEFINED_SPEED) != 0;
  Log("ADL2_Overdrive5_FanSpeed_Set adapter=%d controller=%d type=%d speed=%d flags=%d result=0", index, controller,
      in->iSpeedType, in->iFanSpeed, in->iFlags);
  return ADL_OK;
}

STANDIN_EXPORT int ADL2_Overdrive5_FanSpeedToDefault_Set(ADL_CONTEXT_HANDLE context, int index, int controller) {
  if (ReplayRequested())
    return RecordedInt(ReplayNext("ADL2_Overdrive5_FanSpeedToDefault_Set", {{"adapter", index}, {"controller", controller}}), "result");
  ADAPTER_CALL("ADL2_Overdrive5_FanSpeedToDefault_Set");
  if (controller < 0 || controller >= card.od7.thermalControllers) return -3;
  card.od7.fanUserDefined = false;
  Log("ADL2_Overdrive5_FanSpeedToDefault_Set adapter=%d controller=%d result=0", index, controller);
  return ADL_OK;
}

STANDIN_EXPORT int ADL2_Overdrive6_FanSpeed_Get(ADL_CONTEXT_HANDLE context, int index, ADLOD6FanSpeedInfo* out) {
  if (ReplayRequested()) return ReplayRecord("ADL2_Overdrive6_FanSpeed_Get", {{"adapter", index}}, out);
  ADAPTER_CALL("ADL2_Overdrive6_FanSpeed_Get");
  if (out == nullptr) return -3;
  *out = ADLOD6FanSpeedInfo{ADL_OD6_FANSPEED_TYPE_PERCENT | 0x2, card.od7.fanPercent, 1200, 0, 0};
  return ADL_OK;
}
