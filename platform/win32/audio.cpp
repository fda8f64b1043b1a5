// Audio on Windows: the multimedia command interface for playback, Core Audio
// for the default playback device's mute state and peak meter.
#include "platform/audio.h"

#include <windows.h>
#include <objbase.h>
#include <mmdeviceapi.h>
#include <endpointvolume.h>

#include <cwchar>

#include "reopening_meter.h"
#include "system_library.h"

namespace platform {

// The peak meter interface; the toolchain's header only declares its name.
// Outside the unnamed namespace: the objects come from the system, and a
// type local to this file would let the compiler assume none exist.
struct MeterInformation : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetPeakValue(float* peak) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMeteringChannelCount(UINT* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetChannelsPeakValues(UINT32 count, float* peaks) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD* mask) = 0;
};

namespace {

// The published identifiers, spelled out so no GUID library is needed.
const CLSID kClsidMMDeviceEnumerator = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
const IID kIidIMMDeviceEnumerator = {0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
const IID kIidIAudioEndpointVolume = {0x5CDF2C82, 0x841E, 0x4546, {0x97, 0x22, 0x0C, 0xF7, 0x40, 0x78, 0x22, 0x9A}};
const IID kIidIAudioMeterInformation = {0xC02216F6, 0x8C67, 0x4B5B, {0x9D, 0x00, 0xD0, 0x08, 0xE7, 0x3E, 0x00, 0x64}};

constexpr DWORD kAllContexts = 0x17;  // CLSCTX_ALL


// A COM reference released when it goes out of scope.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() { Reset(); }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;

  T* Get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T** Out() {
    Reset();
    return &ptr_;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  void Reset() {
    if (ptr_) ptr_->Release();
    ptr_ = nullptr;
  }

 private:
  T* ptr_ = nullptr;
};

class CoreAudioMeter final : public win32::DeviceMeter {
 public:
  CoreAudioMeter() = default;
  ~CoreAudioMeter() override {
    if (id_ != nullptr) CoTaskMemFree(id_);
    // References go before the apartment they live in.
    meter_.Reset();
    volume_.Reset();
    device_.Reset();
    enumerator_.Reset();
    if (comInitialised_) CoUninitialize();
  }

  bool Open() {
    comInitialised_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    if (!comInitialised_) return false;
    if (FAILED(CoCreateInstance(kClsidMMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, kIidIMMDeviceEnumerator,
                                enumerator_.OutVoid())))
      return false;
    if (FAILED(enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, device_.Out()))) return false;
    if (FAILED(device_->GetId(&id_))) id_ = nullptr;
    if (FAILED(device_->Activate(kIidIAudioEndpointVolume, kAllContexts, nullptr, volume_.OutVoid()))) return false;
    if (FAILED(device_->Activate(kIidIAudioMeterInformation, kAllContexts, nullptr, meter_.OutVoid()))) return false;
    return true;
  }

  bool GetMute(bool& muted) override {
    BOOL value = FALSE;
    if (FAILED(volume_->GetMute(&value))) return false;
    muted = value != FALSE;
    return true;
  }

  bool GetPeak(float& peak) override {
    float value = 0.0f;
    if (FAILED(meter_->GetPeakValue(&value))) return false;
    peak = value;
    return true;
  }

  bool IsDefaultDevice() override {
    ComRef<IMMDevice> now;
    if (FAILED(enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, now.Out()))) return false;
    LPWSTR id = nullptr;
    if (FAILED(now->GetId(&id))) return true;  // cannot tell: keep the one that works
    const bool same = id_ == nullptr || std::wcscmp(id, id_) == 0;
    CoTaskMemFree(id);
    return same;
  }

 private:
  LPWSTR id_ = nullptr;
  bool comInitialised_ = false;
  ComRef<IMMDeviceEnumerator> enumerator_;
  ComRef<IMMDevice> device_;
  ComRef<IAudioEndpointVolume> volume_;
  ComRef<MeterInformation> meter_;
};

using MciSendStringAFn = DWORD(WINAPI*)(LPCSTR command, LPSTR returnString, UINT returnLength, HWND callback);

class Win32Audio final : public Audio {
 public:
  // The library stays loaded: playback runs on after the call returns.
  void PlayFile(const std::string& path) override {
    HMODULE winmm = win32::LoadSystemLibrary("Winmm.dll");
    if (!winmm) return;
    auto send = reinterpret_cast<MciSendStringAFn>(reinterpret_cast<void*>(GetProcAddress(winmm, "mciSendStringA")));
    if (!send) return;
    const std::string command = "play \"" + path + "\"";
    send(command.c_str(), nullptr, 0, nullptr);
  }

  std::unique_ptr<AudioMeter> OpenMeter() override {
    std::unique_ptr<win32::DeviceMeter> first = OpenDefault();
    if (!first) return nullptr;
    return std::make_unique<win32::ReopeningMeter>(&OpenDefault, std::move(first), [] { return ::GetTickCount64(); });
  }

 private:
  static std::unique_ptr<win32::DeviceMeter> OpenDefault() {
    auto meter = std::make_unique<CoreAudioMeter>();
    if (!meter->Open()) return nullptr;
    return meter;
  }
};

}  // namespace

Audio& SystemAudio() {
  static Win32Audio audio;
  return audio;
}

}  // namespace platform
