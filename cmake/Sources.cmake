# velkora_require_sources(<var> <what>)
#
# Stops the configuration when the list in <var> is empty. The source lists that follow a naming
# rule (every services/*.cc, every tests/*_test.cc, ...) are globbed so that a new file joins its
# target by its name alone; a glob that finds nothing (a moved folder, a renamed pattern) would
# otherwise leave a target without sources or drop every test quietly.
function(velkora_require_sources var what)
  if(NOT ${var})
    message(FATAL_ERROR "no ${what} found: the source layout and the CMake lists disagree")
  endif()
endfunction()
