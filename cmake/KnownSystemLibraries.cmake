# The system's known libraries common to Vista through 11 (the KnownDLLs key
# of each), and ntdll, which every process has mapped before its imports are
# read. Windows maps these, and the libraries they import, from the system
# folder whatever the search order: the only libraries a shipped program may
# import. Everything else is loaded at run time from the system folder.
set(TLV_KNOWN_SYSTEM_LIBRARIES advapi32 comdlg32 gdi32 imm32 kernel32 msvcrt ntdll ole32 oleaut32 rpcrt4 setupapi
                               shell32 shlwapi user32 ws2_32)
