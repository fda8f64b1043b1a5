// A shared object that exports none of the audio libraries' entry points:
// placed under their names, it stands for a broken or foreign install.
namespace {
[[maybe_unused]] int unused;
}
