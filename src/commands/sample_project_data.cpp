// The sample books' pictures and picture-book document, linked into the
// program as read-only data. The assembler includes the files directly, so
// the compiler never sees a megabyte of array literals.
#include <string_view>

#include "commands/sample_project_content.hpp"

#ifndef VERNACO_SAMPLES_DIR
#error "VERNACO_SAMPLES_DIR must name resources/samples (set in src/CMakeLists.txt)"
#endif

// Places one file's bytes between the labels `sym` and `sym_end`. The labels are global so that
// the C++ declarations below can link to them, and hidden so that they are not exported from the
// binary. The zero byte comes after the end label and so is not part of the content. `.previous`
// returns to the section the compiler was filling; without it, whatever it emits next would land
// in .rodata.
#define VERNACO_SAMPLE_BLOB(sym, file)                               \
  __asm__(".section .rodata\n"                                       \
          ".balign 16\n"                                             \
          ".globl " #sym "\n"                                        \
          ".hidden " #sym "\n" #sym ":\n"                            \
          ".incbin \"" VERNACO_SAMPLES_DIR "/" file "\"\n"           \
          ".globl " #sym "_end\n"                                    \
          ".hidden " #sym "_end\n" #sym "_end:\n"                    \
          ".byte 0\n"                                                \
          ".previous\n");                                            \
  extern "C" const char sym[];                                       \
  extern "C" const char sym##_end[];

// Each name becomes a global assembler label as well as a C variable, so it must be unique in the
// whole program.
VERNACO_SAMPLE_BLOB(vernaco_sample_portrait, "portrait.jpg")
VERNACO_SAMPLE_BLOB(vernaco_sample_lucy1, "lucy-1.jpg")
VERNACO_SAMPLE_BLOB(vernaco_sample_lucy2, "lucy-2.jpg")
VERNACO_SAMPLE_BLOB(vernaco_sample_lucy3, "lucy-3.jpg")
VERNACO_SAMPLE_BLOB(vernaco_sample_picturebook, "picturebook.json")

namespace vernaco::commands::sample_content {

namespace {
// The length is the distance between the two labels, so zero bytes inside a picture do not cut it
// short.
std::string_view blob(const char* begin, const char* end) {
  return {begin, static_cast<std::size_t>(end - begin)};
}
}  // namespace

std::string_view portrait_jpeg() { return blob(vernaco_sample_portrait, vernaco_sample_portrait_end); }

std::string_view lucy_jpeg(int page) {
  switch (page) {
    case 1: return blob(vernaco_sample_lucy1, vernaco_sample_lucy1_end);
    case 2: return blob(vernaco_sample_lucy2, vernaco_sample_lucy2_end);
    case 3: return blob(vernaco_sample_lucy3, vernaco_sample_lucy3_end);
    // Pages count from 1; any other number, 0 and 4 included, gives an empty view.
    default: return {};
  }
}

std::string_view picturebook_json() {
  return blob(vernaco_sample_picturebook, vernaco_sample_picturebook_end);
}

}  // namespace vernaco::commands::sample_content
