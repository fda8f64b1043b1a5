#include "transport/uart_io.h"

CUartIO::~CUartIO() { Close(); }

bool CUartIO::Open(std::string) {
  Close();
  return false;
}

void CUartIO::Close() { open_ = false; }

bool CUartIO::Write(const void*, std::uint32_t, std::uint32_t* count, std::uint32_t) {
  if (count) *count = 0;
  return false;
}

int CUartIO::Read(void*, std::uint32_t, std::uint32_t* count, std::uint32_t) {
  if (count) *count = 0;
  return 0;
}
