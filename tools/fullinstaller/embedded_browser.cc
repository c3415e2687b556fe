// The browser program, carried inside the full installer's own image.
#include "embedded_browser.h"

// .incbin copies the file's bytes into read-only data at assembly time; the build recompiles
// this file whenever the browser program changes (OBJECT_DEPENDS).
__asm__(
    ".pushsection .rodata.velkora_embedded_browser,\"a\"\n"
    ".balign 16\n"
    ".globl velkora_embedded_browser_begin\n"
    ".hidden velkora_embedded_browser_begin\n"
    "velkora_embedded_browser_begin:\n"
    ".incbin \"" VELKORA_EMBEDDED_BROWSER_PATH
    "\"\n"
    ".globl velkora_embedded_browser_end\n"
    ".hidden velkora_embedded_browser_end\n"
    "velkora_embedded_browser_end:\n"
    ".popsection\n");

extern "C" const unsigned char velkora_embedded_browser_begin[];
extern "C" const unsigned char velkora_embedded_browser_end[];

std::string_view EmbeddedBrowserProgram() {
  return std::string_view(
      reinterpret_cast<const char*>(velkora_embedded_browser_begin),
      static_cast<size_t>(velkora_embedded_browser_end - velkora_embedded_browser_begin));
}
