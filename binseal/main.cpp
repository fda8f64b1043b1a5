#include "platform/args.h"
#include "stamper.h"

namespace {

int ProgramMain(int argc, wchar_t** argv) {
  binseal::Stamper stamper;
  return stamper.Run(argc, argv);
}

}  // namespace

PLATFORM_WIDE_MAIN(ProgramMain)
