// Texts the programs must print to the byte, kept apart from the product
// code so a change there shows up as a failing test.
#pragma once

namespace testing_support {

// TlvISP's line before the usage help when an option is refused.
inline constexpr char kFailLine[] = "*** Arguments Fail ***\n";

// TlvISP's usage help.
inline constexpr char kUsage[] =
    "Usage:\n"
    "  TlvISP.exe <command> [options]\n"
    "\n"
    "Commands\n"
    "------------------\n"
    "   /UA <file>                Update APROM with specific file (.bin)\n"
    "   /UL <file>                Update LDROM with specific file (.bin)\n"
    "   /UD <file>                Update data flash with specific file (.bin)\n"
    "   /UC <cfg0> <cfg1>         Update Config\n"
    "   /BS <opt>                 Reboot\n"
    "                             (Default 0 - Reset, 1 - LDROM, 2 - APROM)\n"
    "   /E  <all | aprom | data>  Erase APROM and data flash\n"
    "   /I  <interface>           Interface\n"
    "                             (Default 0 - USB, 1 - I2C, 2 - ADL_I2C_OEM, 3 - ADL_I2C_OEM3)\n"
    "   /ID                       Specify an USB Device ID\n"
    "   /INFO                     Display information\n"
    "   /?                        Usage help\n"
    "\n"
    "Example\n"
    "------------------\n"
    "Update APROM through USB\n"
    "  TlvISP.exe /UA APROM.bin\n\n"
    "Update APROM through ADL_I2C\n"
    "  TlvISP.exe /UA APROM.bin /I 2\n\n"
    "Update APROM and data flash\n"
    "  TlvISP.exe /UA APROM.bin /UD DATA.bin\n\n"
    "Update config\n"
    "  TlvISP.exe /UC FFFFFF7F 000FFFFF\n\n"
    "Erase all\n"
    "  TlvISP.exe /E\n";

// The chip part of the information report when no controller answered.
inline constexpr char kFailedChip[] =
    "[ Chip - Current]\n"
    "FW Version ............. 0x00000000\n"
    "FW Release ............. 0x00000000\n"
    "FW Feature ............. 0x00000000\n"
    "HW Version ............. 0x00000000\n"
    "Device ID .............. 0x00000000\n"
    "Flash Mode ............. Unknown (0x00)\n"
    "Config0 : Config1 ...... 0xFFFFFFFF : 0xFFFFFFFF\n"
    "\n";

}  // namespace testing_support
