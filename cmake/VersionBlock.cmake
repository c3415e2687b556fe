# velkora_version_block(<target>
#     FILE_VERSION <text> PRODUCT_VERSION <text>
#     LOCALE <number> CODEPAGE <number>
#     FILE_DESCRIPTION <text> PRODUCT_NAME <text>
#     INTERNAL_NAME <text> ORIGINAL_FILENAME <text>
#     [COMPANY_NAME <text>] [LEGAL_COPYRIGHT <text>])
#
# Embeds a version block (the executable's identity: a translation table and one string table)
# into the ELF section ".velkora_version" of <target>. Utils::QueryValue reads it back from the
# file. The block is generated at configure time as a C++ source holding one byte array that the
# compiler places in that section (any ELF target: x86_64, aarch64, ...). Numbers may be written
# in decimal or as 0x... . Texts are UTF-8. The layout is described in docs/porting.md and in
# utils/system/version_block.h; all integers are little-endian whatever the target.
#
# The array is marked "used", so the compiler keeps it; do not link the target with
# --gc-sections (nothing refers to the section, so the linker would drop it).

set(VELKORA_VERSION_BLOCK_MAGIC "VELKVER1")
set(VELKORA_VERSION_BLOCK_SECTION ".velkora_version")
set(VELKORA_VERSION_BLOCK_MAX_SIZE 65536)

# Appends the little-endian bytes of a 16-bit number (as decimal C literals) to list <bytes>.
function(_velkora_vb_u16 bytes value)
  math(EXPR number "${value}")
  if(number LESS 0 OR number GREATER 65535)
    message(FATAL_ERROR "velkora_version_block: ${value} does not fit 16 bits")
  endif()
  math(EXPR low "${number} & 255")
  math(EXPR high "(${number} >> 8) & 255")
  set(${bytes} ${${bytes}} ${low} ${high} PARENT_SCOPE)
endfunction()

function(_velkora_vb_u32 bytes value)
  math(EXPR number "${value}")
  set(out ${${bytes}})
  foreach(shift 0 8 16 24)
    math(EXPR byte "(${number} >> ${shift}) & 255")
    list(APPEND out ${byte})
  endforeach()
  set(${bytes} ${out} PARENT_SCOPE)
endfunction()

# Appends a 16-bit byte length and then the bytes of <text>.
function(_velkora_vb_text bytes text)
  set(out ${${bytes}})
  string(LENGTH "${text}" length)
  _velkora_vb_u16(out ${length})
  if(length GREATER 0)
    string(HEX "${text}" hex)
    string(REGEX MATCHALL ".." pairs "${hex}")
    foreach(pair ${pairs})
      math(EXPR byte "0x${pair}")
      list(APPEND out ${byte})
    endforeach()
  endif()
  set(${bytes} ${out} PARENT_SCOPE)
endfunction()

# Four 16-bit numbers out of "a.b.c.d" (missing parts are 0; anything else gives 0.0.0.0).
function(_velkora_vb_fixed_version bytes text)
  set(out ${${bytes}})
  set(parts 0 0 0 0)
  if(text MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
    string(REPLACE "." ";" given "${text}")
    set(parts ${given})
    list(LENGTH parts count)
    while(count LESS 4)
      list(APPEND parts 0)
      math(EXPR count "${count} + 1")
    endwhile()
  endif()
  foreach(part ${parts})
    _velkora_vb_u16(out ${part})
  endforeach()
  set(${bytes} ${out} PARENT_SCOPE)
endfunction()

function(velkora_version_block target)
  set(keys FILE_VERSION PRODUCT_VERSION LOCALE CODEPAGE FILE_DESCRIPTION PRODUCT_NAME
      INTERNAL_NAME ORIGINAL_FILENAME)
  cmake_parse_arguments(PARSE_ARGV 1 VB "" "${keys};COMPANY_NAME;LEGAL_COPYRIGHT" "")
  if(VB_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "velkora_version_block: unknown arguments ${VB_UNPARSED_ARGUMENTS}")
  endif()
  foreach(key ${keys})
    if(NOT DEFINED VB_${key})
      message(FATAL_ERROR "velkora_version_block(${target}): ${key} is missing")
    endif()
  endforeach()

  # The string table's name: locale * 65536 + code page in eight lower-case hex digits.
  math(EXPR translation "(${VB_LOCALE}) * 65536 + (${VB_CODEPAGE})" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${translation}" 2 -1 digits)
  string(LENGTH "${digits}" width)
  while(width LESS 8)
    string(PREPEND digits "0")
    math(EXPR width "${width} + 1")
  endwhile()

  # Pairs of string name and argument; strings without a value (optional ones) are left out.
  set(names CompanyName FileDescription FileVersion InternalName LegalCopyright OriginalFilename
      ProductName ProductVersion)
  set(arguments COMPANY_NAME FILE_DESCRIPTION FILE_VERSION INTERNAL_NAME LEGAL_COPYRIGHT
      ORIGINAL_FILENAME PRODUCT_NAME PRODUCT_VERSION)

  # Everything after the 12-byte head (magic and size), which is put in front at the end.
  set(body)
  _velkora_vb_fixed_version(body "${VB_FILE_VERSION}")
  _velkora_vb_fixed_version(body "${VB_PRODUCT_VERSION}")
  _velkora_vb_u16(body 1)  # translations
  _velkora_vb_u16(body "${VB_LOCALE}")
  _velkora_vb_u16(body "${VB_CODEPAGE}")
  _velkora_vb_u16(body 1)  # string tables
  _velkora_vb_text(body "${digits}")
  set(entries)
  set(count 0)
  foreach(name argument IN ZIP_LISTS names arguments)
    if(NOT "${VB_${argument}}" STREQUAL "")
      _velkora_vb_text(entries "${name}")
      _velkora_vb_text(entries "${VB_${argument}}")
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  _velkora_vb_u16(body ${count})
  list(APPEND body ${entries})

  list(LENGTH body body_size)
  math(EXPR size "12 + ${body_size}")
  if(size GREATER VELKORA_VERSION_BLOCK_MAX_SIZE)
    message(FATAL_ERROR "velkora_version_block(${target}): the block is larger than 64 KiB")
  endif()
  set(block)
  _velkora_vb_text(block "${VELKORA_VERSION_BLOCK_MAGIC}")
  list(REMOVE_AT block 0 1)  # the magic has no length in front
  _velkora_vb_u32(block ${size})
  list(APPEND block ${body})
  list(JOIN block ", " array)

  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_version_block.cc")
  file(CONFIGURE OUTPUT "${source}" CONTENT
"// Generated by velkora_version_block() for ${target}; edits are overwritten.
namespace {
__attribute__((section(\"${VELKORA_VERSION_BLOCK_SECTION}\"), used, aligned(1)))
const unsigned char kVersionBlock[] = {${array}};
}  // namespace
" @ONLY)
  target_sources(${target} PRIVATE "${source}")
endfunction()
