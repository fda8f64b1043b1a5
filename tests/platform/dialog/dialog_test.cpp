// The driver failure dialog on an unattended station: with no owner window to
// sit on (the console hidden by /AUTO, or Windows Terminal's invisible
// stand-in), it must come up topmost and in the foreground, or a test
// executive's window hides it and the run waits for ever. wine here has no
// display to show a box on, so the test takes the place of MessageBoxA in
// its own import table and looks at what the backend asks of it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "../import_hook.h"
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

TEST(DialogTest, ErrorDialogComesUpTopmostInTheForegroundWithNoOwner) {
  void* real = testing_support::ReplaceImport("user32.dll", "MessageBoxA", reinterpret_cast<void*>(&RecordMessageBox));
  ASSERT_NE(real, nullptr) << "the program imports no MessageBoxA";
  platform::CurrentDialogs().ShowError("The driver cannot be loaded");
  testing_support::ReplaceImport("user32.dll", "MessageBoxA", real);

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
