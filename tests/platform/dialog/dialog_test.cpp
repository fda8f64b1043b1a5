// The driver failure dialog on an unattended station: with no owner window to
// sit on (the console hidden by /AUTO, or Windows Terminal's invisible
// stand-in), it must come up topmost and in the foreground, or a test
// executive's window hides it and the run waits for ever. wine here has no
// display to show a box on, so the test takes the place of MessageBoxA in
// its own import table and looks at what the backend asks of it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/dialog.h"

namespace {

struct Call {
  int count = 0;
  HWND owner = nullptr;
  std::string text;
  std::string caption;
  UINT style = 0;
};
Call g_call;

int WINAPI RecordMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  ++g_call.count;
  g_call.owner = owner;
  g_call.text = text ? text : "";
  g_call.caption = caption ? caption : "";
  g_call.style = style;
  return IDOK;
}

// Points this program's import of module!name at replacement; returns the
// previous target (null when there is no such import).
void* ReplaceImport(const char* module, const char* name, void* replacement) {
  auto* base = reinterpret_cast<std::uint8_t*>(::GetModuleHandleA(nullptr));
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name != 0; ++imp) {
    if (_stricmp(reinterpret_cast<char*>(base + imp->Name), module) != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<char*>(byName->Name), name) != 0) continue;
      DWORD old = 0;
      ::VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old);
      void* previous = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      ::VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
      return previous;
    }
  }
  return nullptr;
}

TEST(DialogTest, ErrorDialogComesUpTopmostInTheForegroundWithNoOwner) {
  void* real = ReplaceImport("user32.dll", "MessageBoxA", reinterpret_cast<void*>(&RecordMessageBox));
  ASSERT_NE(real, nullptr) << "the program imports no MessageBoxA";
  platform::CurrentDialogs().ShowError("The driver cannot be loaded");
  ReplaceImport("user32.dll", "MessageBoxA", real);

  ASSERT_EQ(g_call.count, 1);
  EXPECT_EQ(g_call.owner, nullptr) << "an owner may be hidden or invisible";
  EXPECT_EQ(g_call.text, "The driver cannot be loaded");
  EXPECT_EQ(g_call.caption, "Error");
  EXPECT_EQ(g_call.style & MB_TYPEMASK, static_cast<UINT>(MB_OK));
  EXPECT_EQ(g_call.style & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
  EXPECT_EQ(g_call.style & MB_MODEMASK, static_cast<UINT>(MB_TASKMODAL));
  EXPECT_NE(g_call.style & MB_TOPMOST, 0u);
  EXPECT_NE(g_call.style & MB_SETFOREGROUND, 0u);
}

}  // namespace
