# The window's images: SVG sources in app/resources/ are rendered to PNG with rsvg-convert
# and compiled into a C source with glib-compile-resources. The generated source registers
# the bundle when the program starts (GResource paths /PNG/<number> and /ICON/128/<size>).
#
# velkora_image_resources(<out_var>) sets <out_var> to the generated C source to add to a
# target.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
pkg_get_variable(GLIB_COMPILE_RESOURCES gio-2.0 glib_compile_resources)
if(NOT GLIB_COMPILE_RESOURCES)
  find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
endif()

function(velkora_image_resources out_var)
  set(src ${CMAKE_SOURCE_DIR}/app/resources)
  set(dir ${CMAKE_BINARY_DIR}/resources)
  file(MAKE_DIRECTORY ${dir})

  # resource number:SVG source:width:height
  set(images
    135:close:834:834
    136:logo:229:44
    137:minimize:835:834
    138:error:100:60)
  set(pngs)
  set(png_entries)
  foreach(entry ${images})
    string(REPLACE ":" ";" image ${entry})
    list(GET image 0 number)
    list(GET image 1 name)
    list(GET image 2 width)
    list(GET image 3 height)
    add_custom_command(OUTPUT ${dir}/png_${number}.png
      COMMAND ${RSVG_CONVERT} --width=${width} --height=${height} --format=png
              --output=${dir}/png_${number}.png ${src}/${name}.svg
      DEPENDS ${src}/${name}.svg
      COMMENT "Rendering image ${number} from ${name}.svg"
      VERBATIM)
    list(APPEND pngs ${dir}/png_${number}.png)
    string(APPEND png_entries "    <file alias=\"${number}\">png_${number}.png</file>\n")
  endforeach()

  # The application icon (resource 128) in the sizes the window manager asks for.
  set(icon_entries)
  foreach(size 16 32 48)
    add_custom_command(OUTPUT ${dir}/icon_128_${size}.png
      COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --format=png
              --output=${dir}/icon_128_${size}.png ${src}/app_icon.svg
      DEPENDS ${src}/app_icon.svg
      COMMENT "Rendering the ${size} px application icon"
      VERBATIM)
    list(APPEND pngs ${dir}/icon_128_${size}.png)
    string(APPEND icon_entries "    <file alias=\"${size}\">icon_128_${size}.png</file>\n")
  endforeach()

  file(WRITE ${dir}/velkora.gresource.xml.in
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n"
    "  <gresource prefix=\"/PNG\">\n${png_entries}  </gresource>\n"
    "  <gresource prefix=\"/ICON/128\">\n${icon_entries}  </gresource>\n"
    "</gresources>\n")
  configure_file(${dir}/velkora.gresource.xml.in ${dir}/velkora.gresource.xml COPYONLY)

  add_custom_command(OUTPUT ${dir}/velkora_resources.c
    COMMAND ${GLIB_COMPILE_RESOURCES} --sourcedir=${dir} --generate-source
            --c-name=velkora_images --target=${dir}/velkora_resources.c
            ${dir}/velkora.gresource.xml
    DEPENDS ${dir}/velkora.gresource.xml ${pngs}
    COMMENT "Compiling the image resources"
    VERBATIM)
  set(${out_var} ${dir}/velkora_resources.c PARENT_SCOPE)
endfunction()
